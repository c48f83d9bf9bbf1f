// The horizontal (32902), vertical (32903) and arc (32904) text commands: each line the
// operator typed in the text-list dialog (text/textlines.h) becomes one
// string laid out with the current text settings (text/textcfg.h), placed
// at text_insert_pt along text_line_angle and added to the drawing as one
// undo step.
//
// The mode variables text_h_mode and text_v_mode (view/cmdmodes.h) choose
// one of seven variants each: four alignments (left, centre, right, middle
// of the block; top, centre, bottom, middle) that ask for the base point
// and the line angle, and three proportional modes that ask for the base
// point and a second point and fit each line to that length (width and
// height by the ratio, width or height by the ratio, the gaps spread).  F1
// pops the mode menu up (358 horizontal, 359 vertical).
//
// Step 0 asks for the base point (text_insert_pt offered: an empty Enter or
// a middle click takes it), step 1 for the angle or the second point; the
// lines are then placed and the command ends.  text_insert_pt and
// text_line_angle keep their last values for the next run.
#pragma once

class Dc;

// Menu resources of the mode menus.
constexpr int MENU_HTEXT_MODES = 358;
constexpr int MENU_VTEXT_MODES = 359;
constexpr int MENU_ATEXT_MODES = 360;

// The steps of the two commands (cmd_step).
enum TextStep : int {
    TEXT_STEP_BASE = 0,    // waits for the base point
    TEXT_STEP_SECOND = 1,  // waits for the angle (alignments) or the second point (proportional modes)
};

// The angle of the current line, radians (shared with the text-file import).
extern double text_line_angle;

int cmd_text_htext(int event, Dc* dc);
int cmd_text_vtext(int event, Dc* dc);
// The arc text command (32904) in the mode text_a_mode: lines bent round a
// circle from a centre, a start point and a direction (centred on the start
// or beginning there; clockwise with the tops outwards, counter-clockwise
// upright outside the circle with the tops towards it), each next line one
// line step further in; or fitted between the ends of an arc through three
// points or of a given radius (a negative radius takes the larger arc),
// spread or compressed, each next line one line step further out.  On
// counter-clockwise arcs the characters read forward.  The click choosing
// the direction of the circle modes leaves a cross mark whatever the marker
// setting.  F1 pops menu 360 up.
int cmd_text_atext(int event, Dc* dc);

// Registers the text commands built so far with the dispatcher.
void install_text_commands();

// The text commands of the Shape menu that work on characters already in
// the drawing, and the selection step they share.
//
// text_select_prologue starts each of them: the idle selection is narrowed
// to its instances (everything else is unselected and redrawn); when none is
// left the operator is asked to select.  A command that kept some turns
// them into picks and hands them to its own pick handler, so a preselected
// character widens to the same string or line a pick would, and goes on as
// after Enter.
//
//   33001 change font: the selected characters take the glyphs of another
//         Chinese and English font chosen in the font chooser
//   33002 change character: one picked character takes the glyph of a
//         typed character
//   33003 character size: a new width and height from a dragged box, in
//         the sub-modes 33021-33023 (text/sizecmd.h)
//   33004 slant and rotation: one absolute slant and rotation for every
//         selected character (text/anglecmd.h)
//   33006 define string: picked characters become one new string in pick
//         order (text/defstring.h)
//   33013 reset horizontal layout: whole strings back on one horizontal line
//         from their first character (text/relayout.h)
//   33010 reset vertical layout: whole strings stacked in one column
#pragma once

class Dc;

// The start of the text commands: the resting state, the command's title
// and the pick mask of instances; returns the number of preselected
// instances kept (the pick list emptied), or 0 after starting the
// selection prompt.
int text_select_prologue(Dc* dc);

int cmd_shape_font(int event, Dc* dc);
int cmd_shape_word(int event, Dc* dc);
int cmd_shape_reset(int event, Dc* dc);
int cmd_shape_vert_align(int event, Dc* dc);

// Registers the commands above with the dispatcher.
void install_shape_commands();

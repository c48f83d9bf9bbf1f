// The dynamic text command (32901): the operator types text straight into
// the view.  Step 0 asks for the base point (text_insert_pt offered; typing
// V or H switches between horizontal lines and vertical columns); then
// every typed character (key presses and input-method text, as codes) is
// placed at once: each line is laid out again as a whole by the layout
// engine, so the characters stand exactly where laying out the line would
// put them.  Enter starts the next line or column (an empty one uses no
// string id), Backspace removes the last character or, on an empty line,
// goes back to the end of the line before, ESC ends; the typed strings join
// the drawing as one undo step.  A cursor box of one character cell, drawn
// in exclusive-or, follows the mouse until the base point is given and then
// stands where the next character goes (after a character without a glyph
// it stays off the screen until the next key); when it does not lie inside
// the work-area frame, or without a frame inside the plotter's media from
// the origin (media_size by cfg_plot_height), the program beeps.
#pragma once

class Dc;

// 0 horizontal lines, 1 vertical columns; kept between runs.
extern int dtext_vertical;

int cmd_text_dtext(int event, Dc* dc);

// The plot commands and the job runner.  The plot command (32806) asks for
// the entities and the output settings and lets the operator pick a window
// or place the sheet; the quick commands (32807, and 32808 through the
// printer queue) plot everything at once.  Every job runs in a worker
// thread under the modal progress dialog; its result becomes a message.
#pragma once

class Dc;

// Asks what the job needs asked on this thread, runs the job under the
// progress dialog and shows the message of its result, then clears the
// prompt line.  Returns the job's code.  window_chosen: the window of a
// single plot is the operator's own (two corners picked, or the sheet
// placed on the drawing), not the sheet from the drawing's origin.
int run_plot_job(int mode, double x0, double y0, double x1, double y1, double scale, int window_chosen = 0);

// The plot command (a command handler).
int cmd_file_plot(int event, Dc* dc);
// The quick commands: spooler 0 (32807) or 1 (32808, through the printer
// queue of the port).  -1 when nothing was plotted, else 1.
int cmd_file_plot_quick(int spooler);

// Registers the plot command's handler.
void install_plot_commands();

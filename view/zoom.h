// The view commands the operator may call in the middle of another command
// (zoom window, zoom previous, zoom all, point coordinates, distance), the
// F3 zoom about the cursor, the inquiry commands that report on the drawing
// (object information, system status), and the extents of an entity list.
//
// Command ids and handlers:
//   33501 cmd_zoom_window   zoom to a window given by two points
//   33502 zoom_previous     back to the previous view of the history
//   33503 zoom_all          the whole work-area frame
//   33508 cmd_point_coords  coordinates of a point
//   33509 cmd_distance      distance, offsets and angle between two points
//   33510 cmd_object_info   the data of picked entities (an ordinary command)
//   33511 show_system_status, called at once by its menu handler
//
// 33501-33509 run on top of a suspended command (run_view_command); while
// they run the suspended command's title, prompt, base point and input
// state are kept aside, and when they end the suspended command becomes
// current again and receives CMD_REPAINT.
//
// Texts are Big5 bytes.  User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "core/entity.h"
#include "view/cmdids.h"
#include "view/events.h"

class Dc;
struct HIT_REC;

// 1 while the running view command was started on top of a suspended command.
extern int zoom_on_top;
// The suspended command's title while a view command runs on top of it.
extern char saved_cmd_name[64];

// --- command handlers ---------------------------------------------------------------
int cmd_zoom_window(int event, Dc* dc);
int zoom_previous(int event, Dc* dc);
int zoom_all(int event, Dc* dc);
int cmd_point_coords(int event, Dc* dc);
int cmd_distance(int event, Dc* dc);
int cmd_object_info(int event, Dc* dc);
// Registers the handlers of 33501-33503 and 33508-33510; the program calls
// it once at start-up.
void install_zoom_commands();

// --- the frame of a view command ------------------------------------------------------
// Start: on top of a suspended command its state is kept aside, otherwise
// the shared command state goes to rest; cmd_name becomes the command's title.
void zoom_begin();
// End: the suspended command is current again (or the command just ends).
// repaint 1 invalidates the view (its repaint sends CMD_REPAINT); with 0 a
// suspended command gets CMD_REPAINT at once.
void zoom_end(Dc* dc, int repaint);

// F3: the view zoomed in by n about the last mouse position, with the
// running command suspended meanwhile (or cancelled when it cannot be).
// -1 when nothing happened (mouse outside the view, command refused), 1.
int zoom_at_cursor(Dc* dc, int n);

// The extents of the entities of the list on shown layers: 0 with the box
// (each side at least 1.0 when it would be below 1e-6); -1 for a null or
// empty list (outputs untouched) or nothing measurable (0, 0, 1, 1).
int ehead_extents(EHEAD* list, double* x, double* y, double* w, double* h);

// --- texts of the inquiries ---------------------------------------------------------------
// Direction of (dx, dy) in degrees, 0 <= angle < 360; 0 for a null vector.
double angle_deg(double dx, double dy);
// The four lines of the distance inquiry (without line feeds).
std::vector<std::string> distance_lines(DPT p1, DPT p2);
// The lines describing a picked entity (a polyline: the picked segment).
std::vector<std::string> object_info_lines(const HIT_REC& hit);
void show_object_info(const HIT_REC& hit);
// The ten lines of the system status; the caption is the command's menu text.
std::vector<std::string> system_status_lines();
// The folder the file system holding path is mounted on ("/" for the root
// file system); empty when path cannot be read.
std::string mount_folder_of(const char* path);
void show_system_status();
// The lines joined by line feeds, at most 79 bytes each, in an information box.
void show_info_lines(const char* caption, const std::vector<std::string>& lines);
// Colour and fill numbers as the inquiries show them.
std::string color_text(int color);
std::string fill_text(int fill);
// The display name (at most 16 bytes) of the font whose file base name is
// font_name, in the catalogue the code belongs to (0 symbols, 32-255
// English, above 41279 Chinese): its index, or -1 with out empty.
int font_index_by_name(char* out, int code, const char* font_name);

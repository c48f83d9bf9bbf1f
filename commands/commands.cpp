/*
 * Binds the ids of the drawing and editing commands to their handlers, so that the dispatcher can
 * pass a running command its events. No command is started and no state is set up here; that
 * happens when a handler gets CMD_START. A new command needs its header included above and its id
 * registered below.
 */
#include "commands/commands.h"

#include "commands/arc.h"
#include "commands/change.h"
#include "commands/circle.h"
#include "commands/cleanup.h"
#include "commands/copy.h"
#include "commands/curves.h"
#include "commands/edit.h"
#include "commands/ellipse.h"
#include "commands/fillorder.h"
#include "commands/group.h"
#include "commands/line.h"
#include "commands/pline.h"
#include "commands/polygon.h"
#include "commands/position.h"
#include "commands/rect.h"
#include "commands/join.h"
#include "commands/rotate.h"
#include "commands/scale.h"
#include "view/dispatch.h"

// Each id is registered once, so the order of the calls carries no meaning.
void install_draw_commands() {
    register_cmd_handler(ID_DRAW_POINT, &cmd_draw_point);
    register_cmd_handler(ID_DRAW_LINE, &cmd_draw_line);
    register_cmd_handler(ID_DRAW_ARC, &cmd_draw_arc);
    register_cmd_handler(ID_DRAW_CIRCLE, &cmd_draw_circle);
    register_cmd_handler(ID_DRAW_ELLIPSE, &cmd_draw_ellipse);
    register_cmd_handler(ID_DRAW_BEZIER3, &cmd_draw_bezier3);
    register_cmd_handler(ID_DRAW_BEZIER4, &cmd_draw_bezier4);
    register_cmd_handler(ID_DRAW_PLINE, &cmd_draw_pline);
    register_cmd_handler(ID_DRAW_POLYGON, &cmd_draw_polygon);
    register_cmd_handler(ID_DRAW_RECTANGLE, &cmd_draw_rect);
    register_cmd_handler(ID_DRAW_BOUNDARY, &cmd_draw_frame);
    register_cmd_handler(ID_EDIT_ERASE, &cmd_erase);
    register_cmd_handler(ID_EDIT_EXPLODE, &cmd_explode);
    register_cmd_handler(ID_EDIT_MOVE, &cmd_move);
    register_cmd_handler(ID_EDIT_ROTATE, &cmd_rotate);
    register_cmd_handler(ID_EDIT_MIRROR, &cmd_mirror);
    register_cmd_handler(ID_EDIT_COPY, &cmd_copy);
    register_cmd_handler(ID_EDIT_SCALE, &cmd_scale);
    register_cmd_handler(ID_EDIT_POSITION, &cmd_position);
    register_cmd_handler(ID_PEDIT_JOIN, &cmd_join_pline);
    register_cmd_handler(ID_EDIT_CHANGE, &cmd_change_props);
    register_cmd_handler(ID_EDIT_SETBLOCK, &cmd_group);
    register_cmd_handler(ID_PAINT_COMBINE, &cmd_fill_combine);
    // The five order commands share one handler. It is passed only an event and a Dc, so it has to
    // find out by other means which id is running.
    for (int id : {ID_PAINT_UP, ID_PAINT_DOWN, ID_PAINT_UPMOST, ID_PAINT_DOWNMOST, ID_PAINT_REVERSE})
        register_cmd_handler(id, &cmd_fill_order);
    // Before and after share a handler in the same way, apart from the five above because these
    // two go to a different function.
    register_cmd_handler(ID_PAINT_BEFORE_OBJECT, &cmd_fill_order_relative);
    register_cmd_handler(ID_PAINT_AFTER_OBJECT, &cmd_fill_order_relative);
    register_cmd_handler(ID_EDIT_RECOG_CIR, &cmd_recognize_circles);
    register_cmd_handler(ID_EDIT_ERASE_DUP, &delete_overlaps_cmd);
}

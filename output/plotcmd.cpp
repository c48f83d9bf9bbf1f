#include "output/plotcmd.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

#include "core/entity.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "outkit/plotprogress_dlg.h"
#include "outkit/portcode.h"
#include "output/machquery.h"
#include "output/outcfg.h"
#include "output/plotchan.h"
#include "output/plotjob.h"
#include "output/plotsend.h"
#include "output/plotset_dlg.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/mapping.h"
#include "view/pointinput.h"
#include "view/primitives.h"
#include "view/rubberband.h"
#include "view/viewdraw.h"

namespace {

constexpr int STR_NO_DATA = 2041;
constexpr int STR_SELECT = 2751;
constexpr int STR_BASE_POINT = 2401;
constexpr int STR_SECOND_POINT = 2402;

enum Step { STEP_SELECT = 0, STEP_SELECTING = 1, STEP_CORNER1 = 2, STEP_CORNER2 = 3, STEP_PLACE = 4 };

// The size of the sheet dragged while it is placed, in drawing units.
double g_place_w = 0, g_place_h = 0;
// The step the view suspended the command at, -1 while it runs.  The
// settings dialog takes the focus from the view while the command is still
// at its selection, and the command moves on to its points before the view
// has it back.
int g_suspended_step = -1;

// Marks every entity that is not a point and not on the system layer.
void mark_all_for_output() {
    const int sys = layer_table.FindSys();
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type != ET_POINT && e->layer != sys) e->flags |= EF_SELECTED;
}

void finish(Dc* dc) {
    unselect_draw(&draw_list, DRAW_MODE_NORMAL, dc);
    end_command_nodc();
}

void erase_images(Dc* dc) {
    if (cmd_step == STEP_CORNER2 || cmd_step == STEP_PLACE) rubber_rect_erase(dc);
}

// The preview of a tiled job: the view shows the area grown by the gap and
// the tile boundaries as lines.
void preview_tiles(double a, double b, double c, double d, Dc* dc) {
    TileGrid grid;
    if (plot_tile_grid(a, b, c, d, hard_clip, plot_scale, plot_rotate, 0, plot_tile_equal, cfg_plot_paper_gap,
                       cfg_plot_panel_overlay, &grid) != 0)
        return;
    const double g = cfg_plot_paper_gap / plot_scale;
    set_view_window(a - g, b - g, c + g, d + g);
    if (!dc) return;
    redraw_all(dc);
    for (int iy = 0; iy < grid.ny; ++iy)
        for (int ix = 0; ix < grid.nx; ++ix) {
            double w[4];
            grid.window(ix, iy, w);
            draw_rect_world(w[0], w[1], w[2], w[3], dc);
        }
}

// The job of the chosen range from the origin (x, y); placed: the operator
// placed the sheet there on the drawing, choosing what it takes.
void run_range(double x, double y, Dc* dc, int placed) {
    if (plot_range == 1) {
        double w = media_size / plot_scale, h = cfg_plot_height / plot_scale;
        if (plot_rotate) std::swap(w, h);
        run_plot_job(1, x, y, x + w, y + h, plot_scale, placed);
    } else if (plot_range == 2) {
        double x0, y0, x1, y1;
        if (plot_extents(&draw_list, &x0, &y0, &x1, &y1) == 0) {
            preview_tiles(x, y, x1, y1, dc);
            run_plot_job(2, x, y, x1, y1, plot_scale);
        } else {
            // Shapes that draw nothing have no extents: the job says there
            // is nothing to send, as every range does, and writes nothing.
            run_plot_job(2, x, y, x, y, plot_scale);
        }
    }
    finish(dc);
}

// After the selection: the settings, the hard clip, then by range.
void after_selection(Dc* dc) {
    if (!has_selected(&draw_list)) {
        error_id(STR_NO_DATA);
        finish(dc);
        return;
    }
    plot_place_on_screen = 0;
    plot_scale = 1.0;
    plot_copies = 1;
    if (run_plot_settings(&plot_range, &plot_way, &plot_border, &plot_path) != 1 ||
        query_hard_clip(plot_model, &hard_clip[0], &hard_clip[1], &hard_clip[2], &hard_clip[3]) != 0) {
        finish(dc);
        return;
    }
    switch (plot_range) {
    case 0:
        cmd_step = STEP_CORNER1;
        prompt(STR_BASE_POINT);
        input_point(CMD_START, dc);
        return;
    case 1:
    case 2:
        if (plot_place_on_screen) {
            g_place_w = (hard_clip[2] - hard_clip[0]) / plot_scale;
            g_place_h = (hard_clip[3] - hard_clip[1]) / plot_scale;
            rb_drawn = 0;
            cmd_step = STEP_PLACE;
            prompt(STR_BASE_POINT);
            input_point(CMD_START, dc);
            return;
        }
        run_range(0, 0, dc, 0);
        return;
    default:
        run_plot_job(3, 0, 0, 100, 100, 1.0);
        finish(dc);
        return;
    }
}

void select_everything(Dc* dc) {
    mark_all_for_output();
    after_selection(dc);
}

void on_point(Dc* dc) {
    switch (cmd_step) {
    case STEP_CORNER1:
        rb_anchor = input_pt;
        rb_end = input_pt;
        rb_drawn = 0;
        base_pt = input_pt;
        base_pt_set = 1;
        cmd_step = STEP_CORNER2;
        prompt(STR_SECOND_POINT);
        input_point(CMD_START, dc);
        return;
    case STEP_CORNER2: {
        rubber_rect_erase(dc);
        const DPT a = rb_anchor, b = input_pt;
        if (std::fabs(a.x - b.x) >= 0.0001 && std::fabs(a.y - b.y) >= 0.0001) {
            run_plot_job(1, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y),
                         plot_scale, 1);
            finish(dc);
            return;
        }
        reprompt_beep();
        input_point(CMD_START, dc);
        return;
    }
    case STEP_PLACE:
        rubber_rect_erase(dc);
        run_range(input_pt.x, input_pt.y, dc, 1);
        return;
    default:
        return;
    }
}

void follow_cursor(Dc* dc) {
    DPT p;
    cur_input_point(&p);
    if (cmd_step == STEP_CORNER2) {
        rubber_rect_erase(dc);
        rb_end = p;
        rubber_rect_draw(dc);
    } else if (cmd_step == STEP_PLACE) {
        rubber_rect_erase(dc);
        rb_anchor = p;
        rb_end = DPT{p.x + g_place_w, p.y + g_place_h};
        rubber_rect_draw(dc);
    }
}

bool in_selection() { return cmd_step == STEP_SELECT || cmd_step == STEP_SELECTING; }

// The prompt of a point step.
int point_prompt() { return cmd_step == STEP_CORNER2 ? STR_SECOND_POINT : STR_BASE_POINT; }

}  // namespace

int run_plot_job(int mode, double x0, double y0, double x1, double y1, double scale, int window_chosen) {
    PlotJobBlock job;
    job.window_chosen = window_chosen;
    job.mode = mode;
    job.x0 = x0;
    job.y0 = y0;
    job.x1 = x1;
    job.y1 = y1;
    job.scale = scale;
    int code = plot_job_questions(&job);
    if (code == 0) {
        QWidget* owner = QApplication::activeWindow();
        job.owner = owner;
        CPlotProgressDlg dlg(&plot_worker, &job, owner);
        code = dlg.exec();
    }
    plot_result_message(code);
    set_prompt("");
    return code;
}

int cmd_file_plot(int event, Dc* dc) {
    switch (event) {
    case CMD_START:
        if (!has_editable(&draw_list)) {
            error_id(STR_NO_DATA);
            end_command_nodc();
            return -1;
        }
        reset_cmd_state(0);
        set_cmd_name();
        g_suspended_step = -1;
        cmd_step = STEP_SELECT;
        set_select_prompt(STR_SELECT);
        select_input(CMD_SELECT, dc);
        return 0;
    case WM_LBUTTONDOWN:
        if (in_selection()) {
            apply_picks_logged_hl(&draw_list, dc);
            cmd_step = STEP_SELECTING;
        } else {
            on_point(dc);
        }
        return 0;
    case CMD_ENTER:
        if (cmd_step == STEP_SELECT) {
            const int k = peek_upper(typed_text);
            if (k == 0 || k == 'A') {
                select_everything(dc);
            } else {
                reprompt_beep();
                restart_select(dc);
            }
        } else if (cmd_step == STEP_SELECTING) {
            after_selection(dc);
        } else {
            input_point(CMD_START, dc);  // typed text that is no point
        }
        return 0;
    case WM_MBUTTONDOWN:
        if (cmd_step == STEP_SELECT)
            select_everything(dc);
        else if (cmd_step == STEP_SELECTING)
            after_selection(dc);
        return 0;
    case CMD_MOVE:
        follow_cursor(dc);
        return 0;
    case CMD_CANCEL:
    case CMD_ESC:
        erase_images(dc);
        finish(dc);
        return 0;
    case CMD_SUSPEND:
        erase_images(dc);
        g_suspended_step = cmd_step;
        if (in_selection())
            select_input(event, dc);
        else
            input_point(event, dc);
        cmd_suspended = SUSPEND_DONE;
        return 0;
    case CMD_REPAINT: {
        const int suspended_at = g_suspended_step;
        g_suspended_step = -1;
        if (suspended_at >= 0 && suspended_at != cmd_step && !in_selection()) {
            // Moved on from the selection while suspended: what the
            // selection kept for its return is not this step's.  The step's
            // prompt and point input start afresh (no rubber rectangle is
            // on the screen yet: the cursor has not moved since).
            prompt(point_prompt());
            input_point(CMD_START, dc);
            return 0;
        }
        if (cmd_step == STEP_CORNER2 || cmd_step == STEP_PLACE) {
            rb_drawn = 0;
            rubber_rect_draw(dc);
        }
        if (in_selection())
            select_input(event, dc);
        else
            input_point(event, dc);
        return 0;
    }
    default:
        return 0;
    }
}

int cmd_file_plot_quick(int spooler) {
    if (!has_editable(&draw_list)) {
        error_id(STR_NO_DATA);
        return -1;
    }
    reset_cmd_state1();
    if (query_hard_clip(plot_model, &hard_clip[0], &hard_clip[1], &hard_clip[2], &hard_clip[3]) != 0) return -1;
    mark_all_for_output();
    const int rotate = plot_rotate, border = plot_border, copies = plot_copies, way = plot_way;
    CPortCode port;
    port.Set(cur_port);
    const bool usb = port.code >= 300 && port.code <= 331;
    plot_rotate = 0;
    plot_border = 0;
    plot_copies = 1;
    plot_way = (spooler || usb) ? 1 : 0;
    plot_scale = 1.0;
    run_plot_job(1, 0, 0, media_size, cfg_plot_height, 1.0);
    plot_rotate = rotate;
    plot_border = border;
    plot_copies = copies;
    plot_way = way;
    unselect_all(&draw_list);
    if (cmd_hooks().invalidate_view) cmd_hooks().invalidate_view();
    return 1;
}

void install_plot_commands() { register_cmd_handler(ID_FILE_PLOT, &cmd_file_plot); }

/*
 * Brings the settings and the drawing model to a usable state, empties the model for a new drawing
 * and releases it at the end. Start-up runs in two halves: view_startup_load sets defaults, loads
 * the environment file over them and has init_view_defaults repair unusable values, then
 * view_initial_update adds what depends on the client size. All steps work on shared globals, and
 * work_dir is written more than once, so their order decides which folder wins.
 */
#include "app/viewlogic.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/docstate.h"
#include "app/viewcmds.h"
#include "app/editsummary.h"
#include "app/envfile.h"
#include "app/filesvc.h"
#include "app/mvapp.h"
#include "app/startargs.h"
#include "app/undoneart.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/files.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "text/fontscramble.h"
#include "text/textcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pointinput.h"
#include "view/render.h"
#include "view/rubberband.h"
#include "view/view_hist.h"
#include "view/viewcfg.h"
#include "view/zoom.h"

namespace fs = std::filesystem;

namespace {

// Guards the one-time part of init_view_defaults; a repeated call then only clears ortho_on and
// rb_drawn.
bool g_defaults_done;
// The single readable drawing argument of the start-up, whose folder
// becomes the drawing folder.
std::string g_arg_drawing;

void reset_view_logic() {
    g_defaults_done = false;
    g_arg_drawing.clear();
}
// The initialiser registers the reset function during static initialisation, so nothing has to
// call it explicitly.
const bool registered_ = register_reset(&reset_view_logic);

}  // namespace

// --- drawing-model services ----------------------------------------------------------------------------

int init_view_defaults() {
    ortho_on = 0;
    rb_drawn = 0;
    if (g_defaults_done) return 0;
    g_defaults_done = true;
    reset_layers();
    build_scramble_table(0, font_scramble_table);
    // The two folders fill each other: an empty data path takes work_dir, or program_dir when that
    // is empty too, and the next line gives an empty work_dir the data path.
    if (cfg_data_path.empty()) cfg_data_path = work_dir[0] ? work_dir : program_dir;
    if (!work_dir[0]) std::snprintf(work_dir, sizeof work_dir, "%s", cfg_data_path.c_str());
    // The negated comparison also catches NaN, which a plain "<= 1e-8" would let through. Zero,
    // negative values and NaN all become 1.0.
    if (!(cfg_divide_len > 1e-8)) cfg_divide_len = 1.0;
    if (!(text_height > 1e-8)) text_height = 40.0;
    return 0;
}

void new_drawing() {
    undo_clear();
    sel_free_all();
    ehead_free(&draw_list);
    block_list_free(&block_list);
    reset_layers();
    init_block_list();
    add_bound_pline(work_area.x, work_area.y, work_area.width, work_area.height);
    set_title_doc(kUntitled);
    // Cleared after the frame has been added, so that adding it cannot leave a new drawing marked
    // as modified.
    drawing_modified = 0;
    undone_art_forget();
    edit_summary_changed();
}

// --- start-up and shutdown ---------------------------------------------------------------------------------

void view_startup_load() {
    // A view starts with a drawing of its own: no opened file is watched.
    undone_art_forget();
    read_startup_args();
    suite_mode = get_suite_mode_arg();
    load_snap_names();
    rb_color = color_palette[0];
    hl_color = color_palette[4];
    line_edit_color = color_palette[1];
    curve_edit_color = color_palette[2];
    ref_dir.x = 1.0;
    ref_dir.y = 0.0;
    // These defaults are set before load_env_file runs, so a value the file supplies replaces them
    // and is not overwritten here.
    cur_layer = 0;
    cur_color = 255;
    cur_ltype = 0;
    cur_fill = -1;
    fill_display = 0;
    palette_count = 256;
    cfg_blip_mode = 1;
    cfg_draw_pnode_dir = 1;
    params_locked = 1;
    work_area = WorkArea{0.0, 0.0, 2400.0, 1200.0};

    // The program's folder is the working folder of this user.
    std::snprintf(program_dir, sizeof program_dir, "%s", working_folder().c_str());
    g_arg_drawing.clear();
    // Entry 0 is skipped, so size 2 means exactly one argument. With two arguments the size is 3
    // and g_arg_drawing stays empty.
    if (arg_list.size() == 2) {
        const std::string p = to_native_separators(arg_list[1]);
        std::error_code ec;
        // The error_code overload reports failure as false and does not throw, so an unreadable
        // path is simply ignored.
        if (fs::is_regular_file(p, ec)) g_arg_drawing = p;
    }
    std::snprintf(data_dir, sizeof data_dir, "%s", program_dir);
    font_path_text = program_dir;
    // First choice for work_dir. An existing cfg_data_path replaces it below, and the folder of a
    // drawing argument replaces both: with data path /d and argument /x/a it ends as /x.
    std::snprintf(work_dir, sizeof work_dir, "%s", (fs::path(program_dir) / "DATA").string().c_str());
    px_aspect = 1.0;
    undo_init();
    load_tool_file();
    load_env_file(env_file_path().c_str());
    load_osnap_settings();
    // Runs after load_env_file so that it also repairs values that came from the file.
    init_view_defaults();
    init_block_list();
    if (dir_exists(cfg_data_path.c_str())) std::snprintf(work_dir, sizeof work_dir, "%s", cfg_data_path.c_str());
    check_tool_numbers();
    // cur_tool counts from 1 and the record index from 0, so tool 1 uses record 0.
    apply_tool_record(tool_table.GetAt(0, cur_tool - 1));
    start_cut_program();
    if (view_services().load_machine_table) view_services().load_machine_table();
    add_bound_pline(work_area.x, work_area.y, work_area.width, work_area.height);
    if (view_services().read_user_plotter) view_services().read_user_plotter();
    if (!g_arg_drawing.empty()) {
        const std::string folder = fs::path(g_arg_drawing).parent_path().string();
        // A bare file name has an empty parent path, in which case work_dir keeps its earlier
        // value.
        if (!folder.empty() && dir_exists(folder.c_str())) std::snprintf(work_dir, sizeof work_dir, "%s", folder.c_str());
    }
    view_host().update_cursor();
}

void view_initial_update(int w, int h) {
    set_device_rect(w, h);
    reset_view_hist();
    // The first window comes from entry 0 of the view history, so the history must be reset before
    // this line.
    set_view_window(view_hist.left[0], view_hist.bottom[0], view_hist.right[0], view_hist.top[0]);
    cursor_kind = 0;
    view_host().update_cursor();
    init_line_types();
    // Takes the scale of the mapping, so the device rectangle and the view window have to be set
    // first.
    ltype_table.SetScale(mm_per_px_x);
    if (view_services().fill_line_type_combo) view_services().fill_line_type_combo(cur_ltype);
    reset_autosave_clock();
    apply_workdir_arg();
    if (view_services().apply_user_menus) view_services().apply_user_menus();
    os_platform_id = 2;
}

void view_shutdown() {
    // Both saves come before the frees below, while everything they may read still exists.
    write_env_file(env_file_path().c_str());
    save_osnap_settings();
    undo_free();
    if (view_services().free_user_plotter) view_services().free_user_plotter();
    sel_free_all();
    ehead_free(&draw_list);
    block_list_free(&block_list);
    free_cut_list(&cut_list);
    arg_list.clear();
    arg_count = 0;
    free_image_state();
    free_snap_names();
}

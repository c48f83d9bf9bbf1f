#include "output/engoutcmd.h"

#include <QApplication>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/plugin.h"
#include "outkit/ioparam.h"
#include "outkit/passtable.h"
#include "outkit/platelayout.h"
#include "output/engout.h"
#include "output/engset.h"
#include "output/engset_dlg.h"
#include "output/machtable.h"
#include "output/ncfile_dlg.h"
#include "output/outcfg.h"
#include "output/outlimits.h"
#include "output/postparam.h"
#include "output/vartext.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/inifile.h"
#include "platform/msgbox.h"
#include "platform/qt/profile.h"
#include "toolpath/cutpath.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/workarea.h"

namespace {

constexpr int STR_NO_CUT_PATH = 4029;
constexpr int STR_BAD_POST_TABLE = 4035;
constexpr int STR_NO_LIBRARY = 2921;
constexpr int STR_NOT_ALL_EXPORTS = 2922;
constexpr int STR_NO_EXPORT = 2923;
constexpr const char* kEnvName = "Morvane.env";

// A message of the string table about a plug-in library, named as the post
// table names it (both Big5 texts).
void plain_box(int fmt_id, const std::string& name, const char* before = nullptr) {
    char text[600];
    if (before)
        std::snprintf(text, sizeof text, load_str(fmt_id), before, name.c_str());
    else
        std::snprintf(text, sizeof text, load_str(fmt_id), name.c_str());
    MsgBoxRequest r;
    r.text = text;
    r.icon = MB_ICON_WARNING;
    show_msg_box(r);
}

// The profile's material values, on the first run only.
void read_material_settings() {
    if (out_settings_unread) {
        const std::string t = profile_get_string("Settings", "MatThickness", "");
        double v = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        mat_thickness = (r.ec == std::errc() && v > 0.01) ? v : 5.0;
        kbf_name = profile_get_string("Settings", "KbfFile", "");
        if (kbf_name.empty()) kbf_name = "Korvel";
    }
    out_settings_unread = 0;
}

// The G-code branch: the I/O parameter file in step with [MvIo], the NC
// file dialog, and the settings back from the file when its dialog edited
// it.  -1 when the dialog gave no file.
int gcode_branch(int var_required, PostJob* job) {
    const std::string prm = resolve_path_ci(working_folder(), kIoParamFile);
    sync_io_file_from_mvio(prm);
    if (cfg_io_eng_to == 2) cfg_io_eng_to = 1;
    std::string prog;
    int edited = 0;
    const int r = run_nc_file_dialog(&cfg_io_eng_to, &out_path, &prog, &edited, var_required, &var_file_path);
    if (edited) sync_mvio_from_io_file(prm);
    if (r == -1) return -1;
    job->gcode_post = true;
    job->prog_name = prog;
    job->thickness = mat_thickness;
    job->kbf_name = kbf_name;
    return 0;
}

// The plotter-language branch: the engraving output settings dialog.
int plotter_branch(int var_required, PostJob* job) {
    out_first_cut_pause = profile_get_int("Settings", "FirstCutPause", 0) != 0 ? 1 : 0;
    if (run_output_settings(&out_mode, &cfg_io_eng_to, &out_path, &ResetCutParam, &MultiEngBound, var_required,
                            &var_file_path) == -1)
        return -1;
    job->gcode_post = false;
    profile_write_int("Settings", "FirstCutPause", out_first_cut_pause);
    return 0;
}

// The variable text of the first copy: the fields collected, the data
// file read when a data-list field needs it.
void prepare_var_text() {
    clear_var_fields(var_fields);
    var_field_mask = scan_var_fields(&draw_list, &var_fields);
    if (var_field_mask == 0) return;
    var_data_lines.skip_empty = 0;
    if (count_data_fields(var_fields) > 0) read_var_data_file(var_file_path.c_str(), &var_data_lines);
    var_data_lines.next = 0;
    output_var_copies(&cut_list, var_fields, var_data_lines);
}

// After the G-code post wrote a file: its name and size, so the operator
// knows where the program went and that it is not empty.
void report_written_file(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return;
    MsgBoxRequest r;
    r.text = utf8_to_big5("NC 程式已寫入檔案:\n") + path_text(path) + utf8_to_big5("\n大小: ") +
             std::to_string(static_cast<unsigned long long>(size)) + utf8_to_big5(" 位元組");
    r.icon = MB_ICON_INFO;
    show_msg_box(r);
}

void end_var_text(Dc* dc) {
    if (var_field_mask != 0) checkpoint_cut_list(0, dc);
    clear_var_fields(var_fields);
    var_data_lines.lines.clear();
    var_data_lines.next = 0;
    var_data_lines.read = 0;
    var_field_mask = 0;
}

}  // namespace

int call_post_plugin(const std::string& plugin, Dc* dc) {
    // A name from the post table is loaded only when it is one of the
    // system's own libraries.
    PostPlugin lib(plugin.c_str());
    if (!plugin_name_known(plugin) || !lib.Load()) {
        plain_box(lib.load_status == PLUGIN_MISSING_EXPORT ? STR_NOT_ALL_EXPORTS : STR_NO_LIBRARY, plugin);
        return 0;
    }
    prepare_var_text();
    bool called = false;
    int result = 0;
    switch (post_param.mode) {
    case POST_MODE_SINGLE:
        result = lib.MvPost(&post_param);
        called = true;
        break;
    case POST_MODE_MULTI:
        if (plate_layout.copies == 0) plate_layout.copies = 1;
        if (plate_layout.FillStored() >= 1) {
            post_param.rebuild = &var_rebuild_callback;
            result = lib.MvPost(&post_param);
            called = true;
        }
        break;
    case POST_MODE_LONG:
        if (plate_layout.FillLong(0) >= 1) {
            result = lib.MvPost(&post_param);
            called = true;
        }
        break;
    default:
        break;
    }
    if (called && lib.call_status == PLUGIN_MISSING_EXPORT) plain_box(STR_NO_EXPORT, plugin, "MvPost()");
    if (called && result == 0 && lib.call_status == PLUGIN_OK && is_gcode_post_name(plugin) && post_param.dest == 1 &&
        post_param.out_path)
        report_written_file(post_param.out_path);
    if (called && result < 0 && lib.call_status == PLUGIN_OK) {
        int code = 0;
        const char* text = lib.GetLastError(0, &code);
        const std::string shown = post_failure_text(result, text, code, plugin);
        if (!shown.empty()) {
            MsgBoxRequest r;
            r.text = shown;
            r.icon = MB_ICON_WARNING;
            show_msg_box(r);
        }
    }
    end_var_text(dc);
    if (cmd_hooks().invalidate_view) cmd_hooks().invalidate_view();
    return 0;
}

int cmd_engrave_output(int event, Dc* dc) {
    set_cmd_name();
    if (event != CMD_START) return 0;

    const int mask = scan_var_fields(&draw_list, nullptr);
    var_field_mask = mask;
    const int var_required = (mask & VAR_DATA) ? 1 : 0;
    if (!has_cut_moves() && mask == 0) {
        error_id(STR_NO_CUT_PATH);
        return -1;
    }
    fixed_out_dir = ini_get_string(kEnvName, "Setting", "MvtoFixPath", "");
    fixed_out_dir_on = ini_get_int(kEnvName, "Setting", "iMvtoFixPath", 0);
    read_material_settings();

    std::string name;
    if (read_post_plugin_name(resolve_path_ci(working_folder(), kPostTableName), &name) != POST_HEADER_OK) {
        error_id(STR_BAD_POST_TABLE);
        return -2;
    }
    post_plugin_name = name;

    PlateLayout& pl = plate_layout;
    pl.area_w = pl.table_w = machine_table_size[0];
    pl.area_h = pl.table_h = machine_table_size[1];
    pl.piece_w = work_table_size[0];
    pl.piece_h = work_table_size[1];
    pl.area_x = pl.area_y = 0;
    pl.origin_x = pl.origin_y = 0;

    PostJob job;
    const int r = is_gcode_post_name(post_plugin_name) ? gcode_branch(var_required, &job)
                                                        : plotter_branch(var_required, &job);
    if (r == -1) return -1;

    ini_put_string(kEnvName, "Setting", "MvtoFixPath", fixed_out_dir.c_str());
    ini_put_int(kEnvName, "Setting", "iMvtoFixPath", fixed_out_dir_on);

    job.first_cut_pause = out_first_cut_pause;
    job.reset_cut = out_reset_cut;
    job.mode = out_mode;
    job.dest = cfg_io_eng_to;
    job.unit = machine_unit;
    job.out_path = out_path;
    job.title = cmd_name;
    job.base[0] = work_table_org[0];
    job.base[1] = work_table_org[1];
    job.size[0] = work_table_size[0];
    job.size[1] = work_table_size[1];
    job.arc_level = cfg_io_quality;
    job.end_pos = cfg_io_end_pos;
    job.divide_len = cfg_divide_len;
    job.parent = QApplication::activeWindow();
    fill_post_param(job);
    // The path is checked against the material and the table before the
    // post is even loaded: No writes and sends nothing.  The G-code post
    // writes the moves as they stand (it lays out no plates).  The HPGL
    // post clips the path to the material on one plate and on each of
    // several (placed on the table afterwards, so the table is not the
    // path's limit there); a long plate is cut into its tiles on purpose.
    const bool single = job.gcode_post || job.mode == POST_MODE_SINGLE;
    if ((single || job.mode == POST_MODE_MULTI) &&
        !engrave_limits_ok(cut_list, draw_list, job.base, job.size, single ? machine_table_size : nullptr,
                           !job.gcode_post))
        return -1;
    return call_post_plugin(post_plugin_name, dc);
}

void install_engrave_output() { register_cmd_handler(ID_MVCUT_POST, &cmd_engrave_output); }

// Every key of the environment file keeps every value its setting can take
// through a write, a restart and a read.  The values come from the ranges
// the dialogs and the settings' own meanings give (a table written here, by
// hand, not taken from the key table of the environment file): a setting
// whose dialog offers three choices is set to each of them, a real to any
// number on the grid of decimals its key is written with, a text to any
// Big5 text the file can hold.  A key stored as a 0/1 flag whose setting
// takes 0-2 comes back wrong here.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/appcfg.h"
#include "app/envfile.h"
#include "commands/dimcfg.h"
#include "core/bezier_arcs.h"
#include "core/fontcat.h"
#include "core/geom.h"
#include "core/linetype.h"
#include "core/media.h"
#include "core/offset_join.h"
#include "core/undo.h"
#include "outkit/passtable.h"
#include "output/outcfg.h"
#include "platform/files.h"
#include "platform/reset.h"
#include "text/textcfg.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/view_hist.h"
#include "view/viewcfg.h"
#include "tests/support/seeded_pick.h"

namespace fs = std::filesystem;

namespace {

using seeded::env_count;
using seeded::pick_int;
using seeded::Rng;
using seeded::pick_on_grid;

// Texts of folders, printers and fonts as an operator names them: letters,
// digits, blanks, path signs and Chinese (Big5) characters, at most `limit`
// bytes, never a double quote or a line break (which the file cannot hold).
std::string pick_text(Rng& rng, size_t limit) {
    static const char ascii[] = "abcXYZ019 _-.:\\/;[]=,";
    const size_t len = static_cast<size_t>(pick_int(rng, 0, static_cast<int>(limit)));
    std::string s;
    while (s.size() < len) {
        if (s.size() + 2 <= len && pick_int(rng, 0, 2) == 0) {
            s += static_cast<char>(pick_int(rng, 0xA4, 0xC6));
            s += static_cast<char>(pick_int(rng, 0, 1) ? pick_int(rng, 0x40, 0x7E) : pick_int(rng, 0xA1, 0xFE));
        } else {
            s += ascii[pick_int(rng, 0, static_cast<int>(sizeof ascii) - 2)];
        }
    }
    return s;
}

std::string real_text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// What the next start does with a key.
enum class Fate {
    Kept,     // the value set comes back
    Default,  // the setting starts from its default (the key is not read, or
              // not written, or its value is not used)
    Follows,  // the setting is worked out from other keys after the read
};

struct KeyCase {
    std::string section, key;
    Fate fate = Fate::Kept;
    // Sets the setting to a random value of its range and returns it as text.
    std::function<std::string(Rng&)> put;
    // The setting's value as text.
    std::function<std::string()> get;
    // For Fate::Follows: the value the setting must have after the read.
    std::function<std::string()> follows;
};

KeyCase int_key(const char* s, const char* k, int* var, int lo, int hi) {
    return {s, k, Fate::Kept,
            [=](Rng& r) { return std::to_string(*var = pick_int(r, lo, hi)); },
            [=] { return std::to_string(*var); },
            {}};
}
KeyCase choice_key(const char* s, const char* k, double* var, std::vector<double> values) {
    return {s, k, Fate::Kept,
            [=](Rng& r) { return real_text(*var = values[pick_int(r, 0, static_cast<int>(values.size()) - 1)]); },
            [=] { return real_text(*var); },
            {}};
}
KeyCase real_key(const char* s, const char* k, double* var, double lo, double hi, int prec = 6) {
    return {s, k, Fate::Kept,
            [=](Rng& r) { return real_text(*var = pick_on_grid(r, lo, hi, prec)); },
            [=] { return real_text(*var); },
            {}};
}
KeyCase text_key(const char* s, const char* k, std::string* var, size_t limit) {
    return {s, k, Fate::Kept,
            [=](Rng& r) { return *var = pick_text(r, limit); },
            [=] { return *var; },
            {}};
}
KeyCase pair_key(const char* s, const char* k, double* x, double* y, double lo, double hi) {
    return {s, k, Fate::Kept,
            [=](Rng& r) {
                *x = pick_on_grid(r, lo, hi, 6);
                *y = pick_on_grid(r, lo, hi, 6);
                return real_text(*x) + "," + real_text(*y);
            },
            [=] { return real_text(*x) + "," + real_text(*y); },
            {}};
}
// One pass of a depth-pass table: pause, depth, feed, plunge feed and
// spindle speed, as the pass rows of the multi-plate and reset dialogs take
// them (mm, mm/min, rpm).
KeyCase pass_key(const char* s, const char* k, CPassTable* t, int i) {
    auto text = [=] {
        return std::to_string(t->GetPause(i)) + "," + real_text(t->GetDepth(i)) + "," + real_text(t->GetFeed(i)) +
               "," + real_text(t->GetPlungeFeed(i)) + "," + real_text(t->GetSpindle(i));
    };
    return {s, k, Fate::Kept,
            [=](Rng& r) {
                t->SetPass(i, pick_int(r, 0, 1), pick_on_grid(r, -20, 0, 6), pick_on_grid(r, 0, 6000, 6),
                           pick_on_grid(r, 0, 3000, 6), pick_on_grid(r, 0, 30000, 6));
                return text();
            },
            text, {}};
}
// A key the next start does not take from the file: the setting starts from
// its default whatever it held.
KeyCase default_key(const char* s, const char* k, std::function<std::string(Rng&)> put,
                    std::function<std::string()> get) {
    return {s, k, Fate::Default, std::move(put), std::move(get), {}};
}
KeyCase gone_key(const char* s, const char* k) {
    return {s, k, Fate::Default, [](Rng&) { return std::string(); }, [] { return std::string(); }, {}};
}
KeyCase font_key(const char* s, const char* k, FontCatalog* cat, int which) {
    auto get = [=] { return std::to_string(which == 0 ? cat->GetCurrent() : cat->GetNewIndex()); };
    return {s, k, Fate::Kept,
            [=](Rng& r) {
                const int v = pick_int(r, 0, 40);
                if (which == 0) cat->SetIndexes(v, -1);
                else cat->SetIndexes(-1, v);
                return get();
            },
            get, {}};
}

// The table: every key of the file with the range its setting takes.
std::vector<KeyCase> key_cases() {
    std::vector<KeyCase> t;
    // [Setting]: the work-environment dialog and the view.
    t.push_back(int_key("Setting", "MouseRMButtonSwap", &cfg_mouse_rm_button_swap, 0, 1));
    t.push_back(text_key("Setting", "DataPath", &cfg_data_path, 200));
    t.push_back(int_key("Setting", "AutoSave", &cfg_auto_save, 0, 600));  // minutes, 0 off
    t.push_back({"Setting", "DefaultLWeight", Fate::Kept,
                 [](Rng& r) {
                     width_table.SetDefault(pick_on_grid(r, 0, 2, 4));
                     return real_text(width_table.GetDefault());
                 },
                 [] { return real_text(width_table.GetDefault()); },
                 {}});
    t.push_back(int_key("Setting", "ImportMode", &import_file_type, 0, 12));  // the import dialog's filters
    t.push_back(int_key("Setting", "ElemEditMode", &idle_pick_on, 0, 1));
    t.push_back(int_key("Setting", "ZoomFastScale", &cfg_zoom_fast_scale, 1, 20));
    t.push_back(int_key("Setting", "WindowMaximize", &cfg_window_maximize, 0, 1));
    t.push_back(real_key("Setting", "ScrollRatio", &cfg_scroll_ratio, 0.01, 1.999999));
    t.push_back(int_key("Setting", "MButtonOsnap", &cfg_m_button_osnap, 0, 1));
    t.push_back(real_key("Setting", "DivideLen", &cfg_divide_len, 0.001, 100));
    // [Draw]
    t.push_back({"Draw", "UndoNo", Fate::Kept,
                 [](Rng& r) { return std::to_string(set_undo_depth(pick_int(r, 0, 99))); },
                 [] { return std::to_string(get_undo_depth()); },
                 {}});
    t.push_back({"Draw", "CurveFitLevel", Fate::Kept,
                 [](Rng& r) {
                     const int level = pick_int(r, 1, 100);
                     curve_fit_tol = level * 0.001;
                     return std::to_string(level);
                 },
                 [] { return std::to_string(static_cast<int>(std::lround(curve_fit_tol * 1000))); },
                 {}});
    t.push_back(int_key("Draw", "OffsetCornerAddArc", &oft_corner_arc, 0, 1));  // 0 straight, 1 arc
    t.push_back(int_key("Draw", "DrawPnodeDir", &cfg_draw_pnode_dir, 0, 1));
    t.push_back(int_key("Draw", "BlipMode", &cfg_blip_mode, 0, 1));
    t.push_back(int_key("Draw", "LargeCursor", &cfg_large_cursor, 0, 1));
    t.push_back(real_key("Draw", "GridSize", &cfg_grid_size, 0, 1000));
    t.push_back(real_key("Draw", "SnapSize", &grid_step, 0, 1000));
    // [Layout]: the text parameter dialog.
    t.push_back(font_key("Layout", "ChFontId", &ch_font_catalog, 0));
    t.push_back(font_key("Layout", "EngFontId", &en_font_catalog, 0));
    t.push_back(font_key("Layout", "SymFontId", &sym_font_catalog, 0));
    t.push_back(real_key("Layout", "WordHeight", &text_height, 0.001, 2000));
    t.push_back(real_key("Layout", "WordXYRatio", &text_xy_ratio, 0.01, 10));
    t.push_back(real_key("Layout", "WordObliang", &text_slant, -1.5, 1.5));
    t.push_back(real_key("Layout", "WordDiff", &char_spacing, -1, 5));
    t.push_back(real_key("Layout", "RowDiff", &line_spacing, -1, 5));
    t.push_back(real_key("Layout", "EngWordDiff", &eng_char_spacing, -1, 5));
    t.push_back(choice_key("Layout", "NextHorLineDir", &next_hline_dir, {1.0, -1.0}));
    t.push_back(choice_key("Layout", "NextVertLineDir", &next_vline_dir, {1.0, -1.0}));
    t.push_back(font_key("Layout", "NewChFontId", &ch_font_catalog, 1));
    t.push_back(font_key("Layout", "NewEngFontId", &en_font_catalog, 1));
    t.push_back(font_key("Layout", "NewSymFontId", &sym_font_catalog, 1));
    t.push_back(int_key("Layout", "EnglishAdjustHeight", &eng_adjust_height, 0, 1));
    // 自動加框: 不要, 依實際尺寸, 依字型寬高.
    t.push_back(int_key("Layout", "AddBoundary", &add_boundary, 0, 2));
    t.push_back(real_key("Layout", "BoundaryOffset", &boundary_offset, 0, 100));
    t.push_back(default_key(
        "Layout", "SentenceFixSpace",
        [](Rng& r) { return std::to_string(cfg_sentence_fix_space = pick_int(r, 0, 1)); },
        [] { return std::to_string(cfg_sentence_fix_space); }));
    // [Plot]: the plot output settings and the plotter set-up.
    t.push_back(int_key("Plot", "Model", &plot_model, 0, 10));
    t.push_back(int_key("Plot", "Port", &cur_port, 0, 0xFFFF));  // a legacy index or a port code
    t.push_back(int_key("Plot", "Baudrate", &cfg_plot_baudrate, 0, 11));  // the 12 baud rates
    t.push_back(int_key("Plot", "WordLength", &cfg_plot_word_length, 0, 1));
    t.push_back(int_key("Plot", "Parity", &cfg_plot_parity, 0, 2));
    t.push_back(int_key("Plot", "StopBits", &cfg_plot_stop_bits, 0, 1));
    t.push_back(int_key("Plot", "HandShake", &cfg_plot_hand_shake, 0, 2));
    t.push_back(int_key("Plot", "Speed", &cfg_plot_speed, 0, 999));
    t.push_back(int_key("Plot", "Unit", &plot_unit, 0, 2));  // mm, cm, inch
    t.push_back(real_key("Plot", "Width", &media_size, 1, 5000));
    t.push_back(real_key("Plot", "Height", &cfg_plot_height, 1, 50000));
    t.push_back(int_key("Plot", "PlotTo", &plot_way, 0, 2));  // 繪圖機, 排版切割, 寫入檔案
    t.push_back(int_key("Plot", "Sort", &cfg_plot_sort, 0, 1));
    t.push_back(int_key("Plot", "Quality", &cfg_plot_quality, 0, 9));  // the arc level list
    t.push_back(int_key("Plot", "EndPos", &cfg_plot_end_pos, 0, 3));
    t.push_back(real_key("Plot", "PaperGap", &cfg_plot_paper_gap, 0, 100));
    t.push_back(real_key("Plot", "PanelOverlay", &cfg_plot_panel_overlay, 0, 100));
    t.push_back(int_key("Plot", "OutputPenForce", &cfg_plot_output_pen_force, 0, 1));
    t.push_back(text_key("Plot", "PrinterName", &cfg_plot_printer_name, 120));
    // [OverCut] and [HalfCut]: lengths with three decimals.
    t.push_back(int_key("OverCut", "OverCutProcess", &cfg_over_cut_process, 0, 1));
    t.push_back(real_key("OverCut", "OverCutLenTail", &cfg_over_cut_len_tail, 0, 20, 3));
    t.push_back(real_key("OverCut", "OverCutLenHead", &cfg_over_cut_len_head, 0, 20, 3));
    t.push_back(int_key("OverCut", "NotCloseOverCutTail", &cfg_not_close_over_cut_tail, 0, 1));
    t.push_back(int_key("OverCut", "NotCloseOverCutHead", &cfg_not_close_over_cut_head, 0, 1));
    t.push_back(int_key("HalfCut", "HalfCutProcess", &cfg_half_cut_process, 0, 1));
    t.push_back(int_key("HalfCut", "NormalCutPressure", &cfg_normal_cut_pressure, 0, 255));
    t.push_back(int_key("HalfCut", "HalfCutPressure", &cfg_half_cut_pressure, 0, 255));
    t.push_back(real_key("HalfCut", "NormalCutLength", &cfg_normal_cut_length, 0, 2000, 3));
    t.push_back(real_key("HalfCut", "HalfCutLength", &cfg_half_cut_length, 0, 2000, 3));
    t.push_back(int_key("HalfCut", "HalfCutNull", &cfg_half_cut_null, 0, 1));
    // [Print], [Dimension]: four decimals.
    t.push_back(real_key("Print", "PenWidthInPrint", &cfg_pen_width_in_print, 0, 5, 4));
    t.push_back(real_key("Dimension", "DimScale", &cfg_dim_scale, 0.01, 100, 4));
    t.push_back(real_key("Dimension", "DimArraySize", &cfg_dim_array_size, 0, 50, 4));
    t.push_back(real_key("Dimension", "DimTextSize", &cfg_dim_text_size, 0.1, 200, 4));
    t.push_back(real_key("Dimension", "DimOffsetOrig", &cfg_dim_offset_orig, 0, 50, 4));
    t.push_back(real_key("Dimension", "DimOffsetAbove", &cfg_dim_offset_above, 0, 50, 4));
    t.push_back(real_key("Dimension", "DimBaseHeight", &cfg_dim_base_height, 0, 200, 4));
    t.push_back(int_key("Dimension", "DimDigOfLen", &cfg_dim_dig_of_len, 0, 8));
    t.push_back(int_key("Dimension", "DimDigOfAng", &cfg_dim_dig_of_ang, 0, 8));
    t.push_back(text_key("Dimension", "DimChFont", &cfg_dim_ch_font, 40));
    t.push_back(text_key("Dimension", "DimEngFont", &cfg_dim_eng_font, 40));
    t.push_back(text_key("Font", "FontPath", &font_path_text, 259));
    // [Cut]: millimetres, mm/min and rpm.
    t.push_back(real_key("Cut", "HomeX", &prog_origin.x, -2000, 2000));
    t.push_back(real_key("Cut", "HomeY", &prog_origin.y, -2000, 2000));
    t.push_back(real_key("Cut", "HomeZ", &prog_origin.z, -100, 100));
    t.push_back(real_key("Cut", "RapidZPos", &z_rapid, 0, 100));
    t.push_back(real_key("Cut", "CutZPos", &z_cut_depth, -50, 0));
    t.push_back(real_key("Cut", "RefZPos", &z_work_plane, -20, 20));
    t.push_back(real_key("Cut", "RapidZDownPos", &z_rapid_plunge, 0, 50));
    t.push_back(real_key("Cut", "Feedrate", &cut_feed, 0, 10000));
    t.push_back(real_key("Cut", "ZFeedrate", &cut_plunge_feed, 0, 5000));
    t.push_back(real_key("Cut", "FeedrateFinish", &cfg_feedrate_finish, 0, 10000));
    t.push_back(real_key("Cut", "ZFeedrateFinish", &cfg_z_feedrate_finish, 0, 5000));
    t.push_back(int_key("Cut", "ToolNo", &cur_tool, 1, 99));
    // The compensation side always starts on 0.
    t.push_back(default_key(
        "Cut", "CompDir", [](Rng& r) { return std::to_string(cfg_comp_dir = pick_int(r, 0, 2)); },
        [] { return std::to_string(cfg_comp_dir); }));
    // The current tool diameters follow the tool.
    for (auto [name, var] : {std::pair{"ToolDia", &cfg_tool_dia}, std::pair{"ToolDiaComp", &cfg_tool_dia_comp}}) {
        double* v = var;
        t.push_back({"Cut", name, Fate::Follows,
                     [v](Rng& r) { return real_text(*v = pick_on_grid(r, 0.1, 20, 6)); },
                     [v] { return real_text(*v); },
                     [] { return real_text(tool_diameter(cur_tool)); }});
    }
    t.push_back(int_key("Cut", "FinishToolNo", &cfg_finish_tool_no, 1, 99));
    t.push_back(int_key("Cut", "Speed", &cut_spindle, 0, 60000));
    t.push_back(int_key("Cut", "FinishSpeed", &cfg_finish_speed, 0, 60000));
    t.push_back(int_key("Cut", "ProfileDir(2/3)", &cfg_profile_dir, 2, 3));
    t.push_back(int_key("Cut", "IslandDir(2/3)", &cfg_island_dir, 2, 3));
    t.push_back(int_key("Cut", "CutInMethod(0-3)", &cfg_cut_in_method, 0, 3));
    t.push_back(real_key("Cut", "CutInLen", &cfg_cut_in_len, 0, 50));
    t.push_back(gone_key("Cut", "bOverCut"));
    t.push_back(real_key("Cut", "OverCutLen", &cfg_over_cut_len, 0, 50));
    t.push_back(int_key("Cut", "CutEndSpeedDown", &cfg_cut_end_speed_down, 0, 1));
    t.push_back(int_key("Cut", "CutEndSpeedDownRate", &cfg_cut_end_speed_down_rate, 0, 100));  // per cent
    t.push_back(real_key("Cut", "CutEndLen", &cfg_cut_end_len, 0, 50));
    for (const char* k : {"ICutRectOffset", "ICutArcOffset", "ICutLeadInLen", "bICutOverCut", "ICutOverCutLen",
                          "ICutEndLen"})
        t.push_back(gone_key("Cut", k));
    t.push_back(pair_key("Cut", "MaterialBase", &work_area.x, &work_area.y, -2000, 2000));
    t.push_back(pair_key("Cut", "MaterialWH", &work_area.width, &work_area.height, 1, 5000));
    t.push_back(gone_key("Cut", "TableParkPos"));
    t.push_back(real_key("Cut", "MaterialMargin", &cfg_material_margin, 0, 100));
    // [CutSetting]
    t.push_back(int_key("CutSetting", "DrawClfFlag", &cfg_draw_clf_flag, 0, 0x1FF));  // a bit word
    t.push_back(int_key("CutSetting", "ClfArrayColor", &cfg_clf_array_color, 0, 15));
    t.push_back(int_key("CutSetting", "PostAlsoFlag", &cfg_post_also_flag, 0, 1));
    t.push_back(text_key("CutSetting", "PostAlsoSaveTo", &cfg_post_also_save_to, 259));
    t.push_back(text_key("CutSetting", "PostDefaultExt", &cfg_post_default_ext, 18));
    t.push_back(int_key("CutSetting", "CncDataSamePath", &cfg_cnc_data_same_path, 0, 1));
    t.push_back(text_key("CutSetting", "CncPath", &cfg_cnc_path, 259));
    t.push_back(pair_key("CutSetting", "GridSize", &cfg_cut_grid_size[0], &cfg_cut_grid_size[1], 0, 100));
    t.push_back(pair_key("CutSetting", "SnapSize", &cfg_cut_snap_size[0], &cfg_cut_snap_size[1], 0, 100));
    t.push_back(pair_key("CutSetting", "MaterialBase_MM", &cfg_material_base_mm[0], &cfg_material_base_mm[1], -500,
                         500));
    t.push_back(pair_key("CutSetting", "MaterialWH_MM", &cfg_material_wh_mm[0], &cfg_material_wh_mm[1], 1, 3000));
    t.push_back(gone_key("CutSetting", "TableParkPos_MM"));
    t.push_back(pair_key("CutSetting", "MaterialBase_IN", &cfg_material_base_in[0], &cfg_material_base_in[1], -20,
                         20));
    t.push_back(pair_key("CutSetting", "MaterialWH_IN", &cfg_material_wh_in[0], &cfg_material_wh_in[1], 0.1, 120));
    t.push_back(gone_key("CutSetting", "TableParkPos_IN"));
    t.push_back(gone_key("CutSetting", "WorkUnit"));  // no setting: always written as 0
    t.push_back(gone_key("CutSetting", "List_MM_IN"));
    t.push_back(int_key("CutSetting", "TabMode", &machine_table_cur, 0, 63));  // a row of the machine table
    t.push_back(int_key("CutSetting", "PosMode", &cfg_pos_mode, 0, 9));
    t.push_back(int_key("CutSetting", "MultiEngBound", &cfg_multi_eng_bound, 0, 1));
    // The multi-plate dialog offers one to four boundary passes.
    t.push_back(int_key("CutSetting", "MultiEngBoundTime", &MultiEngBound.count, 1, 4));
    for (int i = 0; i < 4; ++i)
        t.push_back(pass_key("CutSetting", ("MultiEngBoundData" + std::to_string(i + 1)).c_str(), &MultiEngBound, i));
    t.push_back(int_key("CutSetting", "ResetCutParamTime", &ResetCutParam.count, 1, 6));
    t.push_back(real_key("CutSetting", "ResetCutParamRapidZ", &ResetCutParam.rapid_z, 0, 100));
    for (int i = 0; i < 6; ++i)
        t.push_back(pass_key("CutSetting", ("ResetCutParamData" + std::to_string(i + 1)).c_str(), &ResetCutParam, i));
    t.push_back(pair_key("CutSetting", "PosOffCentre", &cfg_pos_off_centre[0], &cfg_pos_off_centre[1], -500, 500));
    // [MvIo]: the engraving machine's port.
    t.push_back(int_key("MvIo", "Model", &cfg_io_model, 0, 30));
    t.push_back(int_key("MvIo", "Port", &cfg_io_port, 0, 0xFFFF));
    t.push_back(int_key("MvIo", "Baudrate", &cfg_io_baudrate, 0, 11));
    t.push_back(int_key("MvIo", "WordLength", &cfg_io_word_length, 0, 1));
    t.push_back(int_key("MvIo", "Parity", &cfg_io_parity, 0, 2));
    t.push_back(int_key("MvIo", "StopBits", &cfg_io_stop_bits, 0, 1));
    t.push_back(int_key("MvIo", "HandShake", &cfg_io_hand_shake, 0, 2));
    t.push_back(int_key("MvIo", "EngTo", &cfg_io_eng_to, 0, 2));  // port, spooler, file
    t.push_back(int_key("MvIo", "Quality", &cfg_io_quality, 0, 9));
    t.push_back(int_key("MvIo", "EndPos", &cfg_io_end_pos, 0, 3));
    t.push_back(text_key("MvIo", "PrinterName", &cfg_io_printer_name, 120));
    return t;
}

class EnvKeys : public ::testing::Test {
protected:
    void SetUp() override {
        reset_all_globals();
        char tmpl[] = "/tmp/mv-envkeys-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "prog");
        fs::create_directories(root_ / "work");
        set_folders((root_ / "prog").string(), (root_ / "work").string());
    }
    void TearDown() override {
        set_folders("", "");
        reset_all_globals();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_;
};

// The section and key of every key line of a file.
std::multiset<std::string> keys_in(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::multiset<std::string> out;
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        out.insert(section + "/" + line.substr(0, line.find('=')));
    }
    return out;
}

}  // namespace

// The table above holds every key of the file, once.
TEST_F(EnvKeys, TheRangeTableCoversEveryKey) {
    std::set<std::string> table;
    for (const KeyCase& c : key_cases()) EXPECT_TRUE(table.insert(c.section + "/" + c.key).second) << c.key;
    std::set<std::string> file;
    for (const EnvSection& s : env_sections)
        for (int i = 0; i < s.key_count; ++i) file.insert(std::string(s.name) + "/" + s.keys[i].name);
    EXPECT_EQ(table, file);
}

// Seeded runs: every setting takes a random value of its range, the file is
// written (merged into the previous run's file from the second run on), the
// program starts again from its defaults and reads the file; every kept key
// holds its value, every other one its default.  MV_ENV_KEY_RUNS sets the
// number of runs (default 40).
TEST_F(EnvKeys, EveryKeyKeepsItsWholeRangeOverARestart) {
    const int runs = env_count("MV_ENV_KEY_RUNS", 40);
    std::vector<KeyCase> cases = key_cases();
    // The defaults, as a start without a file has them.
    std::map<std::string, std::string> defaults;
    for (const KeyCase& c : cases) defaults[c.section + "/" + c.key] = c.get();
    Rng rng(115);
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::vector<std::string> put(cases.size());
        for (size_t i = 0; i < cases.size(); ++i) put[i] = cases[i].put(rng);
        // A value set later may move one set before (a tool number sets the
        // tool's diameters): what the program holds is what is written.
        for (size_t i = 0; i < cases.size(); ++i)
            if (cases[i].fate == Fate::Kept) put[i] = cases[i].get();
        ASSERT_EQ(write_env_file(kEnvFileName), 0);
        const std::multiset<std::string> lines = keys_in(root_ / "work" / kEnvFileName);
        reset_all_globals();
        ASSERT_EQ(load_env_file(kEnvFileName), 1);
        for (size_t i = 0; i < cases.size(); ++i) {
            const KeyCase& c = cases[i];
            const std::string name = c.section + "/" + c.key;
            switch (c.fate) {
            case Fate::Kept:
                EXPECT_EQ(lines.count(name), 1u) << name;
                EXPECT_EQ(c.get(), put[i]) << name;
                break;
            case Fate::Default: EXPECT_EQ(c.get(), defaults[name]) << name; break;
            case Fate::Follows: EXPECT_EQ(c.get(), c.follows()) << name; break;
            }
        }
        if (HasFailure()) break;
    }
}

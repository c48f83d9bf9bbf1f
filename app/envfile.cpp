#include "app/envfile.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "core/bezier_arcs.h"
#include "core/geom.h"
#include "core/linetype.h"
#include "core/offset_join.h"
#include "core/pline_util.h"
#include "core/undo.h"
#include "output/passtable.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/reset.h"
#include "text/fontcat.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/view_hist.h"

namespace fs = std::filesystem;

// --- the settings ---------------------------------------------------------------
// Defined without initialisers: their defaults live in the key tables below
// and reset_env_settings puts them in place at start-up.

int cfg_mouse_rm_button_swap;
std::string cfg_data_path;
int cfg_auto_save;
int cfg_zoom_fast_scale;
int cfg_window_maximize;
double cfg_scroll_ratio;
int cfg_m_button_osnap;

int cfg_blip_mode;
int cfg_large_cursor;
double cfg_grid_size;

double text_height;
double text_xy_ratio;
double text_slant;
double char_spacing;
double line_spacing;
double eng_char_spacing;
double next_hline_dir;
double next_vline_dir;
int eng_adjust_height;
int add_boundary;
double boundary_offset;
int cfg_sentence_fix_space;

int plot_model;
int cur_port;
int cfg_plot_baudrate;
int cfg_plot_word_length;
int cfg_plot_parity;
int cfg_plot_stop_bits;
int cfg_plot_hand_shake;
int cfg_plot_speed;
int plot_unit;
double media_size;
double cfg_plot_height;
int plot_way;
int cfg_plot_sort;
int cfg_plot_quality;
int cfg_plot_end_pos;
double cfg_plot_paper_gap;
double cfg_plot_panel_overlay;
int cfg_plot_output_pen_force;
std::string cfg_plot_printer_name;

int cfg_over_cut_process;
double cfg_over_cut_len_tail;
double cfg_over_cut_len_head;
int cfg_not_close_over_cut_tail;
int cfg_not_close_over_cut_head;
int cfg_half_cut_process;
int cfg_normal_cut_pressure;
int cfg_half_cut_pressure;
double cfg_normal_cut_length;
double cfg_half_cut_length;
int cfg_half_cut_null;

double cfg_pen_width_in_print;
double cfg_dim_scale;
double cfg_dim_array_size;
double cfg_dim_text_size;
double cfg_dim_offset_orig;
double cfg_dim_offset_above;
double cfg_dim_base_height;
int cfg_dim_dig_of_len;
int cfg_dim_dig_of_ang;
std::string cfg_dim_ch_font;
std::string cfg_dim_eng_font;
std::string font_path_text;

double cfg_feedrate_finish;
double cfg_z_feedrate_finish;
int cfg_finish_speed;
int cfg_profile_dir;
int cfg_island_dir;
int cfg_cut_in_method;
double cfg_cut_in_len;
double cfg_over_cut_len;
int cfg_cut_end_speed_down;
int cfg_cut_end_speed_down_rate;
double cfg_cut_end_len;
double cfg_material_margin;

int cfg_draw_clf_flag;
int cfg_clf_array_color;
int cfg_post_also_flag;
std::string cfg_post_also_save_to;
std::string cfg_post_default_ext;
int cfg_cnc_data_same_path;
std::string cfg_cnc_path;
double cfg_cut_grid_size[2];
double cfg_cut_snap_size[2];
double cfg_material_base_mm[2];
double cfg_material_wh_mm[2];
double cfg_material_base_in[2];
double cfg_material_wh_in[2];
int cfg_pos_mode;
int cfg_multi_eng_bound;
double cfg_pos_off_centre[2];

int cfg_io_model;
int cfg_io_port;
int cfg_io_baudrate;
int cfg_io_word_length;
int cfg_io_parity;
int cfg_io_stop_bits;
int cfg_io_hand_shake;
int cfg_io_eng_to;
int cfg_io_quality;
int cfg_io_end_pos;
std::string cfg_io_printer_name;

// Settings that belong to other modules (import command, renderer, machine
// table).  They are held here until those modules define them; the module
// that takes one over deletes it here.
int import_file_type;
int cfg_draw_pnode_dir;
int machine_table_cur;

namespace {

// --- numbers ---------------------------------------------------------------

bool is_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The leading decimal integer of a text (blanks first are skipped); 0 when
// there are no digits.  Values beyond the range of int are held at its ends.
int env_int(const char* s) {
    if (!s) return 0;
    while (is_space(static_cast<unsigned char>(*s))) ++s;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = (*s++ == '-');
    int64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        if (v <= INT64_C(1) << 40) v = v * 10 + (*s - '0');
        ++s;
    }
    if (neg) v = -v;
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// The leading decimal number of a text: sign, digits, point, digits and an
// exponent; 0 when there is none or it does not fit a double.  Independent of
// the locale; "inf", "nan" and hexadecimal forms are no numbers here.
double env_real(const char* s) {
    if (!s) return 0.0;
    while (is_space(static_cast<unsigned char>(*s))) ++s;
    bool neg = false;
    if (*s == '+' || *s == '-') neg = (*s++ == '-');
    const char* start = s;
    const char* p = s;
    int digits = 0;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, ++digits;
    }
    if (digits == 0) return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (*q >= '0' && *q <= '9') {
            while (*q >= '0' && *q <= '9') ++q;
            p = q;
        }
    }
    double v = 0.0;
    auto r = std::from_chars(start, p, v, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(v)) return 0.0;
    return neg ? -v : v;
}

// A double in fixed notation with `prec` decimals, as "%.*f" gives it in the
// "C" locale.
std::string fixed_text(double v, int prec) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
    if (r.ec != std::errc()) return "0";
    return std::string(buf, r.ptr);
}

bool is_big5_trail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE); }

// The text cut to at most `limit` bytes without splitting a Big5 character.
std::string cut_big5(const std::string& s, size_t limit) {
    if (limit == 0 || s.size() <= limit) return s;
    size_t i = 0;
    while (i < limit) {
        size_t step = (big5_lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
        if (i + step > limit) break;
        i += step;
    }
    return s.substr(0, i);
}

// --- the tokenizer's position --------------------------------------------------

const char* g_tok_pos = nullptr;

}  // namespace

int next_env_token(const char* line, std::string& out) {
    out.clear();
    const char* p = line ? line : g_tok_pos;
    if (!p) return ENV_TOK_NONE;
    while (*p == ' ' || *p == ',' || (*p >= 9 && *p <= 13)) ++p;

    enum { WORD, QUOTED, SECTION } state = WORD;
    bool started = false;
    bool closed = false;
    while (*p && *p != '\n' && *p != '\r') {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!started) {
            started = true;
            if (c == '"') {
                state = QUOTED;
                ++p;
                continue;
            }
            if (c == ';') {
                g_tok_pos = p + 1;
                return ENV_TOK_COMMENT;
            }
            if (c == '=') {
                g_tok_pos = p + 1;
                out = "=";
                return ENV_TOK_EQUALS;
            }
            if (c == '[') {
                state = SECTION;
                ++p;
                continue;
            }
        }
        if (state == QUOTED) {
            // No escape: everything up to the closing quote belongs to the text.
            if (c == '"') {
                g_tok_pos = p + 1;
                return ENV_TOK_QUOTED;
            }
            out += static_cast<char>(c);
            ++p;
            continue;
        }
        if (c == ' ' || c == '\t' || c == ',') {
            if (state == WORD) break;
            // Inside a section name blanks are kept, except before its first character.
            if (!out.empty()) out += static_cast<char>(c);
            ++p;
            continue;
        }
        if (state == SECTION && c == ']') {
            closed = true;
            ++p;
            break;
        }
        if (c == '"' || c == ';' || c == '=' || c == '[') break;  // left for the next call
        if (big5_lead(c) && is_big5_trail(static_cast<unsigned char>(p[1]))) {
            // A Big5 character whose second byte looks like "[" or "]" stays whole.
            out += static_cast<char>(c);
            out += p[1];
            p += 2;
            continue;
        }
        out += static_cast<char>(c);
        ++p;
    }
    g_tok_pos = p;
    if (state == SECTION) {
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    }
    if (out.empty()) return ENV_TOK_NONE;
    return (state == SECTION && closed) ? ENV_TOK_SECTION : ENV_TOK_WORD;
}

bool env_text_storable(const std::string& text) {
    for (char c : text)
        if (c == '"' || c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// --- the key table ---------------------------------------------------------------

namespace {

EnvKeyDef key(const char* name, EnvKind kind, void* var) {
    EnvKeyDef k{};
    k.name = name;
    k.kind = kind;
    k.var = var;
    k.prec = 6;
    k.read = true;
    k.write = true;
    return k;
}
EnvKeyDef k_flag(const char* name, int* var, int def) {
    EnvKeyDef k = key(name, EnvKind::Flag, var);
    k.def = def;
    return k;
}
EnvKeyDef k_int(const char* name, int* var, int def, void (*fix)() = nullptr) {
    EnvKeyDef k = key(name, EnvKind::Int, var);
    k.def = def;
    k.fix = fix;
    return k;
}
// The current (which 0) or new-glyph (which 1) entry of a font catalogue;
// a negative value leaves it unchanged.
EnvKeyDef k_font(const char* name, FontCatalog* cat, int which) {
    EnvKeyDef k = key(name, EnvKind::FontIndex, cat);
    k.sub = which;
    return k;
}
EnvKeyDef k_long(const char* name, int* var, int def) {
    EnvKeyDef k = key(name, EnvKind::Long, var);
    k.def = def;
    return k;
}
EnvKeyDef k_real(const char* name, double* var, double def, int prec = 6, void (*fix)() = nullptr) {
    EnvKeyDef k = key(name, EnvKind::Real, var);
    k.def = def;
    k.prec = prec;
    k.fix = fix;
    return k;
}
EnvKeyDef k_text(const char* name, std::string* var, const char* def, size_t limit = 0) {
    EnvKeyDef k = key(name, EnvKind::Text, var);
    k.def_text = def;
    k.limit = limit;
    return k;
}
EnvKeyDef k_pair(const char* name, double* x, double* y, double dx, double dy) {
    EnvKeyDef k = key(name, EnvKind::Pair, x);
    k.var2 = y;
    k.def = dx;
    k.def2 = dy;
    return k;
}
EnvKeyDef k_pair(const char* name, double* xy, double dx, double dy) { return k_pair(name, xy, xy + 1, dx, dy); }
EnvKeyDef k_pass(const char* name, CPassTable* table, int pass) {
    EnvKeyDef k = key(name, EnvKind::Pass, table);
    k.sub = pass;
    return k;
}
EnvKeyDef k_dropped(const char* name) {
    EnvKeyDef k = key(name, EnvKind::Dropped, nullptr);
    k.read = false;
    k.write = false;
    return k;
}
EnvKeyDef not_read(EnvKeyDef k) {
    k.read = false;
    return k;
}
EnvKeyDef not_written(EnvKeyDef k) {
    k.write = false;
    return k;
}
// A setting defined and reset by another module.
EnvKeyDef elsewhere(EnvKeyDef k) {
    k.elsewhere = true;
    return k;
}

// The range rules of the keys.
void fix_zoom_fast_scale() {
    if (cfg_zoom_fast_scale < 1 || cfg_zoom_fast_scale > 20) cfg_zoom_fast_scale = 4;
}
void fix_scroll_ratio() {
    if (!(cfg_scroll_ratio >= 0.01 && cfg_scroll_ratio < 2.0)) cfg_scroll_ratio = 0.25;
}
void fix_divide_len() {
    if (!(cfg_divide_len > 1e-8)) cfg_divide_len = 1.0;
}
void fix_text_height() {
    if (!(text_height > 1e-8)) text_height = 40.0;
}
void fix_text_xy_ratio() {
    if (!(text_xy_ratio > 1e-8)) text_xy_ratio = 1.0;
}
void fix_plot_model() {
    if (plot_model < 0 || plot_model > 10) plot_model = 0;
}
void fix_comp_dir() {
    // The compensation side always starts on 0; the stored value is not used.
    cfg_comp_dir = 0;
    cut_comp_dir = 0;
}
void fix_tool_no() {
    // Both current tool diameters follow the tool.
    cfg_tool_dia = cfg_tool_dia_comp = tool_diameter(cur_tool);
}
void fix_profile_dir() {
    if (cfg_profile_dir != 2 && cfg_profile_dir != 3) cfg_profile_dir = 3;
}
void fix_island_dir() {
    if (cfg_island_dir != 2 && cfg_island_dir != 3) cfg_island_dir = 2;
}
void fix_clf_array_color() {
    if (cfg_clf_array_color < 0 || cfg_clf_array_color > 15) cfg_clf_array_color = 7;
}
void fix_multi_bound_count() {
    int n = MultiEngBound.count;
    if (n < 0 || n > 4) n = 1;
    MultiEngBound.SetCount(n);
}
void fix_reset_cut_count() { ResetCutParam.SetCount(ResetCutParam.count); }
void fix_io_eng_to() {
    if (cfg_io_eng_to < 0 || cfg_io_eng_to > 2) cfg_io_eng_to = 0;
}

const EnvKeyDef kSettingKeys[] = {
    k_flag("MouseRMButtonSwap", &cfg_mouse_rm_button_swap, 0),
    k_text("DataPath", &cfg_data_path, ""),
    k_int("AutoSave", &cfg_auto_save, 60),
    [] {
        EnvKeyDef k = key("DefaultLWeight", EnvKind::LineWeight, &width_table);
        k.prec = 4;
        return k;
    }(),
    k_int("ImportMode", &import_file_type, 0),
    elsewhere(k_int("ElemEditMode", &idle_pick_on, 1)),
    k_int("ZoomFastScale", &cfg_zoom_fast_scale, 4, fix_zoom_fast_scale),
    k_flag("WindowMaximize", &cfg_window_maximize, 0),
    k_real("ScrollRatio", &cfg_scroll_ratio, 0.25, 6, fix_scroll_ratio),
    k_flag("MButtonOsnap", &cfg_m_button_osnap, 0),
    elsewhere(k_real("DivideLen", &cfg_divide_len, 1.0, 6, fix_divide_len)),
};

const EnvKeyDef kDrawKeys[] = {
    key("UndoNo", EnvKind::UndoDepth, nullptr),
    key("CurveFitLevel", EnvKind::ArcLevel, &curve_fit_tol),
    elsewhere(k_flag("OffsetCornerAddArc", &oft_corner_arc, 0)),
    k_flag("DrawPnodeDir", &cfg_draw_pnode_dir, 1),
    k_flag("BlipMode", &cfg_blip_mode, 1),
    k_flag("LargeCursor", &cfg_large_cursor, 0),
    k_real("GridSize", &cfg_grid_size, 0.0),
    elsewhere(k_real("SnapSize", &grid_step, 0.0)),
};

const EnvKeyDef kLayoutKeys[] = {
    k_font("ChFontId", &ch_font_catalog, 0),
    k_font("EngFontId", &en_font_catalog, 0),
    k_font("SymFontId", &sym_font_catalog, 0),
    k_real("WordHeight", &text_height, 40.0, 6, fix_text_height),
    k_real("WordXYRatio", &text_xy_ratio, 1.0, 6, fix_text_xy_ratio),
    k_real("WordObliang", &text_slant, 0.0),
    k_real("WordDiff", &char_spacing, 0.0),
    k_real("RowDiff", &line_spacing, 0.5),
    k_real("EngWordDiff", &eng_char_spacing, 0.2),
    k_real("NextHorLineDir", &next_hline_dir, 1.0),
    k_real("NextVertLineDir", &next_vline_dir, 1.0),
    k_font("NewChFontId", &ch_font_catalog, 1),
    k_font("NewEngFontId", &en_font_catalog, 1),
    k_font("NewSymFontId", &sym_font_catalog, 1),
    k_flag("EnglishAdjustHeight", &eng_adjust_height, 0),
    k_flag("AddBoundary", &add_boundary, 0),
    k_real("BoundaryOffset", &boundary_offset, 3.0),
    not_written(k_flag("SentenceFixSpace", &cfg_sentence_fix_space, 0)),
};

const EnvKeyDef kPlotKeys[] = {
    [] {
        // The file counts the models from 1, memory from 0.
        EnvKeyDef k = k_int("Model", &plot_model, 0, fix_plot_model);
        k.bias = 1;
        return k;
    }(),
    k_int("Port", &cur_port, 1),
    k_int("Baudrate", &cfg_plot_baudrate, 7),
    k_int("WordLength", &cfg_plot_word_length, 1),
    k_int("Parity", &cfg_plot_parity, 2),
    k_int("StopBits", &cfg_plot_stop_bits, 0),
    k_int("HandShake", &cfg_plot_hand_shake, 0),
    k_int("Speed", &cfg_plot_speed, 36),
    k_int("Unit", &plot_unit, 0),
    k_real("Width", &media_size, 450.0),
    k_real("Height", &cfg_plot_height, 450.0),
    k_flag("PlotTo", &plot_way, 0),
    k_flag("Sort", &cfg_plot_sort, 1),
    k_int("Quality", &cfg_plot_quality, 0),
    k_int("EndPos", &cfg_plot_end_pos, 2),
    k_real("PaperGap", &cfg_plot_paper_gap, 8.0),
    k_real("PanelOverlay", &cfg_plot_panel_overlay, 5.0),
    k_flag("OutputPenForce", &cfg_plot_output_pen_force, 0),
    k_text("PrinterName", &cfg_plot_printer_name, ""),
};

const EnvKeyDef kOverCutKeys[] = {
    k_flag("OverCutProcess", &cfg_over_cut_process, 0),
    k_real("OverCutLenTail", &cfg_over_cut_len_tail, 1.0, 3),
    k_real("OverCutLenHead", &cfg_over_cut_len_head, 0.0, 3),
    k_flag("NotCloseOverCutTail", &cfg_not_close_over_cut_tail, 1),
    k_flag("NotCloseOverCutHead", &cfg_not_close_over_cut_head, 0),
};

const EnvKeyDef kHalfCutKeys[] = {
    k_int("HalfCutProcess", &cfg_half_cut_process, 0),
    k_int("NormalCutPressure", &cfg_normal_cut_pressure, 12),
    k_int("HalfCutPressure", &cfg_half_cut_pressure, 6),
    k_real("NormalCutLength", &cfg_normal_cut_length, 300.0, 3),
    k_real("HalfCutLength", &cfg_half_cut_length, 5.0, 3),
    k_int("HalfCutNull", &cfg_half_cut_null, 0),
};

const EnvKeyDef kPrintKeys[] = {
    k_real("PenWidthInPrint", &cfg_pen_width_in_print, 0.0, 4),
};

const EnvKeyDef kDimensionKeys[] = {
    k_real("DimScale", &cfg_dim_scale, 1.0, 4),
    k_real("DimArraySize", &cfg_dim_array_size, 3.0, 4),
    k_real("DimTextSize", &cfg_dim_text_size, 8.0, 4),
    k_real("DimOffsetOrig", &cfg_dim_offset_orig, 2.0, 4),
    k_real("DimOffsetAbove", &cfg_dim_offset_above, 2.0, 4),
    k_real("DimBaseHeight", &cfg_dim_base_height, 10.0, 4),
    k_int("DimDigOfLen", &cfg_dim_dig_of_len, 2),
    k_int("DimDigOfAng", &cfg_dim_dig_of_ang, 3),
    k_text("DimChFont", &cfg_dim_ch_font, ""),
    k_text("DimEngFont", &cfg_dim_eng_font, ""),
};

const EnvKeyDef kFontKeys[] = {
    k_text("FontPath", &font_path_text, "", 259),
};

const EnvKeyDef kCutKeys[] = {
    elsewhere(k_real("HomeX", &prog_origin.x, 0.0)),
    elsewhere(k_real("HomeY", &prog_origin.y, 0.0)),
    elsewhere(k_real("HomeZ", &prog_origin.z, 10.0)),
    elsewhere(k_real("RapidZPos", &z_rapid, 10.0)),
    elsewhere(k_real("CutZPos", &z_cut_depth, -1.0)),
    elsewhere(k_real("RefZPos", &z_work_plane, 0.0)),
    elsewhere(k_real("RapidZDownPos", &z_rapid_plunge, 3.0)),
    elsewhere(k_real("Feedrate", &cut_feed, 60.0)),
    elsewhere(k_real("ZFeedrate", &cut_plunge_feed, 20.0)),
    k_real("FeedrateFinish", &cfg_feedrate_finish, 10.0),
    k_real("ZFeedrateFinish", &cfg_z_feedrate_finish, 6.0),
    elsewhere(k_int("ToolNo", &cur_tool, 1, fix_tool_no)),
    elsewhere(k_int("CompDir", &cfg_comp_dir, 0, fix_comp_dir)),
    elsewhere(not_read(k_real("ToolDia", &cfg_tool_dia, 1.0))),
    elsewhere(not_read(k_real("ToolDiaComp", &cfg_tool_dia_comp, 1.0))),
    elsewhere(k_int("FinishToolNo", &cfg_finish_tool_no, 1)),
    elsewhere(k_long("Speed", &cut_spindle, 4800)),
    k_long("FinishSpeed", &cfg_finish_speed, 4800),
    k_int("ProfileDir(2/3)", &cfg_profile_dir, 2, fix_profile_dir),
    k_int("IslandDir(2/3)", &cfg_island_dir, 3, fix_island_dir),
    k_int("CutInMethod(0-3)", &cfg_cut_in_method, 0),
    k_real("CutInLen", &cfg_cut_in_len, 1.0),
    k_dropped("bOverCut"),
    k_real("OverCutLen", &cfg_over_cut_len, 0.0),
    k_int("CutEndSpeedDown", &cfg_cut_end_speed_down, 0),
    k_int("CutEndSpeedDownRate", &cfg_cut_end_speed_down_rate, 30),
    k_real("CutEndLen", &cfg_cut_end_len, 0.0),
    k_dropped("ICutRectOffset"),
    k_dropped("ICutArcOffset"),
    k_dropped("ICutLeadInLen"),
    k_dropped("bICutOverCut"),
    k_dropped("ICutOverCutLen"),
    k_dropped("ICutEndLen"),
    elsewhere(k_pair("MaterialBase", &work_area.x, &work_area.y, 0.0, 0.0)),
    elsewhere(k_pair("MaterialWH", &work_area.width, &work_area.height, 2400.0, 1200.0)),
    k_dropped("TableParkPos"),
    k_real("MaterialMargin", &cfg_material_margin, 10.0),
};

const EnvKeyDef kCutSettingKeys[] = {
    k_int("DrawClfFlag", &cfg_draw_clf_flag, 307),
    k_int("ClfArrayColor", &cfg_clf_array_color, 7, fix_clf_array_color),
    k_int("PostAlsoFlag", &cfg_post_also_flag, 0),
    k_text("PostAlsoSaveTo", &cfg_post_also_save_to, "A:", 259),
    k_text("PostDefaultExt", &cfg_post_default_ext, ".CNC", 18),
    k_int("CncDataSamePath", &cfg_cnc_data_same_path, 0),
    k_text("CncPath", &cfg_cnc_path, "DATA", 259),
    k_pair("GridSize", cfg_cut_grid_size, 10.0, 1.0),
    k_pair("SnapSize", cfg_cut_snap_size, 10.0, 1.0),
    k_pair("MaterialBase_MM", cfg_material_base_mm, -10.0, -10.0),
    k_pair("MaterialWH_MM", cfg_material_wh_mm, 460.0, 650.0),
    k_dropped("TableParkPos_MM"),
    k_pair("MaterialBase_IN", cfg_material_base_in, -1.0, -1.0),
    k_pair("MaterialWH_IN", cfg_material_wh_in, 18.0, 25.0),
    k_dropped("TableParkPos_IN"),
    not_read(k_int("WorkUnit", nullptr, 0)),  // always written as 0
    k_dropped("List_MM_IN"),
    k_int("TabMode", &machine_table_cur, 0),
    k_int("PosMode", &cfg_pos_mode, 0),
    k_flag("MultiEngBound", &cfg_multi_eng_bound, 0),
    elsewhere(k_int("MultiEngBoundTime", &MultiEngBound.count, 1, fix_multi_bound_count)),
    k_pass("MultiEngBoundData1", &MultiEngBound, 0),
    k_pass("MultiEngBoundData2", &MultiEngBound, 1),
    k_pass("MultiEngBoundData3", &MultiEngBound, 2),
    k_pass("MultiEngBoundData4", &MultiEngBound, 3),
    elsewhere(k_int("ResetCutParamTime", &ResetCutParam.count, 1, fix_reset_cut_count)),
    elsewhere(k_real("ResetCutParamRapidZ", &ResetCutParam.rapid_z, 10.0)),
    k_pass("ResetCutParamData1", &ResetCutParam, 0),
    k_pass("ResetCutParamData2", &ResetCutParam, 1),
    k_pass("ResetCutParamData3", &ResetCutParam, 2),
    k_pass("ResetCutParamData4", &ResetCutParam, 3),
    k_pass("ResetCutParamData5", &ResetCutParam, 4),
    k_pass("ResetCutParamData6", &ResetCutParam, 5),
    k_pair("PosOffCentre", cfg_pos_off_centre, 0.0, 0.0),
};

const EnvKeyDef kMvIoKeys[] = {
    k_int("Model", &cfg_io_model, 0),
    k_int("Port", &cfg_io_port, 1),
    k_int("Baudrate", &cfg_io_baudrate, 7),
    k_int("WordLength", &cfg_io_word_length, 1),
    k_int("Parity", &cfg_io_parity, 2),
    k_int("StopBits", &cfg_io_stop_bits, 0),
    k_int("HandShake", &cfg_io_hand_shake, 0),
    k_int("EngTo", &cfg_io_eng_to, 0, fix_io_eng_to),
    k_int("Quality", &cfg_io_quality, 3),
    k_int("EndPos", &cfg_io_end_pos, 0),
    k_text("PrinterName", &cfg_io_printer_name, ""),
};

template <size_t N>
constexpr int count_of(const EnvKeyDef (&)[N]) {
    return static_cast<int>(N);
}

static_assert(count_of(kSettingKeys) + count_of(kDrawKeys) + count_of(kLayoutKeys) + count_of(kPlotKeys) +
                      count_of(kOverCutKeys) + count_of(kHalfCutKeys) + count_of(kPrintKeys) +
                      count_of(kDimensionKeys) + count_of(kFontKeys) + count_of(kCutKeys) +
                      count_of(kCutSettingKeys) + count_of(kMvIoKeys) ==
                  161,
              "the environment file has 161 keys");
static_assert(count_of(kCutKeys) == kEnvMaxKeys);

// --- reading and writing one key ---------------------------------------------------

void read_key(const EnvKeyDef& k, const char* value) {
    if (!k.read || (!k.var && k.kind != EnvKind::UndoDepth)) return;
    switch (k.kind) {
    case EnvKind::Flag: {
        int v = env_int(value);
        *static_cast<int*>(k.var) = (v == 0 || v == 1) ? v : 0;
        break;
    }
    case EnvKind::Int:
    case EnvKind::Long: {
        int v = env_int(value);
        int64_t m = static_cast<int64_t>(v) - k.bias;
        *static_cast<int*>(k.var) = static_cast<int>(std::clamp<int64_t>(m, INT_MIN, INT_MAX));
        break;
    }
    case EnvKind::Real:
        *static_cast<double*>(k.var) = env_real(value);
        break;
    case EnvKind::Text:
        *static_cast<std::string*>(k.var) = cut_big5(value ? value : "", k.limit);
        break;
    case EnvKind::Pair: {
        // The second number is the next token of the line; without one the
        // setting keeps its value.
        std::string second;
        if (next_env_token(nullptr, second) == ENV_TOK_NONE) return;
        *static_cast<double*>(k.var) = env_real(value);
        *k.var2 = env_real(second.c_str());
        break;
    }
    case EnvKind::Pass: {
        int pause = env_int(value);
        double r[4] = {0, 0, 0, 0};
        std::string t;
        for (double& x : r) {
            if (next_env_token(nullptr, t) == ENV_TOK_NONE) break;
            x = env_real(t.c_str());
        }
        static_cast<CPassTable*>(k.var)->SetPass(k.sub, pause, r[0], r[1], r[2], r[3]);
        break;
    }
    case EnvKind::LineWeight:
        static_cast<CLineWidthTable*>(k.var)->SetDefault(env_real(value));
        break;
    case EnvKind::ArcLevel:
        if (!arc_level_to_tolerance(env_int(value), static_cast<double*>(k.var)))
            arc_level_to_tolerance(15, static_cast<double*>(k.var));
        break;
    case EnvKind::UndoDepth:
        set_undo_depth(clamp_undo_depth(env_int(value)));
        break;
    case EnvKind::FontIndex: {
        int v = env_int(value);
        auto* cat = static_cast<FontCatalog*>(k.var);
        if (k.sub == 0) cat->SetIndexes(v, -1);
        else cat->SetIndexes(-1, v);
        break;
    }
    case EnvKind::Dropped:
        break;
    }
    if (k.fix) k.fix();
}

// 0 written or nothing to write, -1 stream failure, 1 value not storable.
int write_key(std::ostream& out, const EnvKeyDef& k) {
    if (!k.write) return 0;
    std::string line = k.name;
    line += '=';
    switch (k.kind) {
    case EnvKind::Flag:
    case EnvKind::Int:
    case EnvKind::Long: {
        int64_t v = k.var ? static_cast<int64_t>(*static_cast<const int*>(k.var)) + k.bias
                          : static_cast<int64_t>(k.def);
        line += std::to_string(v);
        break;
    }
    case EnvKind::Real:
        line += fixed_text(*static_cast<const double*>(k.var), k.prec);
        break;
    case EnvKind::Text: {
        const std::string& s = *static_cast<const std::string*>(k.var);
        if (!env_text_storable(s)) return 1;
        line += '"';
        line += s;
        line += '"';
        break;
    }
    case EnvKind::Pair:
        line += fixed_text(*static_cast<const double*>(k.var), k.prec);
        line += ',';
        line += fixed_text(*k.var2, k.prec);
        break;
    case EnvKind::Pass: {
        std::string t;
        static_cast<const CPassTable*>(k.var)->FormatPass(k.sub, t);
        line += t;
        break;
    }
    case EnvKind::LineWeight:
        line += fixed_text(static_cast<const CLineWidthTable*>(k.var)->GetDefault(), k.prec);
        break;
    case EnvKind::ArcLevel: {
        double tol = *static_cast<const double*>(k.var);
        // Keep the conversion defined for any tolerance held in memory.
        if (!(tol >= 0.0 && tol <= 1e6)) tol = 0.015;
        line += std::to_string(tolerance_to_arc_level(tol));
        break;
    }
    case EnvKind::UndoDepth:
        line += std::to_string(get_undo_depth());
        break;
    case EnvKind::FontIndex: {
        const auto* cat = static_cast<const FontCatalog*>(k.var);
        line += std::to_string(k.sub == 0 ? cat->GetCurrent() : cat->GetNewIndex());
        break;
    }
    case EnvKind::Dropped:
        return 0;
    }
    line += kEnvEol;
    out << line;
    return out ? 0 : -1;
}

void reset_key(const EnvKeyDef& k) {
    if (!k.var || k.elsewhere) return;
    switch (k.kind) {
    case EnvKind::Flag:
    case EnvKind::Int:
    case EnvKind::Long:
        *static_cast<int*>(k.var) = static_cast<int>(k.def);
        break;
    case EnvKind::Real:
        *static_cast<double*>(k.var) = k.def;
        break;
    case EnvKind::Text:
        *static_cast<std::string*>(k.var) = k.def_text ? k.def_text : "";
        break;
    case EnvKind::Pair:
        *static_cast<double*>(k.var) = k.def;
        *k.var2 = k.def2;
        break;
    // The objects behind these keys put themselves back: depth-pass tables,
    // line-width table, curve-to-arcs tolerance, undo ring, font catalogues.
    case EnvKind::Pass:
    case EnvKind::LineWeight:
    case EnvKind::ArcLevel:
    case EnvKind::UndoDepth:
    case EnvKind::FontIndex:
    case EnvKind::Dropped:
        break;
    }
}

void read_in(int section, int index, const char* value);
int write_in(int section, std::ostream& out, int index);

}  // namespace

void env_read_setting(int i, const char* v) { read_in(0, i, v); }
void env_read_draw(int i, const char* v) { read_in(1, i, v); }
void env_read_layout(int i, const char* v) { read_in(2, i, v); }
void env_read_plot(int i, const char* v) { read_in(3, i, v); }
void env_read_overcut(int i, const char* v) { read_in(4, i, v); }
void env_read_halfcut(int i, const char* v) { read_in(5, i, v); }
void env_read_print(int i, const char* v) { read_in(6, i, v); }
void env_read_dimension(int i, const char* v) { read_in(7, i, v); }
void env_read_font(int i, const char* v) { read_in(8, i, v); }
void env_read_cut(int i, const char* v) { read_in(9, i, v); }
void env_read_cutsetting(int i, const char* v) { read_in(10, i, v); }
void env_read_mvio(int i, const char* v) { read_in(11, i, v); }

int env_write_setting(std::ostream& o, int i) { return write_in(0, o, i); }
int env_write_draw(std::ostream& o, int i) { return write_in(1, o, i); }
int env_write_layout(std::ostream& o, int i) { return write_in(2, o, i); }
int env_write_plot(std::ostream& o, int i) { return write_in(3, o, i); }
int env_write_overcut(std::ostream& o, int i) { return write_in(4, o, i); }
int env_write_halfcut(std::ostream& o, int i) { return write_in(5, o, i); }
int env_write_print(std::ostream& o, int i) { return write_in(6, o, i); }
int env_write_dimension(std::ostream& o, int i) { return write_in(7, o, i); }
int env_write_font(std::ostream& o, int i) { return write_in(8, o, i); }
int env_write_cut(std::ostream& o, int i) { return write_in(9, o, i); }
int env_write_cutsetting(std::ostream& o, int i) { return write_in(10, o, i); }
int env_write_mvio(std::ostream& o, int i) { return write_in(11, o, i); }

const EnvSection env_sections[kEnvSectionCount] = {
    {"Setting", kSettingKeys, count_of(kSettingKeys), env_read_setting, env_write_setting},
    {"Draw", kDrawKeys, count_of(kDrawKeys), env_read_draw, env_write_draw},
    {"Layout", kLayoutKeys, count_of(kLayoutKeys), env_read_layout, env_write_layout},
    {"Plot", kPlotKeys, count_of(kPlotKeys), env_read_plot, env_write_plot},
    {"OverCut", kOverCutKeys, count_of(kOverCutKeys), env_read_overcut, env_write_overcut},
    {"HalfCut", kHalfCutKeys, count_of(kHalfCutKeys), env_read_halfcut, env_write_halfcut},
    {"Print", kPrintKeys, count_of(kPrintKeys), env_read_print, env_write_print},
    {"Dimension", kDimensionKeys, count_of(kDimensionKeys), env_read_dimension, env_write_dimension},
    {"Font", kFontKeys, count_of(kFontKeys), env_read_font, env_write_font},
    {"Cut", kCutKeys, count_of(kCutKeys), env_read_cut, env_write_cut},
    {"CutSetting", kCutSettingKeys, count_of(kCutSettingKeys), env_read_cutsetting, env_write_cutsetting},
    {"MvIo", kMvIoKeys, count_of(kMvIoKeys), env_read_mvio, env_write_mvio},
};

namespace {

void read_in(int section, int index, const char* value) {
    if (index < 0 || index >= env_sections[section].key_count) return;
    read_key(env_sections[section].keys[index], value);
}

int write_in(int section, std::ostream& out, int index) {
    if (index < 0 || index >= env_sections[section].key_count) return 0;
    return write_key(out, env_sections[section].keys[index]);
}

}  // namespace

void reset_env_settings() {
    for (const EnvSection& s : env_sections)
        for (int i = 0; i < s.key_count; ++i) reset_key(s.keys[i]);
    g_tok_pos = nullptr;
}

namespace {
const bool registered_ = (reset_env_settings(), register_reset(&reset_env_settings));
}  // namespace

int env_find_section(const char* name) {
    if (!name) return -1;
    for (int s = 0; s < kEnvSectionCount; ++s)
        if (std::strcmp(env_sections[s].name, name) == 0) return s;
    return -1;
}

int env_find_key(int section, const char* key) {
    if (section < 0 || section >= kEnvSectionCount || !key) return -1;
    const EnvSection& s = env_sections[section];
    for (int i = 0; i < s.key_count; ++i)
        if (std::strcmp(s.keys[i].name, key) == 0) return i;
    return -1;
}

// --- paths -----------------------------------------------------------------------

std::string env_resolve_path(const char* name) {
    if (!name || !*name) return {};
    return resolve_path_ci(working_folder(), name);
}

std::string env_file_path() { return env_resolve_path(kEnvFileName); }

namespace {

// The name of the backup: the extension replaced by ".BAK", an existing
// backup found whatever its letter case.
std::string backup_path(const std::string& path) {
    fs::path p(path);
    std::string name = p.stem().string() + ".BAK";
    std::string dir = p.parent_path().string();
    return resolve_path_ci(dir.empty() ? "." : dir, name);
}

// Reads a whole file.  false when it exists but cannot be read.
bool read_whole(const std::string& path, std::string& data, bool& exists) {
    std::error_code ec;
    exists = fs::exists(path, ec);
    data.clear();
    if (!exists) return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// One line of a file without its line end (LF or CRLF).
bool get_line(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

// --- reading ---------------------------------------------------------------------

void parse_env_file(std::istream& in) {
    std::string line, tok;
    int cur = -1;
    while (get_line(in, line)) {
        int kind = next_env_token(line.c_str(), tok);
        if (kind == ENV_TOK_NONE || kind == ENV_TOK_COMMENT) continue;
        if (kind == ENV_TOK_SECTION) {
            cur = env_find_section(tok.c_str());
            continue;
        }
        if (cur < 0) continue;
        int k = env_find_key(cur, tok.c_str());
        if (k < 0) continue;
        if (next_env_token(nullptr, tok) != ENV_TOK_EQUALS) continue;
        next_env_token(nullptr, tok);
        env_sections[cur].reader(k, tok.c_str());
    }
    g_tok_pos = nullptr;
}

int load_env_file(const char* path) {
    std::string real = env_resolve_path(path);
    if (real.empty()) return 0;
    std::ifstream in(real, std::ios::binary);
    if (!in) return 0;
    parse_env_file(in);
    return 1;
}

int read_env_value(const char* path, const char* section, const char* key, std::string* out) {
    if (!section || !key) return 0;
    std::string real = env_resolve_path(path);
    if (real.empty()) return 0;
    std::ifstream in(real, std::ios::binary);
    if (!in) return 0;
    const int want = env_find_section(section);
    const bool key_known = env_find_key(want, key) >= 0;
    bool inside = false;
    int result = 0;
    std::string line, tok;
    while (get_line(in, line)) {
        int kind = next_env_token(line.c_str(), tok);
        if (kind == ENV_TOK_SECTION) {
            if (inside) break;  // the wanted section has ended
            inside = want >= 0 && tok == section;
            continue;
        }
        if (!inside || kind == ENV_TOK_NONE || kind == ENV_TOK_COMMENT) continue;
        if (!key_known || tok != key) continue;
        if (next_env_token(nullptr, tok) != ENV_TOK_EQUALS) break;
        next_env_token(nullptr, tok);
        if (out) *out = tok;
        result = 1;
        break;
    }
    g_tok_pos = nullptr;
    return result;
}

// --- writing ---------------------------------------------------------------------

int write_env_keys(std::ostream& out, int key_count, bool* written, EnvSectionWriter writer) {
    for (int i = 0; i < key_count; ++i) {
        if (written[i]) continue;
        if (writer(out, i) < 0) return -1;
        written[i] = true;
    }
    out << kEnvEol;
    return out ? 0 : -1;
}

int write_missing_env_keys(std::ostream& out, int section, bool* written) {
    if (section < 0 || section >= kEnvSectionCount) return 0;
    const EnvSection& s = env_sections[section];
    return write_env_keys(out, s.key_count, written, s.writer);
}

int merge_env_file(std::istream* old_file, std::ostream& out) {
    bool seen[kEnvSectionCount] = {};
    bool written[kEnvSectionCount][kEnvMaxKeys] = {};
    int cur = -1;
    auto copy = [&out](const std::string& line) {
        out << line << kEnvEol;
        return static_cast<bool>(out);
    };
    if (old_file) {
        std::string line, tok;
        while (get_line(*old_file, line)) {
            int kind = next_env_token(line.c_str(), tok);
            g_tok_pos = nullptr;
            if (kind == ENV_TOK_COMMENT) {
                if (!copy(line)) return -4;
                continue;
            }
            if (kind == ENV_TOK_NONE) {
                // Blank lines inside a known section are dropped: each ends
                // with exactly one after its keys.
                if (cur < 0 && !copy(line)) return -4;
                continue;
            }
            if (kind == ENV_TOK_SECTION) {
                if (cur >= 0 && write_missing_env_keys(out, cur, written[cur]) != 0) return -4;
                cur = env_find_section(tok.c_str());
                if (cur >= 0) seen[cur] = true;
                if (!copy(line)) return -4;
                continue;
            }
            if (cur >= 0) {
                int k = env_find_key(cur, tok.c_str());
                if (k >= 0) {
                    int r = env_sections[cur].writer(out, k);
                    if (r < 0) return -4;
                    written[cur][k] = true;
                    // A value that cannot be stored leaves the old line as it was.
                    if (r == 0) continue;
                }
            }
            if (!copy(line)) return -4;
        }
        if (old_file->bad()) return -4;
        if (cur >= 0 && write_missing_env_keys(out, cur, written[cur]) != 0) return -4;
    }
    for (int s = 0; s < kEnvSectionCount; ++s) {
        if (seen[s]) continue;
        out << '[' << env_sections[s].name << ']' << kEnvEol;
        if (!out) return -1;
        if (write_missing_env_keys(out, s, written[s]) != 0) return -1;
    }
    return 0;
}

int write_env_file(const char* path) {
    std::string real = env_resolve_path(path);
    if (real.empty()) return -1;
    std::string old;
    bool exists = false;
    // A file that exists but cannot be read is not replaced: its comments
    // and unknown keys would be lost.
    if (!read_whole(real, old, exists)) return -1;
    std::istringstream old_in(old);
    std::ostringstream out;
    int r = merge_env_file(exists ? &old_in : nullptr, out);
    if (r != 0) return r;
    if (!atomic_write_file(real, out.str())) return -1;
    if (exists) atomic_write_file(backup_path(real), old);
    return 0;
}

// --- the second INI dialect ---------------------------------------------------------

namespace {

bool has_folder(const char* name) { return std::strchr(name, '/') || std::strchr(name, '\\'); }

std::string ini_read_path(const char* file) {
    if (!file || !*file) return {};
    std::string found = find_file_ci(working_folder(), file);
    if (found.empty() && !has_folder(file)) found = find_file_ci(program_folder(), file);
    return found;
}

size_t skip_blanks(const std::string& s, size_t i = 0) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

// The section named by a line that begins with "[" (after blanks): the text
// up to "]".  False for any other line.
bool ini_section_of(const std::string& line, std::string& name) {
    size_t i = skip_blanks(line);
    if (i >= line.size() || line[i] != '[') return false;
    size_t end = line.find(']', i + 1);
    name = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    return true;
}

bool same_section(const std::string& name, const char* section) {
    return !name.empty() && strcasecmp(name.c_str(), section) == 0;
}

// True when the line sets `key`: the text before its first "=", without the
// blanks around it, equals the key.  `value_at` is the index after "=".
bool ini_key_line(const std::string& line, const char* key, size_t* value_at) {
    size_t i = skip_blanks(line);
    if (i >= line.size() || line[i] == ';') return false;
    size_t eq = line.find('=', i);
    if (eq == std::string::npos) return false;
    size_t end = eq;
    while (end > i && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    if (line.compare(i, end - i, key) != 0) return false;
    if (value_at) *value_at = eq + 1;
    return true;
}

// A value ini_get_string reads back unchanged once ini_put_string has
// written it.
bool ini_value_storable(const std::string& v) {
    if (v.find_first_of("\r\n") != std::string::npos || v.find('\0') != std::string::npos) return false;
    if (!v.empty() && v[0] == '"') {
        // Already quoted: one closing quote, at the very end.
        size_t close = v.find('"', 1);
        return close == v.size() - 1;
    }
    return v.find('"') == std::string::npos;
}

int ini_put_line(const char* file, const char* section, const char* key, const std::string& value_text) {
    if (!file || !*file || !section || !key || !*key) return 0;
    if (std::strpbrk(section, "]\r\n") || std::strpbrk(key, "=\r\n")) return 0;
    std::string path = env_resolve_path(file);
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    const std::string key_line = std::string(key) + "=" + value_text + kEnvEol;
    std::string out, line, name;
    bool inside = false, found_section = false, done = false;
    while (get_line(in, line)) {
        if (ini_section_of(line, name)) {
            if (inside && !done) {
                out += key_line;
                done = true;
            }
            inside = same_section(name, section);
            found_section = found_section || inside;
        } else if (inside && ini_key_line(line, key, nullptr)) {
            out += key_line;
            done = true;
            continue;
        }
        out += line;
        out += kEnvEol;
    }
    if (in.bad()) return 0;
    in.close();
    if (!done) {
        if (!inside) {
            out += kEnvEol;
            out += '[';
            out += section;
            out += ']';
            out += kEnvEol;
        }
        out += key_line;
    }
    return atomic_write_file(path, out) ? 1 : 0;
}

}  // namespace

std::string ini_get_string(const char* file, const char* section, const char* key, const char* def) {
    std::string result = def ? def : "";
    if (!section || !key) return result;
    std::string path = ini_read_path(file);
    if (path.empty()) return result;
    std::ifstream in(path, std::ios::binary);
    if (!in) return result;
    std::string line, name;
    bool inside = false;
    size_t at = 0;
    while (get_line(in, line)) {
        size_t i = skip_blanks(line);
        if (i >= line.size() || line[i] == ';') continue;
        if (ini_section_of(line, name)) {
            inside = same_section(name, section);
            continue;
        }
        if (!inside || !ini_key_line(line, key, &at)) continue;
        at = skip_blanks(line, at);
        if (at < line.size() && line[at] == '"') {
            size_t close = line.find('"', at + 1);
            if (close != std::string::npos) return line.substr(at + 1, close - at - 1);
        }
        size_t end = line.find_first_of(" \t", at);
        return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return result;
}

int ini_get_int(const char* file, const char* section, const char* key, int def) {
    std::string d = std::to_string(def);
    return env_int(ini_get_string(file, section, key, d.c_str()).c_str());
}

int ini_put_string(const char* file, const char* section, const char* key, const char* value) {
    std::string v = value ? value : "";
    if (!ini_value_storable(v)) return 0;
    if (v.empty() || v[0] != '"') v = '"' + v + '"';
    return ini_put_line(file, section, key, v);
}

int ini_put_int(const char* file, const char* section, const char* key, int value) {
    return ini_put_line(file, section, key, std::to_string(value));
}

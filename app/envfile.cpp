/*
 * Reads and writes the program's settings as a text file of sections with key=value lines. Tables
 * bind each key to a variable, and one reader and one writer serve all keys by the kind of the
 * binding. Reading goes line by line through a tokenizer that keeps its position in shared state,
 * so values of several numbers take their later ones from the line still being read. Writing
 * merges the current values into the old text, so comments, unknown keys and unknown sections
 * survive. The new content is built in memory, then the backup is written, then the file itself.
 */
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

#include "app/appcfg.h"
#include "commands/dimcfg.h"
#include "core/bezier_arcs.h"
#include "core/fontcat.h"
#include "core/geom.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/offset_join.h"
#include "core/pline_util.h"
#include "core/undo.h"
#include "outkit/passtable.h"
#include "output/outcfg.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/inifile.h"
#include "platform/reset.h"
#include "text/charmaker.h"
#include "text/textcfg.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/tooltable.h"
#include "view/dispatch.h"
#include "view/mapping.h"
#include "view/view_hist.h"
#include "view/viewcfg.h"

namespace fs = std::filesystem;

namespace {

// --- numbers ---------------------------------------------------------------

bool is_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

int env_int(const char* s) { return leading_int(s); }

// The leading decimal number of a text: sign, digits, point, digits and an
// exponent; 0 when there is none or it does not fit a double.  Independent of
// the locale; "inf", "nan" and hexadecimal forms are no numbers here.
double env_real(const char* s) {
    // A null text counts as having no number.
    if (!s) return 0.0;
    while (is_space(static_cast<unsigned char>(*s))) ++s;
    // The sign is taken off by hand because std::from_chars accepts no leading plus. The number is
    // parsed without it and negated at the end.
    bool neg = false;
    if (*s == '+' || *s == '-') neg = (*s++ == '-');
    const char* start = s;
    const char* p = s;
    // Counts the digits on both sides of the point, so "5." and ".5" are numbers while "." and "-"
    // give 0.
    int digits = 0;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, ++digits;
    }
    if (digits == 0) return 0.0;
    // The exponent belongs to the number only when at least one digit follows it. "2e3" gives
    // 2000, while "2e" and "2e+" stop before the e and give 2.
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (*q >= '0' && *q <= '9') {
            while (*q >= '0' && *q <= '9') ++q;
            p = q;
        }
    }
    double v = 0.0;
    // Only the range found above is parsed, so text after the number does no harm: "12.5mm" gives
    // 12.5.
    auto r = std::from_chars(start, p, v, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(v)) return 0.0;
    return neg ? -v : v;
}

// A double in fixed notation with `prec` decimals, as "%.*f" gives it in the
// "C" locale.
std::string fixed_text(double v, int prec) {
    // The largest double has 309 digits before the point, so sign, point and the few decimals used
    // by the keys fit well within 400 bytes.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, prec);
    if (r.ec != std::errc()) return "0";
    return std::string(buf, r.ptr);
}

// The ranges of a second byte hold "[" and "]", but not the quote, comma, semicolon or equals
// sign, which lie below 0x40. Only the brackets can therefore be mistaken for half a character.
bool is_big5_trail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFE); }

// The text cut to at most `limit` bytes without splitting a Big5 character.
std::string cut_big5(const std::string& s, size_t limit) {
    // A limit of 0 means no limit.
    if (limit == 0 || s.size() <= limit) return s;
    size_t i = 0;
    while (i < limit) {
        // Steps over whole characters and stops before the one that would cross the limit. Two
        // 2-byte characters with a limit of 3 stop at 2, so one whole character stays. A lead byte
        // at the very end of the text counts as a single byte.
        size_t step = (big5_lead(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
        if (i + step > limit) break;
        i += step;
    }
    return s.substr(0, i);
}

// --- the tokenizer's position --------------------------------------------------

const char* g_tok_pos = nullptr;

}  // namespace

// Takes the next token of a line: a non-null line starts a new one, null goes on where the last
// call stopped. The position points into the caller's text, which must stay alive and unchanged
// until the line is done. "Model=3 ; x" gives the word Model, the equals sign, the word 3 and then
// a comment.
int next_env_token(const char* line, std::string& out) {
    out.clear();
    const char* p = line ? line : g_tok_pos;
    // No line has been started, or the position was cleared after the last one.
    if (!p) return ENV_TOK_NONE;
    while (*p == ' ' || *p == ',' || (*p >= 9 && *p <= 13)) ++p;

    // The first character of a token alone picks the state, and the state decides which characters
    // may end the token.
    enum { WORD, QUOTED, SECTION } state = WORD;
    bool started = false;
    bool closed = false;
    while (*p && *p != '\n' && *p != '\r') {
        const unsigned char c = static_cast<unsigned char>(*p);
        // A semicolon or equals sign is a token of its own only in first place. Later in a word it
        // ends the word and is met here by the next call.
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
                // Returned here even when the text is empty, so "" between quotes is a value and
                // not a missing token.
                g_tok_pos = p + 1;
                return ENV_TOK_QUOTED;
            }
            out += static_cast<char>(c);
            ++p;
            continue;
        }
        if (c == ' ' || c == '\t' || c == ',') {
            // A blank or comma ends a plain word. Those before the token were skipped on entry, so
            // one comma between two numbers needs no handling by the caller.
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
    // Reached by plain words, section names, and quoted texts whose closing quote is missing. At
    // the end of the line the position stays there, so further calls keep returning ENV_TOK_NONE.
    g_tok_pos = p;
    if (state == SECTION) {
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    }
    // Empty brackets or a lone opening quote end up here as no token.
    if (out.empty()) return ENV_TOK_NONE;
    // A section name without its closing bracket is returned as a word, so it does not switch
    // sections.
    return (state == SECTION && closed) ? ENV_TOK_SECTION : ENV_TOK_WORD;
}

// Tells whether a text can be written between quotes and read back. The tokenizer knows no
// escapes, so a quote or a line end inside the text would cut it short, and a zero byte ends the
// line for the reader.
bool env_text_storable(const std::string& text) {
    for (char c : text)
        if (c == '"' || c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

// --- the key table ---------------------------------------------------------------

namespace {

// The optional fix runs after each read of its key and brings the stored value into range. It does
// not run for a key that is absent from the file.
EnvKeyDef key(const char* name, EnvBinding bind, void (*fix)() = nullptr) {
    EnvKeyDef k{name, bind};
    k.fix = fix;
    return k;
}
EnvKeyDef k_flag(const char* name, int* var) { return key(name, EnvFlag{var}); }
EnvKeyDef k_int(const char* name, int* var, void (*fix)() = nullptr) { return key(name, EnvInt{var}, fix); }
EnvKeyDef k_real(const char* name, double* var, int prec = 6, void (*fix)() = nullptr) {
    return key(name, EnvReal{var, prec}, fix);
}
// The limit counts bytes and applies when the text is read; 0 leaves the length free.
EnvKeyDef k_text(const char* name, std::string* var, size_t limit = 0) { return key(name, EnvText{var, limit}); }
EnvKeyDef k_pair(const char* name, double* x, double* y) { return key(name, EnvPair{x, y}); }
EnvKeyDef k_pair(const char* name, double* xy) { return k_pair(name, xy, xy + 1); }
EnvKeyDef k_pass(const char* name, CPassTable* table, int pass) { return key(name, EnvPass{table, pass}); }
// The current (which 0) or new-glyph (which 1) entry of a font catalogue;
// a negative value leaves it unchanged.
EnvKeyDef k_font(const char* name, FontCatalog* cat, int which) { return key(name, EnvFontIndex{cat, which}); }
// A key that is still recognised but neither read nor written. Because its writer reports success
// without output, merge_env_file leaves an old line of that key out of the new file.
EnvKeyDef k_dropped(const char* name) {
    EnvKeyDef k = key(name, EnvDropped{});
    k.read = false;
    k.write = false;
    return k;
}
// The value is written for others to see, but a stored one is ignored and the key's fix does not
// run.
EnvKeyDef not_read(EnvKeyDef k) {
    k.read = false;
    return k;
}
// The value is still read, but a rewrite of the file leaves the key's line out, as for a dropped
// key.
EnvKeyDef not_written(EnvKeyDef k) {
    k.write = false;
    return k;
}

// The range rules of the keys.
void fix_zoom_fast_scale() {
    if (cfg_zoom_fast_scale < 1 || cfg_zoom_fast_scale > 20) cfg_zoom_fast_scale = 4;
}
void fix_scroll_ratio() {
    // Written as a negated range test so that a value that compares false with everything is also
    // replaced. 2.0 itself is already outside and becomes 0.25.
    if (!(cfg_scroll_ratio >= 0.01 && cfg_scroll_ratio < 2.0)) cfg_scroll_ratio = 0.25;
}
void fix_divide_len() {
    // Zero and negative lengths are replaced as well.
    if (!(cfg_divide_len > 1e-8)) cfg_divide_len = 1.0;
}
void fix_plot_model() {
    // Tests the number after the bias was taken off: 11 in the file is 10 here and stays, 12 is 11
    // here and becomes 0.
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
    // Only 2 and 3 are directions, as the key's name says; anything else falls back to 3, while
    // the island direction falls back to 2.
    if (cfg_profile_dir != 2 && cfg_profile_dir != 3) cfg_profile_dir = 3;
}
void fix_island_dir() {
    if (cfg_island_dir != 2 && cfg_island_dir != 3) cfg_island_dir = 2;
}
void fix_clf_array_color() {
    if (cfg_clf_array_color < 0 || cfg_clf_array_color > 15) cfg_clf_array_color = 7;
}
// The count was stored straight into the table, so it is checked here and then passed through
// SetCount even when it was good. Four is the number of data rows the file has for this table; a
// count outside 0 to 4 becomes 1.
void fix_multi_bound_count() {
    int n = MultiEngBound.count;
    if (n < 0 || n > 4) n = 1;
    MultiEngBound.SetCount(n);
}
// Passes the count just read through the table's own setter, as for the other pass table.
void fix_reset_cut_count() { ResetCutParam.SetCount(ResetCutParam.count); }
// The plot goes to the port (0), through the spooler (1) or to a file (2).
void fix_plot_way() {
    if (plot_way < 0 || plot_way > 2) plot_way = 0;
}
// The frame round new characters: none (0), by the ink (1) or by the
// character cell (2), as the text parameter dialog offers them.
void fix_add_boundary() {
    if (add_boundary < 0 || add_boundary > 2) add_boundary = 0;
}
void fix_io_eng_to() {
    if (cfg_io_eng_to < 0 || cfg_io_eng_to > 2) cfg_io_eng_to = 0;
}

// The position of a key in its table is the index used by the readers, the writers and the written
// marks, and the order in which missing keys are added to a section. Names are compared exactly,
// with their letter case.
const EnvKeyDef kSettingKeys[] = {
    k_flag("MouseRMButtonSwap", &cfg_mouse_rm_button_swap),
    k_text("DataPath", &cfg_data_path),
    k_int("AutoSave", &cfg_auto_save),
    key("DefaultLWeight", EnvLineWeight{&width_table}),
    k_int("ImportMode", &import_file_type),
    k_int("ElemEditMode", &idle_pick_on),
    k_int("ZoomFastScale", &cfg_zoom_fast_scale, fix_zoom_fast_scale),
    k_flag("WindowMaximize", &cfg_window_maximize),
    k_real("ScrollRatio", &cfg_scroll_ratio, 6, fix_scroll_ratio),
    k_flag("MButtonOsnap", &cfg_m_button_osnap),
    k_real("DivideLen", &cfg_divide_len, 6, fix_divide_len),
};

// A name need only be unique within its section: GridSize here and GridSize in the CutSetting
// table are bound to different variables.
const EnvKeyDef kDrawKeys[] = {
    key("UndoNo", EnvUndoDepth{}),
    key("CurveFitLevel", EnvArcLevel{&curve_fit_tol}),
    k_flag("OffsetCornerAddArc", &oft_corner_arc),
    k_flag("DrawPnodeDir", &cfg_draw_pnode_dir),
    k_flag("BlipMode", &cfg_blip_mode),
    k_flag("LargeCursor", &cfg_large_cursor),
    k_real("GridSize", &cfg_grid_size),
    k_real("SnapSize", &grid_step),
};

const EnvKeyDef kLayoutKeys[] = {
    k_font("ChFontId", &ch_font_catalog, 0),
    k_font("EngFontId", &en_font_catalog, 0),
    k_font("SymFontId", &sym_font_catalog, 0),
    k_real("WordHeight", &text_height, 6, fix_layout_sizes),
    k_real("WordXYRatio", &text_xy_ratio, 6, fix_layout_sizes),
    k_real("WordObliang", &text_slant),
    k_real("WordDiff", &char_spacing),
    k_real("RowDiff", &line_spacing),
    k_real("EngWordDiff", &eng_char_spacing),
    k_real("NextHorLineDir", &next_hline_dir),
    k_real("NextVertLineDir", &next_vline_dir),
    k_font("NewChFontId", &ch_font_catalog, 1),
    k_font("NewEngFontId", &en_font_catalog, 1),
    k_font("NewSymFontId", &sym_font_catalog, 1),
    k_flag("EnglishAdjustHeight", &eng_adjust_height),
    k_int("AddBoundary", &add_boundary, fix_add_boundary),
    k_real("BoundaryOffset", &boundary_offset),
    not_written(k_flag("SentenceFixSpace", &cfg_sentence_fix_space)),
};

// Port, Speed and other names occur in further tables too, so a key is looked up only after its
// section is known.
const EnvKeyDef kPlotKeys[] = {
    // The file counts the models from 1, memory from 0.
    key("Model", EnvInt{&plot_model, 1}, fix_plot_model),
    k_int("Port", &cur_port),
    k_int("Baudrate", &cfg_plot_baudrate),
    k_int("WordLength", &cfg_plot_word_length),
    k_int("Parity", &cfg_plot_parity),
    k_int("StopBits", &cfg_plot_stop_bits),
    k_int("HandShake", &cfg_plot_hand_shake),
    k_int("Speed", &cfg_plot_speed),
    k_int("Unit", &plot_unit),
    k_real("Width", &media_size),
    k_real("Height", &cfg_plot_height),
    k_int("PlotTo", &plot_way, fix_plot_way),
    k_flag("Sort", &cfg_plot_sort),
    k_int("Quality", &cfg_plot_quality),
    k_int("EndPos", &cfg_plot_end_pos),
    k_real("PaperGap", &cfg_plot_paper_gap),
    k_real("PanelOverlay", &cfg_plot_panel_overlay),
    k_flag("OutputPenForce", &cfg_plot_output_pen_force),
    k_text("PrinterName", &cfg_plot_printer_name),
};

const EnvKeyDef kOverCutKeys[] = {
    k_flag("OverCutProcess", &cfg_over_cut_process),
    k_real("OverCutLenTail", &cfg_over_cut_len_tail, 3),
    k_real("OverCutLenHead", &cfg_over_cut_len_head, 3),
    k_flag("NotCloseOverCutTail", &cfg_not_close_over_cut_tail),
    k_flag("NotCloseOverCutHead", &cfg_not_close_over_cut_head),
};

const EnvKeyDef kHalfCutKeys[] = {
    k_int("HalfCutProcess", &cfg_half_cut_process),
    k_int("NormalCutPressure", &cfg_normal_cut_pressure),
    k_int("HalfCutPressure", &cfg_half_cut_pressure),
    k_real("NormalCutLength", &cfg_normal_cut_length, 3),
    k_real("HalfCutLength", &cfg_half_cut_length, 3),
    k_int("HalfCutNull", &cfg_half_cut_null),
};

const EnvKeyDef kPrintKeys[] = {
    k_real("PenWidthInPrint", &cfg_pen_width_in_print, 4),
};

const EnvKeyDef kDimensionKeys[] = {
    k_real("DimScale", &cfg_dim_scale, 4),
    k_real("DimArraySize", &cfg_dim_array_size, 4),
    k_real("DimTextSize", &cfg_dim_text_size, 4),
    k_real("DimOffsetOrig", &cfg_dim_offset_orig, 4),
    k_real("DimOffsetAbove", &cfg_dim_offset_above, 4),
    k_real("DimBaseHeight", &cfg_dim_base_height, 4),
    k_int("DimDigOfLen", &cfg_dim_dig_of_len),
    k_int("DimDigOfAng", &cfg_dim_dig_of_ang),
    k_text("DimChFont", &cfg_dim_ch_font),
    k_text("DimEngFont", &cfg_dim_eng_font),
};

const EnvKeyDef kFontKeys[] = {
    k_text("FontPath", &font_path_text, 259),
};

// ToolDia and ToolDiaComp are written but not read, because the fix of ToolNo derives both
// diameters from the tool. A diameter edited by hand in the file therefore has no effect.
const EnvKeyDef kCutKeys[] = {
    k_real("HomeX", &prog_origin.x),
    k_real("HomeY", &prog_origin.y),
    k_real("HomeZ", &prog_origin.z),
    k_real("RapidZPos", &z_rapid),
    k_real("CutZPos", &z_cut_depth),
    k_real("RefZPos", &z_work_plane),
    k_real("RapidZDownPos", &z_rapid_plunge),
    k_real("Feedrate", &cut_feed),
    k_real("ZFeedrate", &cut_plunge_feed),
    k_real("FeedrateFinish", &cfg_feedrate_finish),
    k_real("ZFeedrateFinish", &cfg_z_feedrate_finish),
    k_int("ToolNo", &cur_tool, fix_tool_no),
    k_int("CompDir", &cfg_comp_dir, fix_comp_dir),
    not_read(k_real("ToolDia", &cfg_tool_dia)),
    not_read(k_real("ToolDiaComp", &cfg_tool_dia_comp)),
    k_int("FinishToolNo", &cfg_finish_tool_no),
    k_int("Speed", &cut_spindle),
    k_int("FinishSpeed", &cfg_finish_speed),
    k_int("ProfileDir(2/3)", &cfg_profile_dir, fix_profile_dir),
    k_int("IslandDir(2/3)", &cfg_island_dir, fix_island_dir),
    k_int("CutInMethod(0-3)", &cfg_cut_in_method),
    k_real("CutInLen", &cfg_cut_in_len),
    k_dropped("bOverCut"),
    k_real("OverCutLen", &cfg_over_cut_len),
    k_int("CutEndSpeedDown", &cfg_cut_end_speed_down),
    k_int("CutEndSpeedDownRate", &cfg_cut_end_speed_down_rate),
    k_real("CutEndLen", &cfg_cut_end_len),
    k_dropped("ICutRectOffset"),
    k_dropped("ICutArcOffset"),
    k_dropped("ICutLeadInLen"),
    k_dropped("bICutOverCut"),
    k_dropped("ICutOverCutLen"),
    k_dropped("ICutEndLen"),
    k_pair("MaterialBase", &work_area.x, &work_area.y),
    k_pair("MaterialWH", &work_area.width, &work_area.height),
    k_dropped("TableParkPos"),
    k_real("MaterialMargin", &cfg_material_margin),
};

// WorkUnit is written as the constant 0 and ignored on reading. The counts of the two pass tables
// stand before their data rows, so a freshly written file gives the count first.
const EnvKeyDef kCutSettingKeys[] = {
    k_int("DrawClfFlag", &cfg_draw_clf_flag),
    k_int("ClfArrayColor", &cfg_clf_array_color, fix_clf_array_color),
    k_int("PostAlsoFlag", &cfg_post_also_flag),
    k_text("PostAlsoSaveTo", &cfg_post_also_save_to, 259),
    k_text("PostDefaultExt", &cfg_post_default_ext, 18),
    k_int("CncDataSamePath", &cfg_cnc_data_same_path),
    k_text("CncPath", &cfg_cnc_path, 259),
    k_pair("GridSize", cfg_cut_grid_size),
    k_pair("SnapSize", cfg_cut_snap_size),
    k_pair("MaterialBase_MM", cfg_material_base_mm),
    k_pair("MaterialWH_MM", cfg_material_wh_mm),
    k_dropped("TableParkPos_MM"),
    k_pair("MaterialBase_IN", cfg_material_base_in),
    k_pair("MaterialWH_IN", cfg_material_wh_in),
    k_dropped("TableParkPos_IN"),
    not_read(key("WorkUnit", EnvConst{0})),
    k_dropped("List_MM_IN"),
    k_int("TabMode", &machine_table_cur),
    k_int("PosMode", &cfg_pos_mode),
    k_flag("MultiEngBound", &cfg_multi_eng_bound),
    k_int("MultiEngBoundTime", &MultiEngBound.count, fix_multi_bound_count),
    k_pass("MultiEngBoundData1", &MultiEngBound, 0),
    k_pass("MultiEngBoundData2", &MultiEngBound, 1),
    k_pass("MultiEngBoundData3", &MultiEngBound, 2),
    k_pass("MultiEngBoundData4", &MultiEngBound, 3),
    k_int("ResetCutParamTime", &ResetCutParam.count, fix_reset_cut_count),
    k_real("ResetCutParamRapidZ", &ResetCutParam.rapid_z),
    k_pass("ResetCutParamData1", &ResetCutParam, 0),
    k_pass("ResetCutParamData2", &ResetCutParam, 1),
    k_pass("ResetCutParamData3", &ResetCutParam, 2),
    k_pass("ResetCutParamData4", &ResetCutParam, 3),
    k_pass("ResetCutParamData5", &ResetCutParam, 4),
    k_pass("ResetCutParamData6", &ResetCutParam, 5),
    k_pair("PosOffCentre", cfg_pos_off_centre),
};

// Repeats names of the Plot table but has variables of its own. Model has no bias here, so the
// number in the file is the number in memory.
const EnvKeyDef kMvIoKeys[] = {
    k_int("Model", &cfg_io_model),
    k_int("Port", &cfg_io_port),
    k_int("Baudrate", &cfg_io_baudrate),
    k_int("WordLength", &cfg_io_word_length),
    k_int("Parity", &cfg_io_parity),
    k_int("StopBits", &cfg_io_stop_bits),
    k_int("HandShake", &cfg_io_hand_shake),
    k_int("EngTo", &cfg_io_eng_to, fix_io_eng_to),
    k_int("Quality", &cfg_io_quality),
    k_int("EndPos", &cfg_io_end_pos),
    k_text("PrinterName", &cfg_io_printer_name),
};

// Takes the array by reference, so the size comes from its type; a plain pointer would not
// compile.
template <size_t N>
constexpr int count_of(const EnvKeyDef (&)[N]) {
    return static_cast<int>(N);
}

// Adding or removing a key has to go with a change of this number.
static_assert(count_of(kSettingKeys) + count_of(kDrawKeys) + count_of(kLayoutKeys) + count_of(kPlotKeys) +
                      count_of(kOverCutKeys) + count_of(kHalfCutKeys) + count_of(kPrintKeys) +
                      count_of(kDimensionKeys) + count_of(kFontKeys) + count_of(kCutKeys) +
                      count_of(kCutSettingKeys) + count_of(kMvIoKeys) ==
                  161,
              "the environment file has 161 keys");
// Cut is the longest table, and kEnvMaxKeys is the row length of the written marks in
// merge_env_file. A longer table would index past its row, so the constant has to follow the
// longest one.
static_assert(count_of(kCutKeys) == kEnvMaxKeys);

// --- reading and writing one key ---------------------------------------------------

template <class... F>
struct overloaded : F... {
    using F::operator()...;
};
// Lets the compiler work out the lambda types, so a list of lambdas becomes one visitor. A new
// kind of binding without a lambda of its own then stops std::visit from compiling.
template <class... F>
overloaded(F...) -> overloaded<F...>;

// Stores a value by the kind of its binding. The value is only the first token after the equals
// sign; bindings with more numbers fetch the rest from the tokenizer, so this must run while the
// line is still the current one.
void read_key(const EnvKeyDef& k, const char* value) {
    if (!k.read) return;
    std::visit(overloaded{
                   [&](const EnvFlag& b) {
                       // Anything but 0 and 1 reads as 0, so a 2 does not switch the flag on.
                       int v = env_int(value);
                       *b.var = (v == 0 || v == 1) ? v : 0;
                   },
                   [&](const EnvInt& b) {
                       // The subtraction is done in 64 bits and clamped, since taking a bias from
                       // the smallest int would overflow. Model=3 with a bias of 1 gives 2.
                       int64_t m = static_cast<int64_t>(env_int(value)) - b.bias;
                       *b.var = static_cast<int>(std::clamp<int64_t>(m, INT_MIN, INT_MAX));
                   },
                   [&](const EnvConst&) {},
                   [&](const EnvReal& b) { *b.var = env_real(value); },
                   [&](const EnvText& b) { *b.var = cut_big5(value ? value : "", b.limit); },
                   [&](const EnvPair& b) {
                       // The second number is the next token of the line; without
                       // one the setting keeps its value.
                       std::string second;
                       // For "600,400" the value is 600 and this call skips the comma and takes
                       // 400. A separate string is needed because the value still points into the
                       // caller's token.
                       if (next_env_token(nullptr, second) == ENV_TOK_NONE) return;
                       *b.x = env_real(value);
                       *b.y = env_real(second.c_str());
                   },
                   [&](const EnvPass& b) {
                       int pause = env_int(value);
                       // Numbers missing at the end of the line stay 0: "2,0.5,1" gives a pause of
                       // 2 and the four numbers 0.5, 1, 0 and 0.
                       double r[4] = {0, 0, 0, 0};
                       std::string t;
                       for (double& x : r) {
                           if (next_env_token(nullptr, t) == ENV_TOK_NONE) break;
                           x = env_real(t.c_str());
                       }
                       b.table->SetPass(b.pass, pause, r[0], r[1], r[2], r[3]);
                   },
                   [&](const EnvLineWeight& b) { b.table->SetDefault(env_real(value)); },
                   [&](const EnvArcLevel& b) {
                       // A level the conversion refuses is replaced by level 15.
                       if (!arc_level_to_tolerance(env_int(value), b.tol)) arc_level_to_tolerance(15, b.tol);
                   },
                   [&](const EnvUndoDepth&) { set_undo_depth(clamp_undo_depth(env_int(value))); },
                   [&](const EnvFontIndex& b) {
                       int v = env_int(value);
                       // The -1 leaves the catalogue's other index alone, so the two font keys can
                       // come in either order.
                       if (b.which == 0) b.cat->SetIndexes(v, -1);
                       else b.cat->SetIndexes(-1, v);
                   },
                   [&](const EnvDropped&) {},
               },
               k.bind);
    // Runs after the store, also when a pair kept its old numbers, so a fix must accept a value
    // that is already good.
    if (k.fix) k.fix();
}

// The text after "key=" of a key line; false when the key has nothing to
// write (dropped keys).
bool key_value_text(const EnvKeyDef& k, std::string& v) {
    // Each lambda fills the text and returns true through the comma operator; only dropped keys
    // return false. The formats match what read_key takes back.
    return std::visit(overloaded{
                          [&](const EnvFlag& b) { return v = std::to_string(*b.var), true; },
                          [&](const EnvInt& b) {
                              // Adds the bias that reading takes off, in 64 bits so that the
                              // largest int does not overflow: plot_model 2 is written as 3.
                              return v = std::to_string(static_cast<int64_t>(*b.var) + b.bias), true;
                          },
                          [&](const EnvConst& b) { return v = std::to_string(b.value), true; },
                          [&](const EnvReal& b) { return v = fixed_text(*b.var, b.prec), true; },
                          [&](const EnvText& b) { return v = '"' + *b.var + '"', true; },
                          [&](const EnvPair& b) {
                              return v = fixed_text(*b.x, b.prec) + ',' + fixed_text(*b.y, b.prec), true;
                          },
                          [&](const EnvPass& b) { return b.table->FormatPass(b.pass, v), true; },
                          [&](const EnvLineWeight& b) { return v = fixed_text(b.table->GetDefault(), b.prec), true; },
                          [&](const EnvArcLevel& b) {
                              // The check works on a copy, so an unusable tolerance is written as
                              // the level of 0.015 while the one in memory stays as it is.
                              double tol = *b.tol;
                              // Keep the conversion defined for any tolerance held in memory.
                              if (!(tol >= 0.0 && tol <= 1e6)) tol = 0.015;
                              return v = std::to_string(tolerance_to_arc_level(tol)), true;
                          },
                          [&](const EnvUndoDepth&) { return v = std::to_string(get_undo_depth()), true; },
                          [&](const EnvFontIndex& b) {
                              return v = std::to_string(b.which == 0 ? b.cat->GetCurrent() : b.cat->GetNewIndex()),
                                     true;
                          },
                          [&](const EnvDropped&) { return false; },
                      },
                      k.bind);
}

// 0 written or nothing to write, -1 stream failure, 1 value not storable.
int write_key(std::ostream& out, const EnvKeyDef& k) {
    // Nothing to write counts as success, so the callers mark the key as done.
    if (!k.write) return 0;
    // The test comes before any output, so a refused text leaves no half line behind.
    // merge_env_file then keeps the old line, and write_env_keys simply leaves the key out.
    if (const auto* t = std::get_if<EnvText>(&k.bind); t && !env_text_storable(*t->var)) return 1;
    std::string value;
    if (!key_value_text(k, value)) return 0;
    out << k.name << '=' << value << kEnvEol;
    return out ? 0 : -1;
}

// Declared ahead to break a circle: the section functions call these two, these two look into
// env_sections, and env_sections holds the section functions.
void read_in(int section, int index, const char* value);
int write_in(int section, std::ostream& out, int index);

}  // namespace

// An EnvSection holds plain function pointers that get only a key index, so every section needs
// its own function to supply its number. That number must be the section's position in
// env_sections.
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

// The same numbering as the readers; a wrong number would write another section's key under this
// heading.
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

// The order here fixes the section numbers used by the functions above and the order in which
// sections missing from a file are appended.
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

// An index outside the section's table is ignored. The section number is not checked, as it comes
// from the fixed functions above.
void read_in(int section, int index, const char* value) {
    if (index < 0 || index >= env_sections[section].key_count) return;
    read_key(env_sections[section].keys[index], value);
}

int write_in(int section, std::ostream& out, int index) {
    // An index out of range reports 0, the same as a key with nothing to write.
    if (index < 0 || index >= env_sections[section].key_count) return 0;
    return write_key(out, env_sections[section].keys[index]);
}

}  // namespace

// Resets the settings group by group and also forgets the tokenizer's place, which could point
// into a line that is gone.
void reset_env_settings() {
    reset_app_settings();
    reset_view_settings();
    reset_text_settings();
    reset_dim_settings();
    reset_cut_settings();
    reset_output_settings();
    g_tok_pos = nullptr;
}

namespace {
// Clears only the position; the settings themselves are left to reset_env_settings.
void reset_env_tokenizer() { g_tok_pos = nullptr; }
const bool registered_ = register_reset(&reset_env_tokenizer);
}  // namespace

// Finds a section by its exact name; -1 stands for an unknown one, and the callers use it as "skip
// this section".
int env_find_section(const char* name) {
    if (!name) return -1;
    for (int s = 0; s < kEnvSectionCount; ++s)
        if (std::strcmp(env_sections[s].name, name) == 0) return s;
    return -1;
}

int env_find_key(int section, const char* key) {
    // An unknown section is accepted and gives -1, so the result of env_find_section can be passed
    // on unchecked.
    if (section < 0 || section >= kEnvSectionCount || !key) return -1;
    const EnvSection& s = env_sections[section];
    for (int i = 0; i < s.key_count; ++i)
        if (std::strcmp(s.keys[i].name, key) == 0) return i;
    return -1;
}

// --- paths -----------------------------------------------------------------------

std::string env_resolve_path(const char* name) {
    // An empty result means there is no path, and the load, lookup and write functions test for it
    // before touching a file.
    if (!name || !*name) return {};
    return resolve_path_ci(working_folder(), name);
}

std::string env_file_path() { return env_resolve_path(kEnvFileName); }

namespace {

// The name of the backup: the extension replaced by ".BAK", an existing
// backup found whatever its letter case.
std::string backup_path(const std::string& path) {
    // Only the last extension is replaced, and the backup lies beside the file: "data/app.env"
    // gives "app.BAK" in "data".
    fs::path p(path);
    std::string name = p.stem().string() + ".BAK";
    std::string dir = p.parent_path().string();
    return resolve_path_ci(dir.empty() ? "." : dir, name);
}

// Reads a whole file.  false when something exists there but cannot be
// read as a file (a folder included, or a file too large to be the
// environment file).
bool read_whole(const std::string& path, std::string& data, bool& exists) {
    std::error_code ec;
    exists = fs::exists(path, ec);
    data.clear();
    // A file that does not exist is no failure: the data is empty and exists tells the caller.
    if (!exists) return true;
    return read_file_bytes_max(path, data, kDataFileMaxBytes, nullptr);
}

// One line of a file without its line end (LF or CRLF).
bool get_line(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    // The CR is dropped so that merge_env_file can end every copied line with kEnvEol without
    // doubling it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

// --- reading ---------------------------------------------------------------------

void parse_env_file(std::istream& in) {
    // Reads the settings in the order of the file, so a key given twice keeps its last value and a
    // key that is absent keeps what it had.
    std::string line, tok;
    int cur = -1;
    while (get_line(in, line)) {
        int kind = next_env_token(line.c_str(), tok);
        if (kind == ENV_TOK_NONE || kind == ENV_TOK_COMMENT) continue;
        if (kind == ENV_TOK_SECTION) {
            // An unknown section sets this to -1, and its lines are skipped until the next
            // heading, as are those before the first one.
            cur = env_find_section(tok.c_str());
            continue;
        }
        if (cur < 0) continue;
        int k = env_find_key(cur, tok.c_str());
        if (k < 0) continue;
        // A known key without an equals sign is skipped and its setting stays.
        if (next_env_token(nullptr, tok) != ENV_TOK_EQUALS) continue;
        // The kind is not tested, so "Feedrate=" passes on an empty text, which a real number
        // reads as 0.
        next_env_token(nullptr, tok);
        // The reader may take more tokens from this line, so neither the line nor the tokenizer
        // may be touched before it returns.
        env_sections[cur].reader(k, tok.c_str());
    }
    // The position points into the local line, which is destroyed on return.
    g_tok_pos = nullptr;
}

// Returns 1 when the file was read and parsed, 0 when there is no path or it could not be read.
// Single bad lines do not make it fail.
int load_env_file(const char* path) {
    std::string real = env_resolve_path(path);
    if (real.empty()) return 0;
    std::string data;
    bool too_large = false;
    if (!read_file_bytes_max(real, data, kDataFileMaxBytes, &too_large)) {
        // The settings keep their values, and the file is not replaced by
        // the next write (its content would be lost).
        if (too_large) file_too_large_error(real.c_str(), kDataFileMaxBytes);
        return 0;
    }
    // The whole file is in memory before the first setting changes, so a failed read cannot leave
    // the settings half loaded.
    std::istringstream in(data);
    parse_env_file(in);
    return 1;
}

// Looks up one value without changing any setting. Only names known to the key tables are found,
// and the result is the first token of the value without its quotes: "600,400" gives 600.
int read_env_value(const char* path, const char* section, const char* key, std::string* out) {
    if (!section || !key) return 0;
    std::string real = env_resolve_path(path);
    if (real.empty()) return 0;
    std::string data;
    if (!read_file_bytes_max(real, data, kDataFileMaxBytes, nullptr)) return 0;
    std::istringstream in(data);
    const int want = env_find_section(section);
    const bool key_known = env_find_key(want, key) >= 0;
    bool inside = false;
    int result = 0;
    std::string line, tok;
    while (get_line(in, line)) {
        int kind = next_env_token(line.c_str(), tok);
        if (kind == ENV_TOK_SECTION) {
            // Only the first block of the section is searched; a later one with the same name is
            // not reached.
            if (inside) break;  // the wanted section has ended
            inside = want >= 0 && tok == section;
            continue;
        }
        if (!inside || kind == ENV_TOK_NONE || kind == ENV_TOK_COMMENT) continue;
        if (!key_known || tok != key) continue;
        // The first line with the key decides: without an equals sign the search ends with 0.
        if (next_env_token(nullptr, tok) != ENV_TOK_EQUALS) break;
        next_env_token(nullptr, tok);
        // The output may be null when the caller only asks whether the key is there.
        if (out) *out = tok;
        result = 1;
        break;
    }
    g_tok_pos = nullptr;
    return result;
}

// --- writing ---------------------------------------------------------------------

int write_env_keys(std::ostream& out, int key_count, bool* written, EnvSectionWriter writer) {
    // Writes the keys not yet marked, in table order, and marks them. A text that cannot be stored
    // gives 1 from the writer, which is no failure: the key is marked although no line was
    // written.
    for (int i = 0; i < key_count; ++i) {
        if (written[i]) continue;
        if (writer(out, i) < 0) return -1;
        written[i] = true;
    }
    // The blank line that closes the section, written even when no key was missing.
    out << kEnvEol;
    return out ? 0 : -1;
}

// A section number out of range writes nothing and reports success.
int write_missing_env_keys(std::ostream& out, int section, bool* written) {
    if (section < 0 || section >= kEnvSectionCount) return 0;
    const EnvSection& s = env_sections[section];
    return write_env_keys(out, s.key_count, written, s.writer);
}

// Rewrites the old text with the current values. The result is 0, -4 when copying the old file
// fails, or -1 when appending the missing sections fails. With PenWidthInPrint at 0.25 in memory,
// an old line "PenWidthInPrint=0.5" comes out as "PenWidthInPrint=0.2500".
int merge_env_file(std::istream* old_file, std::ostream& out) {
    // Seen marks the sections the old file has, so that they are not appended again; written marks
    // the keys each of them already got.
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
            // Only the first token is needed to sort a line, and the next pass overwrites the text
            // the position points into.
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
                // The keys the old file lacked must go out before the next heading, or they would
                // land in the wrong section.
                if (cur >= 0 && write_missing_env_keys(out, cur, written[cur]) != 0) return -4;
                // In an unknown section this is -1, and all its lines, blank ones too, are copied
                // as they are.
                cur = env_find_section(tok.c_str());
                if (cur >= 0) seen[cur] = true;
                if (!copy(line)) return -4;
                continue;
            }
            if (cur >= 0) {
                int k = env_find_key(cur, tok.c_str());
                if (k >= 0) {
                    // Writes a fresh line in place of the old one, so the key keeps its place in
                    // the file but text after the old value, such as a comment, is not carried
                    // over.
                    int r = env_sections[cur].writer(out, k);
                    if (r < 0) return -4;
                    written[cur][k] = true;
                    // A value that cannot be stored leaves the old line as it was.
                    if (r == 0) continue;
                }
            }
            // Reached by unknown keys, by lines outside the known sections and by values that
            // could not be stored.
            if (!copy(line)) return -4;
        }
        // The loop ends alike at the end of the file and on a read error; only an error may stop
        // the merge here.
        if (old_file->bad()) return -4;
        // The last section has no heading after it to trigger its missing keys.
        if (cur >= 0 && write_missing_env_keys(out, cur, written[cur]) != 0) return -4;
    }
    // Without an old file nothing was seen, so this loop writes the whole file.
    for (int s = 0; s < kEnvSectionCount; ++s) {
        if (seen[s]) continue;
        out << '[' << env_sections[s].name << ']' << kEnvEol;
        if (!out) return -1;
        if (write_missing_env_keys(out, s, written[s]) != 0) return -1;
    }
    return 0;
}

// Returns 0 when the file was written, else a negative number. The steps run so that a failure in
// the merge touches no file.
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
    // A character maker's frame on the character cell is no work area: the
    // one it returns to is written.
    const WorkArea shown = work_area;
    // The writer takes its numbers from the global work_area, so the saved one is put there for
    // the time of the merge.
    char_maker_saved_work_area(&work_area);
    int r = merge_env_file(exists ? &old_in : nullptr, out);
    // Put back before the result is tested, so a failed merge does not leave the wrong area in
    // use.
    work_area = shown;
    if (r != 0) return r;
    // The backup comes first: when it cannot be written the file is left as
    // it was, so its old content is never lost.
    if (exists && !atomic_write_file(backup_path(real), old)) return -1;
    if (!atomic_write_file(real, out.str())) return -1;
    return 0;
}

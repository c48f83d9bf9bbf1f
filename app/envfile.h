// The environment file "MORVANE.ENV": the user settings that survive between
// runs, kept as an INI-like text in the working folder.
//
// Format: section lines "[name]", key lines "key=value", comments from ";".
// The file has 12 sections and 161 keys, each key bound to one setting (a
// global below, or an object owned by another module such as the undo ring,
// the line-width table or a depth-pass table).  Texts are Big5 bytes.
//
// Reading accepts lines of any length ending in LF or CRLF.  Writing merges
// the current settings into the existing file (comments, unknown sections and
// unknown keys stay), ends every line with CRLF like the files of existing
// installations, and replaces the file atomically, keeping the previous one
// as ".BAK".
//
// A second, simpler INI dialect (ini_get_string and companions) serves keys
// outside the table, in this file and in "TVIX-CH.ENV".
//
// Everything here runs on the user-interface thread: the tokenizer keeps its
// position between calls.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

// --- the file ------------------------------------------------------------

// The name of the environment file in the working folder.
inline constexpr const char* kEnvFileName = "MORVANE.ENV";
// Every line this module writes ends with this.
inline constexpr const char* kEnvEol = "\r\n";

// The real path of a settings file: a bare or relative name is looked up in
// the working folder, an absolute one as it stands, both ignoring letter case
// (so "Morvane.env" and "MORVANE.ENV" are one file).  When nothing matches,
// the path a new file gets.
std::string env_resolve_path(const char* name);
// The path of "MORVANE.ENV" in the working folder.
std::string env_file_path();

// --- tokenizer -------------------------------------------------------------

enum EnvTokenKind {
    ENV_TOK_NONE = 0,     // nothing left on the line
    ENV_TOK_WORD = 1,
    ENV_TOK_SECTION = 2,  // the text between "[" and "]"
    ENV_TOK_QUOTED = 3,   // the text between double quotes (may be empty)
    ENV_TOK_EQUALS = 4,   // "="
    ENV_TOK_COMMENT = 9,  // ";": out is empty; further calls return the words of the comment
};

// The next token of `line`, or of the line being read when `line` is null;
// its text goes to `out`.  A token ends at the end of the text or at a CR or
// LF; pass one line at a time.
// A Big5 character is never split.  Not reentrant.
int next_env_token(const char* line, std::string& out);

// --- the key table -----------------------------------------------------------

enum class EnvKind : unsigned char {
    Flag,      // int kept only when 0 or 1, else 0
    Int,       // leading decimal integer
    Long,      // the same, held in an int, written as a whole number
    Real,      // leading decimal number
    Text,      // std::string, written in double quotes
    Pair,      // two doubles: the value and the next token of the line
    Pass,      // one pass of a depth-pass table (var: the CPassTable)
    LineWeight, // the default width of the line-width table
    ArcLevel,   // the curve-to-arc tolerance, as a level 1..100
    UndoDepth,  // the depth of the undo ring, 0..99
    FontIndex,  // an entry index of a font catalogue
    Dropped,    // neither read nor written: the next write removes it
};

struct EnvKeyDef {
    const char* name;
    EnvKind kind;
    void* var;            // the bound setting; its type follows the kind
    double* var2;         // Pair: the second number (var holds the first)
    double def;           // default (x of a pair); unused for Text
    double def2;          // y of a pair
    const char* def_text; // default of a Text
    int prec;             // decimals a Real or a Pair is written with
    int bias;             // Int: the file holds the setting plus this
                          // (var null: the key is written as `def`)
    size_t limit;         // Text: longest value kept in bytes (0: no limit)
    bool read;            // false: the reader ignores the key
    bool write;           // false: the writer drops the key
    bool elsewhere;       // the setting belongs to another module, which resets it
    void (*fix)();        // the key's range rule, run after a read
    int sub;              // Pass: the 0-based pass; FontIndex: 0 current entry, 1 new-glyph entry
};

using EnvSectionReader = void (*)(int index, const char* value);
// Writes one key line; 0 written (or nothing to write for the key), -1 the
// stream failed, 1 the value cannot be stored in the file (a text holding a
// double quote or a line break): the old line, if any, is kept.
using EnvSectionWriter = int (*)(std::ostream& out, int index);

struct EnvSection {
    const char* name;
    const EnvKeyDef* keys;
    int key_count;
    EnvSectionReader reader;
    EnvSectionWriter writer;
};

inline constexpr int kEnvSectionCount = 12;
inline constexpr int kEnvMaxKeys = 37;
extern const EnvSection env_sections[kEnvSectionCount];

// Index of a section (exact name, letter case included), -1 when unknown.
int env_find_section(const char* name);
// Index of a key within a section, -1 when unknown.
int env_find_key(int section, const char* key);

void env_read_setting(int index, const char* value);
void env_read_draw(int index, const char* value);
void env_read_layout(int index, const char* value);
void env_read_plot(int index, const char* value);
void env_read_overcut(int index, const char* value);
void env_read_halfcut(int index, const char* value);
void env_read_print(int index, const char* value);
void env_read_dimension(int index, const char* value);
void env_read_font(int index, const char* value);
void env_read_cut(int index, const char* value);
void env_read_cutsetting(int index, const char* value);
void env_read_mvio(int index, const char* value);

int env_write_setting(std::ostream& out, int index);
int env_write_draw(std::ostream& out, int index);
int env_write_layout(std::ostream& out, int index);
int env_write_plot(std::ostream& out, int index);
int env_write_overcut(std::ostream& out, int index);
int env_write_halfcut(std::ostream& out, int index);
int env_write_print(std::ostream& out, int index);
int env_write_dimension(std::ostream& out, int index);
int env_write_font(std::ostream& out, int index);
int env_write_cut(std::ostream& out, int index);
int env_write_cutsetting(std::ostream& out, int index);
int env_write_mvio(std::ostream& out, int index);

// True when a text can be stored in the file and read back unchanged (no
// double quote, no line break, no NUL).  Dialogs use it to refuse a value.
bool env_text_storable(const std::string& text);

// Puts every setting of the table back to its default.
void reset_env_settings();

// --- reading and writing ----------------------------------------------------

// Reads the whole file into the settings.  1 read, 0 missing or unreadable
// (nothing changes).
int load_env_file(const char* path);
// Reads every line of an open file into the settings.
void parse_env_file(std::istream& in);
// The value of one key of a table section, copied into *out when out is not
// null.  1 found, 0 not found or no file.
int read_env_value(const char* path, const char* section, const char* key, std::string* out);
// Merges the current settings into the file.  0 success; -1 the file cannot
// be read or replaced (it stays as it was); or the error of merge_env_file.
int write_env_file(const char* path);
// Copies `old_file` (null: none) into `out`, replacing the key lines of the
// table by the current settings and adding missing keys and sections.
// 0, -4 when a line could not be written, -1 when a section writer failed.
int merge_env_file(std::istream* old_file, std::ostream& out);
// Write the keys of one section that are not written yet, then one empty
// line; `written` holds one flag per key index and is updated.  0 or -1.
int write_missing_env_keys(std::ostream& out, int section, bool* written);
int write_env_keys(std::ostream& out, int key_count, bool* written, EnvSectionWriter writer);

// --- the second INI dialect ---------------------------------------------------
// For keys outside the table.  A bare file name means the working folder
// (reading falls back to the program folder); the name is matched ignoring
// letter case.  Sections are matched ignoring case, keys exactly.

// The value of the key, or `def` when the file, section or key is missing.
std::string ini_get_string(const char* file, const char* section, const char* key, const char* def);
int ini_get_int(const char* file, const char* section, const char* key, int def);
// Write one key (a text is enclosed in double quotes unless it already is).
// 1 written; 0 when the file cannot be opened or replaced, or the value
// cannot be stored (a line break, or a double quote inside the text).
int ini_put_string(const char* file, const char* section, const char* key, const char* value);
int ini_put_int(const char* file, const char* section, const char* key, int value);

// --- the settings ---------------------------------------------------------------
// Defaults are in the key table of envfile.cpp.  Settings held by other
// modules are bound there: the line-width table (DefaultLWeight), the undo
// ring, the curve-to-arcs tolerance, the offset corner joins, the geometry's
// curve resolution, the font catalogues, the view mapping,
// dispatcher and work area, the tool and cut-path state of the toolpath
// (ToolNo, Feedrate, Z levels, program origin HomeX/HomeY/HomeZ, ...) and
// the two depth-pass tables.

// [Setting] (ElemEditMode is the dispatcher's idle_pick_on, DivideLen the
// geometry's cfg_divide_len)
extern int cfg_mouse_rm_button_swap;
extern std::string cfg_data_path;
extern int cfg_auto_save;
extern int import_file_type;
extern int cfg_zoom_fast_scale;
extern int cfg_window_maximize;
extern double cfg_scroll_ratio;
extern int cfg_m_button_osnap;

// [Draw] (UndoNo is the undo ring's depth, CurveFitLevel the curve-to-arcs
// tolerance curve_fit_tol, OffsetCornerAddArc the offset engine's
// oft_corner_arc, SnapSize the view's grid_step)
extern int cfg_draw_pnode_dir;
extern int cfg_blip_mode;
extern int cfg_large_cursor;
extern double cfg_grid_size;

// [Layout]: the text defaults; the six font keys are the current and
// new-glyph entries of the three font catalogues.
extern double text_height;
extern double text_xy_ratio;
extern double text_slant;
extern double char_spacing;
extern double line_spacing;
extern double eng_char_spacing;
extern double next_hline_dir;
extern double next_vline_dir;
extern int eng_adjust_height;
extern int add_boundary;
extern double boundary_offset;
extern int cfg_sentence_fix_space;

// [Plot]
extern int plot_model;  // 0..10; the file holds 1..11
extern int cur_port;
extern int cfg_plot_baudrate;
extern int cfg_plot_word_length;
extern int cfg_plot_parity;
extern int cfg_plot_stop_bits;
extern int cfg_plot_hand_shake;
extern int cfg_plot_speed;
extern int plot_unit;
extern double media_size;
extern double cfg_plot_height;
extern int plot_way;
extern int cfg_plot_sort;
extern int cfg_plot_quality;
extern int cfg_plot_end_pos;
extern double cfg_plot_paper_gap;
extern double cfg_plot_panel_overlay;
extern int cfg_plot_output_pen_force;
extern std::string cfg_plot_printer_name;

// [OverCut] and [HalfCut]
extern int cfg_over_cut_process;
extern double cfg_over_cut_len_tail;
extern double cfg_over_cut_len_head;
extern int cfg_not_close_over_cut_tail;
extern int cfg_not_close_over_cut_head;
extern int cfg_half_cut_process;
extern int cfg_normal_cut_pressure;
extern int cfg_half_cut_pressure;
extern double cfg_normal_cut_length;
extern double cfg_half_cut_length;
extern int cfg_half_cut_null;

// [Print], [Dimension], [Font]
extern double cfg_pen_width_in_print;
extern double cfg_dim_scale;
extern double cfg_dim_array_size;
extern double cfg_dim_text_size;
extern double cfg_dim_offset_orig;
extern double cfg_dim_offset_above;
extern double cfg_dim_base_height;
extern int cfg_dim_dig_of_len;
extern int cfg_dim_dig_of_ang;
extern std::string cfg_dim_ch_font;
extern std::string cfg_dim_eng_font;
extern std::string font_path_text;

// [Cut] (the cut-path state itself is declared in toolpath/cutpath.h)
extern double cfg_feedrate_finish;
extern double cfg_z_feedrate_finish;
extern int cfg_finish_speed;
extern int cfg_profile_dir;
extern int cfg_island_dir;
extern int cfg_cut_in_method;
extern double cfg_cut_in_len;
extern double cfg_over_cut_len;
extern int cfg_cut_end_speed_down;
extern int cfg_cut_end_speed_down_rate;
extern double cfg_cut_end_len;
// MaterialBase and MaterialWH are the view's work_area.
extern double cfg_material_margin;

// [CutSetting] (the depth-pass tables are declared in output/passtable.h)
extern int cfg_draw_clf_flag;
extern int cfg_clf_array_color;
extern int cfg_post_also_flag;
extern std::string cfg_post_also_save_to;
extern std::string cfg_post_default_ext;
extern int cfg_cnc_data_same_path;
extern std::string cfg_cnc_path;
extern double cfg_cut_grid_size[2];
extern double cfg_cut_snap_size[2];
extern double cfg_material_base_mm[2];
extern double cfg_material_wh_mm[2];
extern double cfg_material_base_in[2];
extern double cfg_material_wh_in[2];
extern int machine_table_cur;
extern int cfg_pos_mode;
extern int cfg_multi_eng_bound;
extern double cfg_pos_off_centre[2];

// [MvIo]
extern int cfg_io_model;
extern int cfg_io_port;
extern int cfg_io_baudrate;
extern int cfg_io_word_length;
extern int cfg_io_parity;
extern int cfg_io_stop_bits;
extern int cfg_io_hand_shake;
extern int cfg_io_eng_to;
extern int cfg_io_quality;
extern int cfg_io_end_pos;
extern std::string cfg_io_printer_name;

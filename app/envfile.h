// The environment file "MORVANE.ENV": the user settings that survive between
// runs, kept as an INI-like text in the working folder.
//
// Format: section lines "[name]", key lines "key=value", comments from ";".
// The file has 12 sections and 161 keys, each key bound to one setting (a
// global of the folder that owns it, or an object such as the undo ring, the
// line-width table or a depth-pass table).  Texts are Big5 bytes.
//
// Reading accepts lines of any length ending in LF or CRLF.  Writing merges
// the current settings into the existing file (comments, unknown sections and
// unknown keys stay), ends every line with CRLF like the files of existing
// installations, and replaces the file atomically, keeping the previous one
// as ".BAK".
//
// A second, simpler INI dialect (platform/inifile.h) serves keys outside the
// table, in this file and in "TVIX-CH.ENV".
//
// Everything here runs on the user-interface thread: the tokenizer keeps its
// position between calls.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <variant>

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
// Each key is bound to the setting it stores by a typed binding; the kind of
// binding says how the value is read and written.  The settings belong to
// the folders that use them (view/viewcfg.h, text/textcfg.h,
// toolpath/cutcfg.h and cutpath.h, output/outcfg.h and passtable.h,
// commands/dimcfg.h, app/appcfg.h, and a few objects of core/), which
// define them and put their defaults back.

class CPassTable;
class CLineWidthTable;
class FontCatalog;

struct EnvFlag {      // int kept only when 0 or 1, else 0
    int* var;
};
struct EnvInt {       // leading decimal integer; the file holds the setting plus bias
    int* var;
    int bias = 0;
};
struct EnvConst {     // no setting: written as this value, never read
    int value;
};
struct EnvReal {      // leading decimal number, written with prec decimals
    double* var;
    int prec = 6;
};
struct EnvText {      // written in double quotes; at most limit bytes kept (0: no limit)
    std::string* var;
    size_t limit = 0;
};
struct EnvPair {      // two numbers: the value and the next token of the line
    double* x;
    double* y;
    int prec = 6;
};
struct EnvPass {      // one pass (0-based) of a depth-pass table
    CPassTable* table;
    int pass;
};
struct EnvLineWeight {  // the default width of the line-width table
    CLineWidthTable* table;
    int prec = 4;
};
struct EnvArcLevel {  // the curve-to-arc tolerance, as a level 1..100
    double* tol;
};
struct EnvUndoDepth {};  // the depth of the undo ring, 0..99
struct EnvFontIndex {    // an entry of a font catalogue: 0 current, 1 new-glyph
    FontCatalog* cat;
    int which;
};
struct EnvDropped {};    // neither read nor written: the next write removes it

using EnvBinding = std::variant<EnvFlag, EnvInt, EnvConst, EnvReal, EnvText, EnvPair, EnvPass, EnvLineWeight,
                                EnvArcLevel, EnvUndoDepth, EnvFontIndex, EnvDropped>;

struct EnvKeyDef {
    const char* name;
    EnvBinding bind;
    bool read = true;       // false: the reader ignores the key
    bool write = true;      // false: the writer drops the key
    void (*fix)() = nullptr;  // the key's range rule, run after a read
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

// Puts every setting of the table back to its default (each owner resets
// its own).
void reset_env_settings();

// --- reading and writing ----------------------------------------------------

// Reads the whole file into the settings.  1 read, 0 missing or unreadable
// (nothing changes); a file of more than kDataFileMaxBytes is not read, with
// an error box saying so.
int load_env_file(const char* path);
// Reads every line of an open file into the settings.
void parse_env_file(std::istream& in);
// The value of one key of a table section, copied into *out when out is not
// null.  1 found, 0 not found or no file (or a file too large to read).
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

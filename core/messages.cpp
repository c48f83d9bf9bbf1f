// Messages to the operator, prompts, command titles, string access, folders
// and paths.  Texts are Big5 bytes; the Qt layer converts them for display.
#include "core/messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>

#include "core/entity.h"
#include "core/even_scale.h"
#include "core/layer.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/reset.h"
#include "platform/strtab.h"

namespace fs = std::filesystem;

char cmd_name[64];
char prompt_text[260];
// Null after a reset; the set_select_prompt functions point it at g_select_prompt_buf, so a later
// call also changes the text behind a pointer taken earlier.
char* select_prompt;
int cur_cmd;
const char* option_text;
char program_dir[260];
char data_dir[260];
char work_dir[260];
// Negative means no value is shown. Kinds 1 to 19 show cur_value_double and the other kinds
// cur_value_int (see cur_value_text).
int cur_value_kind = -1;
char cur_value_name[16];
double cur_value_double;
int cur_value_int;
bool main_window_exists;

namespace {

char g_select_prompt_buf[256];
// Separate buffers let one load_str result and one load_str_tmp result be used together; a second
// call to the same function overwrites its first result.
char g_load_str_buf[256];
char g_load_str_tmp_buf[256];
char g_option_buf[256];

MenuTextLookup g_menu_lookup;
MenuResourceLookup g_menu_resource_lookup;
PromptSink g_prompt_sink;

// Copies at most size-1 bytes and a NUL; never cuts a two-byte character.
void copy_cut(char* dst, const char* src, int size) {
    if (!dst || size <= 0) return;
    int n = 0;
    if (src) {
        while (src[n] && n < size - 1) {
            unsigned char c = static_cast<unsigned char>(src[n]);
            if (big5_lead(c) && src[n + 1]) {
                // A pair goes in whole or not at all. With size 4 and n at 2, a pair would need 4
                // bytes before the NUL where 3 are available, so the text ends at 2 bytes.
                if (n + 2 > size - 1) break;
                n += 2;
            } else {
                ++n;
            }
        }
        // memmove, since src may lie inside dst. A null src skips this and leaves dst empty.
        std::memmove(dst, src, static_cast<size_t>(n));
    }
    dst[n] = '\0';
}

const std::string& big5_str(int id) {
    // Converted once a text; a newly loaded string set converts again in
    // place, so a reference handed out earlier stays a valid string.
    struct Kept {
        unsigned generation;
        std::string text;
    };
    static std::unordered_map<int, Kept> cache;
    const unsigned gen = str_table_generation();
    auto it = cache.find(id);
    if (it != cache.end() && it->second.generation == gen) return it->second.text;
    const char* u = str_utf8(id);
    Kept& k = cache[id];
    k.generation = gen;
    k.text = u ? utf8_to_big5(u) : std::string();
    return k.text;
}

// The folders, main_window_exists and the installed lookups and sink are left as they are, so they
// survive a reset.
void reset_messages() {
    cmd_name[0] = '\0';
    prompt_text[0] = '\0';
    select_prompt = nullptr;
    cur_cmd = 0;
    option_text = nullptr;
    cur_value_kind = -1;
    cur_value_name[0] = '\0';
    cur_value_double = 0;
    cur_value_int = 0;
}
// Initialising this constant is what registers the reset; nothing else here calls reset_messages.
const bool registered_ = register_reset(&reset_messages);

void show_prompt_text() { set_prompt(prompt_text); }

// "%s %s:" style prompts: the command title, a blank, the text and the tail.
void build_prompt(const char* text, const char* tail) {
    // With cmd_name "LINE", text "Length" and tail " <5>:" this gives "LINE Length <5>:". The
    // result has to be in prompt_text, because reprompt_beep shows it again from there.
    std::snprintf(prompt_text, sizeof prompt_text, "%s %s%s", cmd_name, text ? text : "", tail);
    show_prompt_text();
}

bool is_blank_at(const unsigned char* s) {
    // The two-byte blank is Big5's full-width space. Looking at s[1] stays within the string, as
    // s[0] is not its NUL by then.
    return s[0] == ' ' || s[0] == '\t' || (s[0] == 0xA1 && s[1] == 0x40);
}
int blank_len(const unsigned char* s) { return (s[0] == 0xA1 && s[1] == 0x40) ? 2 : 1; }
bool is_end(unsigned char c) { return c == 0 || c == '\r' || c == '\n'; }
// A high byte just before the NUL counts as one byte, so a scan cannot step over the end of the
// string.
int char_len(const unsigned char* s) { return (s[0] >= 0xA1 && s[1] != 0) ? 2 : 1; }

}  // namespace

// --- message boxes -------------------------------------------------------

void beep_error() { platform_beep(440, 150); }

void error_box(const char* text) {
    beep_error();
    MsgBoxRequest r;
    r.title = big5_str(2001);
    r.text = text ? text : "";
    r.icon = MB_ICON_ERROR;
    show_msg_box(r);
}

int msg_box_beep(const char* title, const char* text) {
    MsgBoxRequest r;
    r.text = text ? text : "";
    r.icon = MB_ICON_ERROR;
    r.modal_task = true;
    if (main_window_exists) {
        beep_error();
        r.title = title ? title : "";
    }
    return show_msg_box(r);
}

int info_box(const char* title, const char* text) {
    MsgBoxRequest r;
    r.text = text ? text : "";
    r.icon = MB_ICON_INFO;
    r.modal_task = true;
    if (main_window_exists) r.title = title ? title : "";
    return show_msg_box(r);
}

// Two big5_str texts can be used in one call because each id has its own cached string; two
// load_str results would share one buffer.
void error_id(int id) { msg_box_beep(big5_str(2001).c_str(), big5_str(id).c_str()); }

void warn_id(int id) { msg_box_beep(big5_str(2002).c_str(), big5_str(id).c_str()); }

void warn_text(const char* text) { msg_box_beep(big5_str(2002).c_str(), text); }

void file_error(int id, const char* name) {
    std::string text = load_str(id);
    if (name) text += " \"" + path_text(name) + "\"";
    msg_box_beep(big5_str(2001).c_str(), text.c_str());
}

void file_too_large_error(const char* name, unsigned long long max_bytes) {
    constexpr int kStrFileTooLarge = 2968;
    char text[200];
    std::snprintf(text, sizeof text, load_str(kStrFileTooLarge), static_cast<int>(max_bytes >> 20));
    std::string shown = text;
    if (name) shown += " \"" + path_text(name) + "\"";
    msg_box_beep(big5_str(2001).c_str(), shown.c_str());
}

void out_of_memory_box() {
    beep_error();
    MsgBoxRequest r;
    r.title = big5_str(2001);
    r.text = big5_str(2003);
    r.icon = MB_ICON_ERROR;
    r.modal_task = true;
    show_msg_box(r);
}

void out_of_memory() { out_of_memory_box(); }

void reprompt_beep() {
    beep_error();
    // Passing prompt_text itself skips the copy in set_prompt and sends the stored prompt to the
    // sink again, as a new prompt and not as an addition.
    set_prompt(prompt_text);
}

void status_msg_beep(const char* text) {
    // The message goes to the sink alone and is not added to prompt_text, so reprompt_beep later
    // shows the prompt without it.
    append_prompt(text);
    beep_error();
}

void status_msg_id_beep(int id) { status_msg_beep(load_str(id)); }

// --- prompts -------------------------------------------------------------

void set_menu_text_lookup(MenuTextLookup fn) { g_menu_lookup = fn; }
void set_prompt_sink(PromptSink fn) { g_prompt_sink = fn; }

void set_prompt(const char* text) {
    if (text != prompt_text) copy_cut(prompt_text, text, sizeof prompt_text);
    if (g_prompt_sink) g_prompt_sink(prompt_text, false);
}

void append_prompt(const char* text) {
    if (g_prompt_sink) g_prompt_sink(text ? text : "", true);
}

// Keeps the first word of a menu text and, if it belongs to the title, the second. "Line(&L)
// Ctrl+L" gives "Line", as the word ends at the bracket; "Trim &Edge" gives "Trim Edge". out needs
// room for 40 bytes.
void command_title_text(const char* menu_text, char* out) {
    out[0] = '\0';
    if (!menu_text) return;
    // At most 39 bytes of the menu text.
    char buf[40];
    copy_cut(buf, menu_text, sizeof buf);
    // Trailing '>' and blanks removed, then the first '&'.
    size_t len = std::strlen(buf);
    while (len > 0 && (buf[len - 1] == '>' || buf[len - 1] == ' ' || buf[len - 1] == '\t')) buf[--len] = '\0';
    // '&' is below the range of Big5 trail bytes, so this search cannot hit half of a character.
    // The length moved includes the NUL.
    if (char* amp = std::strchr(buf, '&')) std::memmove(amp, amp + 1, std::strlen(amp + 1) + 1);

    const unsigned char* s = reinterpret_cast<const unsigned char*>(buf);
    while (!is_end(*s) && is_blank_at(s)) s += blank_len(s);
    // Handles a doubled "&&", of which one is still left after the removal above.
    if (*s == '&') ++s;
    const unsigned char* start = s;
    const unsigned char* p = s;
    while (!is_end(*p) && !is_blank_at(p) && *p != '(' && *p != ')') p += char_len(p);
    const unsigned char* end = p;
    const unsigned char* q = p;
    while (!is_end(*q) && is_blank_at(q)) q += blank_len(q);
    bool stop = is_end(*q) || *q == '(' || *q == '0' || strncasecmp(reinterpret_cast<const char*>(q), "ctrl", 4) == 0;
    if (!stop) {
        while (!is_end(*q) && !is_blank_at(q)) q += char_len(q);
        end = q;
    }
    size_t n = static_cast<size_t>(end - start);
    std::memcpy(out, start, n);
    out[n] = '\0';
}

void command_title(int id, char* out) {
    // Emptied first, so an id of 0, a missing lookup or an unknown id leaves an empty title.
    out[0] = '\0';
    if (id == 0 || !g_menu_lookup) return;
    std::string text;
    if (!g_menu_lookup(id, text)) return;
    command_title_text(text.c_str(), out);
}

void set_cmd_name() { command_title(cur_cmd, cmd_name); }
void cur_cmd_title(char* out) { command_title(cur_cmd, out); }

void prompt(const char* text) { build_prompt(text, ":"); }
void prompt(int id) { prompt(load_str(id)); }

void prompt_fmt(const char* fmt, int arg) {
    char buf[260];
    std::snprintf(buf, sizeof buf, fmt ? fmt : "", arg);
    prompt(buf);
}
void prompt_fmt(int id, int arg) { prompt_fmt(big5_str(id).c_str(), arg); }

void prompt_int_default(const char* text, int def) {
    char tail[40];
    std::snprintf(tail, sizeof tail, " <%d>:", def);
    build_prompt(text, tail);
}
void prompt_int_default(int id, int def) { prompt_int_default(big5_str(id).c_str(), def); }

void prompt_num_default(const char* text, double def) {
    char num[64], tail[80];
    format_real(num, sizeof num, 3, def);
    std::snprintf(tail, sizeof tail, " <%s>:", num);
    build_prompt(text, tail);
}
void prompt_num_default(int id, double def) { prompt_num_default(big5_str(id).c_str(), def); }

void prompt_pt_default(const char* text, double x, double y) {
    char nx[64], ny[64], tail[140];
    format_real(nx, sizeof nx, 3, x);
    format_real(ny, sizeof ny, 3, y);
    std::snprintf(tail, sizeof tail, " <%s,%s>:", nx, ny);
    build_prompt(text, tail);
}
void prompt_pt_default(int id, double x, double y) { prompt_pt_default(big5_str(id).c_str(), x, y); }

void prompt_str_default(const char* text, const char* def) {
    std::string tail = " <" + std::string(def ? def : "") + ">:";
    build_prompt(text, tail.c_str());
}
void prompt_str_default(int id, const char* def) { prompt_str_default(big5_str(id).c_str(), def); }

void set_select_prompt(int id) { set_select_prompt_text(load_str(id)); }

void set_select_prompt_text(const char* text) {
    copy_cut(g_select_prompt_buf, text, sizeof g_select_prompt_buf);
    select_prompt = g_select_prompt_buf;
}

void set_select_prompt_fmt(int fmt_id, int v) {
    format_str_id(g_select_prompt_buf, sizeof g_select_prompt_buf, fmt_id, v);
    select_prompt = g_select_prompt_buf;
}

void set_select_prompt_fmt4(int fmt_id, double v, int decimals) {
    format_real_id(g_select_prompt_buf, sizeof g_select_prompt_buf, fmt_id, v, decimals);
    select_prompt = g_select_prompt_buf;
}

// --- string access ---------------------------------------------------------

const char* load_str(int id) { return load_str_n(g_load_str_buf, id, sizeof g_load_str_buf); }

char* load_str_into(char* dst, size_t size, int id) { return load_str_n(dst, id, static_cast<int>(size)); }

char* load_str_n(char* dst, int id, int size) {
    if (!dst) return dst;
    copy_cut(dst, big5_str(id).c_str(), size);
    return dst;
}

const char* load_str_tmp(int id) { return load_str_n(g_load_str_tmp_buf, id, sizeof g_load_str_tmp_buf); }

const char* load_option_str(int id) {
    load_str_n(g_option_buf, id, sizeof g_option_buf);
    option_text = g_option_buf;
    return g_option_buf;
}

// The formats of the string table take only the given kinds of argument;
// anything else in a format is printed as it stands.
char* format_str_id(char* dst, size_t size, int fmt_id, int v) {
    std::snprintf(dst, size, big5_str(fmt_id).c_str(), v);
    return dst;
}

char* format_str_id2(char* dst, size_t size, int fmt_id, int v1, int v2) {
    std::snprintf(dst, size, big5_str(fmt_id).c_str(), v1, v2);
    return dst;
}

char* format_str_id4(char* dst, size_t size, int fmt_id, int v1, int v2, int v3, int v4) {
    std::snprintf(dst, size, big5_str(fmt_id).c_str(), v1, v2, v3, v4);
    return dst;
}

char* format_real_id(char* dst, size_t size, int fmt_id, double v, int decimals) {
    char num[64];
    // The number is turned into text first, so the string of fmt_id has to hold a %s, where those
    // of the integer versions hold integer conversions.
    format_real(num, sizeof num, decimals, v);
    std::snprintf(dst, size, big5_str(fmt_id).c_str(), num);
    return dst;
}

// --- folders and paths -----------------------------------------------------

char* build_path(char* dst, const char* folder, const char* name, const char* ext) {
    // Folder "/mv", name "plot" and ext ".cfg" give "/mv/plot.cfg". The dot belongs to ext, an
    // empty folder adds no slash, and dst must hold 260 bytes.
    std::string s = folder ? to_native_separators(folder) : std::string();
    if (!s.empty() && s.back() != '/') s += '/';
    if (name) s += to_native_separators(name);
    if (ext) s += ext;
    copy_cut(dst, s.c_str(), 260);
    return dst;
}

char* path_in_dir(char* out, const char* folder, const char* path) {
    if (!path) {
        out[0] = '\0';
        return out;
    }
    std::string p = to_native_separators(path);
    size_t slash = p.find_last_of('/');
    // Folders in path are dropped: "sub/a.ini" with folder "/mv" becomes "/mv/a.ini".
    std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
    return build_path(out, folder, file.c_str(), nullptr);
}

char* program_path(char* out, const char* file) { return path_in_dir(out, program_dir, file); }
char* program_path2(char* out, const char* name, const char* ext) { return build_path(out, program_dir, name, ext); }
char* data_path(char* out, const char* file) { return path_in_dir(out, data_dir, file); }
char* data_path2(char* out, const char* name, const char* ext) { return build_path(out, data_dir, name, ext); }
char* work_path(char* out, const char* file) { return path_in_dir(out, work_dir, file); }
char* work_path2(char* out, const char* name, const char* ext) { return build_path(out, work_dir, name, ext); }

// A new temporary file of our own: created exclusively with owner-only
// permissions, so no other user can place a link under the name first.
char* work_full_path(char* out, const char* prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = (tmp && *tmp && fs::is_directory(tmp)) ? tmp : work_dir;
    char tmpl[260];
    // mkstemp needs the six X at the very end of the name, which is why they go in as the
    // extension.
    build_path(tmpl, folder.c_str(), prefix ? prefix : "mv", "XXXXXX");
    int fd = mkstemp(tmpl);
    if (fd >= 0) {
        ::close(fd);
        // The file stays on disk, empty and closed; from here the caller owns it and has to delete
        // it.
        copy_cut(out, tmpl, 260);
        return out;
    }
    // On this path no file has been created: the caller gets a plain name in work_dir, or an empty
    // string for a null prefix.
    return path_in_dir(out, work_dir, prefix);
}

char* replace_ext(char* path, const char* ext) { return copy_replace_ext(path, path, ext); }

char* copy_replace_ext(char* dst, const char* src, const char* ext) {
    // Working on a copy lets dst and src be the same buffer, as replace_ext passes them.
    std::string p = src ? src : "";
    size_t slash = p.find_last_of("/\\");
    size_t dot = p.find_last_of('.');
    // Only a dot after the last slash starts an extension: "/a.b/c" with "BAK" becomes
    // "/a.b/c.BAK", not "/a.BAK".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
    if (ext && *ext) {
        if (*ext != '.') p += '.';
        p += ext;
    }
    copy_cut(dst, p.c_str(), 260);
    return dst;
}

// The previous file is kept under the new extension.  The file itself stays
// in place (its contents are copied), so a save that fails afterwards never
// leaves the operator without the file.
int backup_file_ext(const char* path, const char* ext) {
    if (!path) return 0;
    char b[260];
    copy_replace_ext(b, path, ext);
    std::error_code ec;
    if (!fs::exists(path, ec)) return 0;
    // A folder (or anything else that is not a file) in its place is no
    // file to keep.  The copy goes a block at a time, whatever the size.
    if (!is_regular_file_path(path)) return 0;
    return copy_file_atomic(path, b) ? 1 : 0;
}

int backup_file(const char* path) { return backup_file_ext(path, ".BAK"); }

int open_write_file(const char* path) {
    // An existing file is emptied as soon as it is opened and keeps its permissions; 0600 applies
    // to a new one. The caller closes the descriptor.
    int fd = path ? ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    if (fd < 0) {
        file_error(2021, path);
        return -1;
    }
    return fd;
}

int change_dir(const char* folder) {
    if (!folder || !*folder) return 0;
    return ::chdir(to_native_separators(folder).c_str()) == 0 ? 1 : 0;
}

int chdir_program() { return change_dir(program_dir); }

int dir_exists(const char* folder) {
    if (!folder || !*folder) return 0;
    std::error_code ec;
    return fs::is_directory(to_native_separators(folder), ec) ? 1 : 0;
}

// --- small services ----------------------------------------------------------

void ortho_constrain(double bx, double by, double* x, double* y) {
    // The larger distance from the base point wins, and a tie goes to the vertical: from (0,0),
    // (3,5) becomes (0,5) and (5,3) becomes (5,0).
    if (std::fabs(by - *y) >= std::fabs(bx - *x))
        *x = bx;
    else
        *y = by;
}

void cur_value_text(char* out, size_t size) {
    if (!out || size == 0) return;
    if (cur_value_kind < 0) {
        out[0] = '\0';
        return;
    }
    // At least one byte stays free after the name, so the value's NUL has room.
    const size_t n = std::min(std::strlen(cur_value_name), size - 1);
    std::memcpy(out, cur_value_name, n);
    out[n] = '\0';
    if (cur_value_kind >= 1 && cur_value_kind <= 19) {
        // The last digit of the kind is the number of decimals: kinds 2 and 12 both give two.
        format_real(out + n, size - n, cur_value_kind % 10, cur_value_double);
    } else {
        std::snprintf(out + n, size - n, "%d", cur_value_int);
    }
}

// Values out of range are replaced, not clamped: 0 and 150 both become 15.
int check_pct_default15(int v) { return (v >= 1 && v <= 100) ? v : 15; }

int free_ehead_nodes(EHEAD* h) {
    if (!h) return 1;
    ENODE* e = h->first;
    for (int i = 0; i < h->no && e; ++i) {
        // next must be read before the node is freed. The walk ends after h->no nodes or at a null
        // link, whichever comes first.
        ENODE* next = e->next;
        zfree(e);
        e = next;
    }
    ehead_init(h);
    return 0;
}

int has_fill(const ENODE* e) {
    if (!e) return 0;
    switch (e->type) {
    case ET_CIRCLE: return as_circle(e)->fill != -1;
    // A fill index on an open polyline does not count here, though get_fill_index still reports
    // it.
    case ET_PLINE: return (e->flags & EF_CLOSED) && as_pline(e)->fill != -1;
    case ET_INSERT: return as_insert(e)->fill != -1;
    default: return 0;
    }
}

int list_has_selected_fill(const EHEAD* h) {
    if (!h) return 0;
    const ENODE* e = h->first;
    for (int i = 0; i < h->no && e; ++i, e = e->next) {
        if ((e->flags & EF_SEL_MASK) != 1) continue;
        if (layer_table.GetState(e->layer) == 0 || layer_table.IsSys(e->layer) == 1) continue;
        if (has_fill(e)) return 1;
    }
    return 0;
}

int set_fill_index(ENODE* e, int v) {
    // -5 reports a null entity or a type without a fill. The field holds 16 bits while v is
    // returned as given, so v must fit int16_t.
    if (!e) return -5;
    switch (e->type) {
    case ET_CIRCLE: as_circle(e)->fill = static_cast<int16_t>(v); return v;
    case ET_PLINE: as_pline(e)->fill = static_cast<int16_t>(v); return v;
    case ET_INSERT: as_insert(e)->fill = static_cast<int16_t>(v); return v;
    default: return -5;
    }
}

// Returns 1 for a type that has a fill field, even when the field is -1 for no fill. In other
// cases *out is -1 and the result 0. out must not be null.
int get_fill_index(const ENODE* e, int* out) {
    if (e) {
        switch (e->type) {
        case ET_CIRCLE: *out = as_circle(e)->fill; return 1;
        case ET_PLINE: *out = as_pline(e)->fill; return 1;
        case ET_INSERT: *out = as_insert(e)->fill; return 1;
        default: break;
        }
    }
    *out = -1;
    return 0;
}

// Recomputes EF_DISTORTED from the slant and the scales, setting or clearing it, so call it after
// changing one of them.
void insert_check_shape(INSERT* ins) {
    if (!ins) return;
    if (std::fabs(ins->slant) > 1e-8 || scales_uneven(ins->xscale, ins->yscale))
        ins->flags |= EF_DISTORTED;
    else
        ins->flags &= ~static_cast<uint32_t>(EF_DISTORTED);
}

void insert_norm_angle(INSERT* ins) {
    if (!ins) return;
    float a = ins->angle;
    // Bounds the loops below, which move by one turn a step: under 1e5 they take fewer than 16000
    // steps. Larger angles become 0.
    if (a >= 1e5f || a <= -1e5f) {
        ins->angle = 0.0f;
        return;
    }
    while (a < 0.0f) a += 6.2831855f;
    while (static_cast<double>(a) >= 6.283185307179586) a -= 6.2831855f;
    // The float turn is slightly above 2π, so the order of the loops matters: -1e-9 is raised to
    // 6.2831855 by the first and brought to 0 by the second.
    ins->angle = a;
}

// Reads one line without its end. What does not fit is left for the next call: with size 4, "abc"
// and its newline give "abc", then "".
char* fget_line(char* buf, int size, FILE* f) {
    if (!buf || size <= 0 || !f) return nullptr;
    int n = 0;
    bool any = false;
    while (n < size - 1) {
        int c = std::fgetc(f);
        if (c == EOF || c == 0) break;
        // Tells an empty line, returned as "", from the end of the file, which gives null.
        any = true;
        if (c == '\n') break;
        if (c == '\r') {
            int d = std::fgetc(f);
            // CR LF counts as one line end; another byte after a lone CR belongs to the next line
            // and goes back.
            if (d != '\n' && d != EOF) std::ungetc(d, f);
            break;
        }
        if (c > 160) {
            if (n + 2 > size - 1) {
                // The pair would not fit, so its lead byte goes back and the next call reads the
                // character whole.
                std::ungetc(c, f);
                break;
            }
            int d = std::fgetc(f);
            buf[n++] = static_cast<char>(c);
            if (d == EOF) break;
            buf[n++] = static_cast<char>(d);
            continue;
        }
        buf[n++] = static_cast<char>(c);
    }
    buf[n] = '\0';
    if (!any) return nullptr;
    return buf;
}

void set_menu_resource_lookup(MenuResourceLookup fn) { g_menu_resource_lookup = fn; }

MenuResourceLookup menu_resource_lookup() { return g_menu_resource_lookup; }

void set_cmd_name_menu(int menu_id, int item, int selector) {
    if (menu_id == 0) {
        command_title(item, cmd_name);
        return;
    }
    std::string head;
    std::vector<MenuItemText> items;
    if (!g_menu_resource_lookup || !g_menu_resource_lookup(menu_id, head, items)) {
        std::strcpy(cmd_name, "???");
        return;
    }
    // A negative position, or an id below 1, stands for the menu itself, so head becomes the
    // title.
    if ((selector == 1024 && item < 0) || (selector == 0 && item < 1)) {
        copy_cut(cmd_name, head.c_str(), sizeof cmd_name);
        return;
    }
    const MenuItemText* found = nullptr;
    // 1024 takes item as a position counted from 0; other selectors take it as an id, and when ids
    // repeat the last entry wins.
    if (selector == 1024) {
        if (item >= 0 && item < static_cast<int>(items.size())) found = &items[static_cast<size_t>(item)];
    } else {
        for (const auto& it : items)
            if (it.id == item) found = &it;
    }
    if (!found) {
        std::strcpy(cmd_name, "???");
        return;
    }
    std::string t = head + "(" + found->text + ")";
    copy_cut(cmd_name, t.c_str(), sizeof cmd_name);
}

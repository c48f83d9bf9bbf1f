/*
 * Reads the post table into the one shared hpgl_table. The file is taken whole into memory, split
 * into lines and checked for its header; after that, numbered lines go to read_key and the lines
 * of a "(0)" block to tool_redefine. Values are forgiving: bad numbers fall back or are clamped,
 * and only an unreadable file, an oversized one or a missing header is refused, with the reason
 * kept for hpgl_table_error. Every load overwrites the same table, so a reference into it shows
 * the new values after the next load.
 */
#include "plugins/qesta/hpgltable.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/encoding.h"
#include "plugins/kovrin/posttable.h"  // get_section_number: the line scanner of both posts

HpglTable hpgl_table;

namespace {

// A table is a few kilobytes; anything far larger is no post table.
constexpr size_t kMaxTableBytes = 16u * 1024 * 1024;
// The header line is read as a 256-byte line buffer reads it.
constexpr size_t kHeaderLine = 255;
// Tool numbers a renumbering line may name.
constexpr long kMaxTool = 100000;

std::string g_error;

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Splits at '\n'; a newline at the very end adds no empty line.
std::vector<std::string> split_lines(const std::string& bytes) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t e = bytes.find('\n', i);
        if (e == std::string::npos) e = bytes.size();
        std::string line = bytes.substr(i, e - i);
        // The lines are later walked as C strings, so anything behind a zero byte is dropped here,
        // before the trailing '\r' are removed.
        const size_t nul = line.find('\0');
        if (nul != std::string::npos) line.resize(nul);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        i = e + 1;
    }
    return out;
}

// The word of an unquoted value, lower case.
std::string word_of(const char* v) {
    while (is_space(*v)) ++v;
    std::string w;
    // The word ends at a blank or a comma, so "40,20" yields "40"; an empty value yields an empty
    // word, which the number readers turn into 0.
    for (; *v && !is_space(*v) && *v != '\r' && *v != '\n' && *v != ','; ++v)
        w += static_cast<char>(std::tolower(static_cast<unsigned char>(*v)));
    return w;
}

long word_long(const char* v) { return std::strtol(word_of(v).c_str(), nullptr, 10); }
double word_double(const char* v) {
    const double d = std::strtod(word_of(v).c_str(), nullptr);
    // strtod also accepts "inf" and "nan"; these would spoil every coordinate computed from them,
    // so they count as 0.
    return std::isfinite(d) ? d : 0.0;
}
int switch01(const char* v) { return word_long(v) == 1 ? 1 : 0; }
int switch012(const char* v) {
    const long n = word_long(v);
    return n == 1 || n == 2 ? static_cast<int>(n) : 0;
}
// Clamped to 0-3: "-1" gives 0 and "7" gives 3.
int decimals(const char* v) {
    const long n = word_long(v);
    return n < 0 ? 0 : n > 3 ? 3 : static_cast<int>(n);
}
double units(const char* v) {
    const double d = word_double(v);
    // Zero or nearly zero units would flatten the axis, so 40 is used instead. That also covers a
    // key without a value. Negative units such as -40 pass unchanged.
    return std::fabs(d) <= 0.1 ? 40.0 : d;
}

// This list has to match HpglTableStrings::slot: a key named only there would never be read as a
// string, and one named only here would find no place.
bool is_string_key(int n) {
    return (n >= 1 && n <= 3) || (n >= 10 && n <= 15) || n == 17 || n == 20 || n == 21 || (n >= 300 && n <= 308) ||
           n == 1301;
}

// "tool_redefine=FROM[-TO],NUMBER": false when a number is 0 or less (the
// reading of the file ends there).
bool tool_redefine(const char* line, HpglTable& t) {
    const char* w = std::strstr(line, "tool_redefine");
    if (!w) return true;
    const char* p = w + std::strlen("tool_redefine");
    // Steps over the one character behind the word, normally '='. The test keeps the pointer from
    // passing the end of the line.
    if (*p) ++p;
    char* e = nullptr;
    const long from = std::strtol(p, &e, 10);
    // Without "-TO" the range is the single tool: "tool_redefine=3-5,12" maps 3, 4 and 5 to 12,
    // "tool_redefine=3,12" only 3.
    long to = from;
    p = e;
    while (is_space(*p)) ++p;
    if (*p == '-') {
        to = std::strtol(p + 1, &e, 10);
        p = e;
    }
    while (is_space(*p)) ++p;
    if (*p == ',') ++p;
    const long number = std::strtol(p, &e, 10);
    if (from <= 0 || to <= 0 || number <= 0) return false;
    // Tool numbers beyond any machine's are passed over, not allocated.
    if (from > kMaxTool || to > kMaxTool) return true;
    // A range written backwards runs zero times and changes nothing. When ranges overlap, the
    // later line wins. Slots added by growing hold 0, which MapTool takes as "not renumbered".
    for (long tool = from; tool <= to; ++tool) {
        if (t.tool_map.size() <= static_cast<size_t>(tool)) t.tool_map.resize(static_cast<size_t>(tool) + 1, 0);
        t.tool_map[static_cast<size_t>(tool)] = static_cast<int>(number);
    }
    return true;
}

void read_key(int n, const char* value, bool* y_given, HpglTable& t) {
    if (is_string_key(n)) {
        std::string s;
        // An unquoted or empty value leaves the string as it was, so an empty repeat of a key does
        // not erase an earlier value.
        if (hpgl_quoted_value(value, &s) && !s.empty())
            if (std::string* place = t.strings.at(n)) *place = s;
        return;
    }
    switch (n) {
    case 100:
        t.ux = units(value);
        // Y follows X until key 102 has given it a value of its own; the flag makes the result the
        // same whichever of the two lines comes first.
        if (!*y_given) t.uy = t.ux;
        break;
    case 101: t.uz = units(value); break;
    case 102:
        t.uy = units(value);
        *y_given = true;
        break;
    case 200: t.relative = switch01(value); break;
    case 201: t.mirror = switch01(value); break;
    case 202: t.native_arcs = switch01(value); break;
    case 203: t.fit_arcs = switch01(value); break;
    case 204: t.chord_angle = switch01(value); break;
    case 403: t.speed_decimals = decimals(value); break;
    case 404: t.extra_when = switch012(value); break;
    case 405: t.spindle_decimals = decimals(value); break;
    case 406: t.speeds_after_rapid = switch01(value); break;
    case 500: t.switched = switch01(value); break;
    case 501: t.unsigned_z = switch01(value); break;
    case 502: t.origin_xy_only = switch01(value); break;
    case 520: t.rapid_speed = word_double(value); break;
    case 600: t.arc_limit = word_long(value); break;
    case 700: {
        const char* p = value;
        char* e = nullptr;
        while (is_space(*p) || *p == ',') ++p;
        const double x = std::strtod(p, &e);
        // strtod leaves e at p when it finds no number. The offsets are stored as a pair or not at
        // all, so a line with only one number changes neither.
        if (e == p) break;
        p = e;
        while (is_space(*p) || *p == ',') ++p;
        const double y = std::strtod(p, &e);
        if (e == p || !std::isfinite(x) || !std::isfinite(y)) break;
        t.off_x = x;
        t.off_y = y;
        break;
    }
    default: break;  // read, no use
    }
}

}  // namespace

bool hpgl_quoted_value(const char* value, std::string* out) {
    const char* p = value;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ',') ++p;
    if (*p != '"') return false;
    ++p;
    std::string s;
    // Without a closing quote the text runs to the end of the string. A zero byte can only get
    // into the result through an escape, which is why s is a std::string and not a C string.
    while (*p && *p != '"') {
        if (*p != '\\') {
            s += *p++;
            continue;
        }
        ++p;
        if (*p >= '0' && *p <= '7') {
            int code = 0;
            // At most three octal digits: "\033" gives byte 27, and "\0331" gives byte 27 followed
            // by '1'. The mask keeps the low eight bits, so "\777" (511) becomes 255.
            for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; ++i) code = code * 8 + (*p++ - '0');
            s += static_cast<char>(code & 0xFF);
        } else if (*p == 'x' || *p == 'X') {
            ++p;
            int code = 0;
            // At most two digits: "\x1B" gives 27. An x with no hexadecimal digit behind it adds a
            // zero byte.
            for (int i = 0; i < 2 && std::isxdigit(static_cast<unsigned char>(*p)); ++i, ++p)
                code = code * 16 + (std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10));
            s += static_cast<char>(code);
        } else if (*p) {
            // There are no letter escapes: "\n" adds the letter n. A backslash at the very end
            // adds nothing.
            s += *p++;
        }
    }
    *out = s;
    return true;
}

int HpglTable::SpeedLayout() const {
    const std::string& feed = Text(HK_FEED);
    // Identical, non-empty feed and plunge strings mean one combined command; switched then picks
    // layout 1 or 2. In any other case switched has no effect here.
    return !feed.empty() && feed == Text(HK_PLUNGE) ? switched + 1 : 0;
}

int HpglTable::MapTool(int tool) const {
    // Numbers outside the map, or in a gap holding 0, are written unchanged.
    if (tool > 0 && static_cast<size_t>(tool) < tool_map.size() && tool_map[static_cast<size_t>(tool)] > 0)
        return tool_map[static_cast<size_t>(tool)];
    return tool;
}

void HpglTable::Clear() {
    // The units are saved around the reset because they outlive a read: a table without keys
    // 100-102 goes on with the units in force before.
    const double x = ux, y = uy, z = uz;
    *this = HpglTable{};
    ux = x;
    uy = y;
    uz = z;
}

void free_hpgl_post_table() { hpgl_table.strings.clear(); }

const std::string& hpgl_table_error() { return g_error; }

int load_hpgl_post_table_bytes(const std::string& bytes) {
    HpglTable& t = hpgl_table;
    t.Clear();
    g_error.clear();
    const std::vector<std::string> lines = split_lines(bytes);
    // Only the first line is searched, and of it only the first 255 bytes. The table has already
    // been cleared by then, so a refused file does not leave old switches in place.
    if (lines.empty() || lines[0].substr(0, kHeaderLine).find("ZEMRAK-UNIVERSAL-MORVANE") == std::string::npos) {
        g_error = utf8_to_big5("TVIX-MV.DRV 第 1 行: 標頭行沒有 ZEMRAK-UNIVERSAL-MORVANE,不是後處理定義檔");
        return HPGL_TABLE_UNUSABLE;
    }
    bool y_given = false;
    size_t i = 1;
    while (i < lines.size()) {
        const char* line = lines[i].c_str();
        while (is_space(*line)) ++line;
        if (std::strncmp(line, "(0)", 3) == 0) {
            // The definition block: up to the next numbered line.
            for (++i; i < lines.size(); ++i) {
                const char* b = lines[i].c_str();
                while (is_space(*b) || *b == '\r' || *b == '\n') ++b;
                // The line that ends the block is not consumed: i stays on it and the outer loop
                // reads it again, which also lets a second "(0)" open a new block.
                if (get_section_number(b) != 0 || std::strncmp(b, "(0)", 3) == 0) break;
                if (*b == ';') continue;
                // A bad renumbering line ends the reading but not the load: what was read up to
                // here stays valid.
                if (!tool_redefine(b, t)) return HPGL_TABLE_OK;
            }
            continue;
        }
        const int n = get_section_number(line);
        if (n < 0) break;  // parentheses holding anything else end the table
        if (n > 0) {
            const char* colon = std::strchr(line, ':');
            // A numbered line without ':' is read with an empty value: switches become 0, strings
            // stay as they are.
            read_key(n, colon ? colon + 1 : "", &y_given, t);
        }
        ++i;
    }
    return HPGL_TABLE_OK;
}

int load_hpgl_post_table(const char* path) {
    free_hpgl_post_table();
    g_error.clear();
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        g_error = path_text(std::string("無法讀取後處理定義檔 \"") + (path ? path : "") + "\"");
        return HPGL_TABLE_UNUSABLE;
    }
    std::string bytes;
    char buf[65536];
    size_t n;
    bool too_big = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.append(buf, n);
        // Checked after each block, so an oversized file is given up at most one buffer beyond the
        // limit.
        if (bytes.size() > kMaxTableBytes) {
            too_big = true;
            break;
        }
    }
    // The error flag has to be taken before fclose ends the stream.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed || too_big) {
        g_error = path_text(std::string(too_big ? "後處理定義檔 \"" : "無法讀取後處理定義檔 \"") + path +
                            (too_big ? "\" 大於 16 MB" : "\""));
        return HPGL_TABLE_UNUSABLE;
    }
    return load_hpgl_post_table_bytes(bytes);
}

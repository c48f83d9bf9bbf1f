#include "platform/inifile.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "platform/files.h"

namespace {

constexpr const char* kEol = "\r\n";

bool is_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// One line of a file without its line end (LF or CRLF).
bool get_line(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

// The leading decimal integer of a text (blanks first are skipped); 0 when
// there are no digits.  Values beyond the range of int are held at its ends.
int leading_int(const char* s) {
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
    std::string path = resolve_path_ci(working_folder(), file);
    std::string data;
    // A file too large for a settings file is left as it is.
    if (!read_file_bytes_max(path, data, kDataFileMaxBytes, nullptr)) return 0;
    std::istringstream in(data);
    const std::string key_line = std::string(key) + "=" + value_text + kEol;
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
        out += kEol;
    }
    if (!done) {
        if (!inside) {
            out += kEol;
            out += '[';
            out += section;
            out += ']';
            out += kEol;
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
    std::string data;
    // A file too large for a settings file gives the default, as a missing one.
    if (!read_file_bytes_max(path, data, kDataFileMaxBytes, nullptr)) return result;
    std::istringstream in(data);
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
    return leading_int(ini_get_string(file, section, key, d.c_str()).c_str());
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

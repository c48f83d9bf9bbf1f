#include "toolpath/tooltable.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "core/messages.h"
#include "platform/files.h"
#include "platform/reset.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"

CToolTable tool_table;
double pocket_stepover;

namespace {

void reset_tool_table() {
    tool_table.Clear();
    pocket_stepover = 0.0;
}
const bool registered_ = register_reset(&reset_tool_table);

const char kToolFile[] = "morvane.tol";

// The fields of one line: split at '/', blanks and tabs before a field
// skipped, the line ending at CR, LF or its end.
std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t i = 0;
    const size_t n = line.size();
    for (;;) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < n && line[i] != '/' && line[i] != '\r' && line[i] != '\n') ++i;
        fields.push_back(line.substr(start, i - start));
        if (i < n && line[i] == '/') {
            ++i;
            continue;
        }
        break;
    }
    return fields;
}

// The largest real a tool line may hold, and the largest tool number.
constexpr double kMaxToolReal = 1e12;

enum class Field { Empty, Number, Bad };

// One real of a tool line as strtod reads it (text without a number reads
// as 0).  Bad for what no tool can hold: hexadecimal, infinity and NaN,
// and values beyond kMaxToolReal.
Field field_number(const std::vector<std::string>& f, size_t i, double* out) {
    if (i >= f.size() || f[i].empty()) return Field::Empty;
    const char* s = f[i].c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    for (const char* c = s; c < end; ++c)
        if (std::strchr("xXiInN", *c)) return Field::Bad;
    if (!std::isfinite(v) || std::fabs(v) > kMaxToolReal) return Field::Bad;
    *out = v;
    return Field::Number;
}

// The tool number: an integer in the int range (no number reads as 0).
bool field_int(const std::string& text, int* out) {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

// The shortest fixed-point text of v that reads back as exactly v.
std::string exact_fixed(double v) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : format_fixed(17, v);
}

// A real of the file: the file's own form with the given decimals when it
// reads back as the same value, else the exact form, so that no accepted
// value is ever written as another number (or as 0).
std::string file_real(int decimals, double v) {
    std::string s = format_fixed(decimals, v);
    if (std::strtod(s.c_str(), nullptr) == v) return s;
    return exact_fixed(v);
}

// The integer part of v as text, for any double.
std::string integer_text(double v) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", std::trunc(v));
    return buf;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// --- formatting ------------------------------------------------------------

std::string format_fixed(int decimals, double value) {
    if (decimals < 0) decimals = 0;
    int len = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::string s(static_cast<size_t>(len > 0 ? len : 0), '\0');
    if (len > 0) std::snprintf(s.data(), s.size() + 1, "%.*f", decimals, value);
    if (decimals > 0 && s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
    }
    return s;
}

std::string format_real_fit(int decimals, double value, int width) {
    std::string s = format_fixed(decimals, value);
    if (width <= 0 || static_cast<int>(s.size()) <= width) return s;
    size_t point = s.find('.');
    if (point == std::string::npos) return s.substr(s.size() - width);
    if (static_cast<int>(point) <= width) return s.substr(0, width);
    std::string ip = s.substr(0, point);
    return ip.substr(ip.size() - width);
}

char* format_fixed(char* out, size_t size, int decimals, double value) {
    if (!out || size == 0) return out;
    std::snprintf(out, size, "%s", format_fixed(decimals, value).c_str());
    return out;
}

char* format_real_fit(char* out, size_t size, int decimals, double value, int width) {
    if (!out || size == 0) return out;
    std::snprintf(out, size, "%s", format_real_fit(decimals, value, width).c_str());
    return out;
}

// --- CToolTable --------------------------------------------------------------

void CToolTable::Clear() {
    lists_[0].clear();
    lists_[1].clear();
}

void CToolTable::ClearList(int list) {
    if (list == 0 || list == 1) lists_[list].clear();
}

void CToolTable::Add(const TOOLREC& rec, int list) {
    if (list < 0) list = rec.list;
    if (list < 0 || list > 1) list = 0;
    TOOLREC r = rec;
    r.list = list;
    lists_[list].push_back(r);
}

bool CToolTable::LoadText(const std::string& text, int* accepted) {
    CToolTable fresh;
    int list = 0;
    int count = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f = split_fields(line);
        if (starts_with(f[0], "[MM]")) {
            list = 0;
            continue;
        }
        if (starts_with(f[0], "[INCH]")) {
            list = 1;
            continue;
        }
        TOOLREC r;
        // A number no tool can hold makes the whole file unusable: dropping
        // just that line would move every later tool up one number.
        double v[6] = {0, 0, 0, 0, 0, 0};
        Field kinds[6] = {};
        bool bad = !field_int(f[0], &r.number);
        for (size_t i = 1; i < 6; ++i) {
            kinds[i] = field_number(f, i, &v[i]);
            bad = bad || kinds[i] == Field::Bad;
        }
        // The cut path keeps the spindle speed as an int.
        bad = bad || std::fabs(v[4]) > INT_MAX;
        if (bad) {
            if (accepted) *accepted = 0;
            return false;
        }
        // The spindle speed is written as an integer: the reader keeps it
        // so, and a speed below 1 is no speed.
        v[4] = std::trunc(v[4]);
        if (kinds[1] != Field::Number || !(v[1] > 1e-8)) continue;
        if (kinds[2] != Field::Number || !(v[2] > 0)) continue;
        if (kinds[3] != Field::Number || !(v[3] > 0)) continue;
        if (kinds[4] != Field::Number || !(v[4] > 0)) continue;
        r.dia_entered = r.diameter = v[1];
        r.feed = v[2];
        r.plunge_feed = v[3];
        r.spindle = v[4];
        r.angle = (kinds[5] == Field::Number && v[5] >= 0.0001) ? v[5] : 0.0;
        fresh.Add(r, list);
        ++count;
    }
    if (accepted) *accepted = count;
    if (fresh.GetCount(0) > 0 || fresh.GetCount(1) > 0) {
        lists_[0] = std::move(fresh.lists_[0]);
        lists_[1] = std::move(fresh.lists_[1]);
    }
    return true;
}

bool CToolTable::Load(const std::string& path, int* accepted) {
    if (accepted) *accepted = 0;
    // A file far larger than any tool table is refused from its size
    // (a faulty tool file) rather than read whole.
    std::string text;
    if (!read_file_bytes_max(path, text, kDataFileMaxBytes, nullptr)) return false;
    return LoadText(text, accepted);
}

std::string CToolTable::ToText(bool with_numbers) const {
    std::string out;
    static const char* const kSections[2] = {"[MM]", "[INCH]"};
    for (int l = 0; l < 2; ++l) {
        if (lists_[l].empty()) continue;
        out += kSections[l];
        out += "\r\n";
        for (const TOOLREC& r : lists_[l]) {
            // Full precision in the file: the fitted display form would drop
            // leading digits of large values, and the fixed decimals would
            // write a small value as 0.
            if (with_numbers) out += std::to_string(r.number);
            out += "/" + file_real(4, r.diameter) + "/" + file_real(3, r.feed) + "/" + file_real(3, r.plunge_feed) +
                   "/" + integer_text(r.spindle) + "/" + file_real(4, r.angle) + "/\r\n";
        }
    }
    return out;
}

int CToolTable::Save(const std::string& path, bool with_numbers) const {
    if (!atomic_write_file(path, ToText(with_numbers))) return -1;
    return GetCount(0) + GetCount(1);
}

std::array<std::string, 6> CToolTable::Format(const TOOLREC* rec, int number) {
    std::array<std::string, 6> t;
    int n = number;
    if (n < 0) n = rec ? rec->number : 0;
    t[0] = std::to_string(n);
    if (!rec) return t;
    t[1] = format_real_fit(4, rec->diameter, 7);
    t[2] = format_real_fit(3, rec->feed, 7);
    t[3] = format_real_fit(3, rec->plunge_feed, 7);
    t[4] = integer_text(rec->spindle);
    t[5] = format_real_fit(4, rec->angle, 7);
    return t;
}

int CToolTable::GetCount(int list) const { return static_cast<int>(list_of(list).size()); }

const TOOLREC* CToolTable::GetAt(int list, int index) const {
    const auto& v = list_of(list);
    if (index < 0) index = 0;
    return index < static_cast<int>(v.size()) ? &v[static_cast<size_t>(index)] : nullptr;
}

TOOLREC* CToolTable::GetAt(int list, int index) {
    auto& v = list_of(list);
    if (index < 0) index = 0;
    return index < static_cast<int>(v.size()) ? &v[static_cast<size_t>(index)] : nullptr;
}

void CToolTable::Renumber(int list) {
    auto& v = list_of(list);
    for (size_t i = 0; i < v.size(); ++i) v[i].number = static_cast<int>(i) + 1;
}

void CToolTable::InitDefaults() {
    Clear();
    TOOLREC r;
    r.feed = kDefaultFeed;
    r.plunge_feed = kDefaultPlungeFeed;
    r.spindle = kDefaultSpindle;
    r.number = 1;
    r.dia_entered = r.diameter = 2.4;
    Add(r, LIST_MM);
    r.feed = kDefaultFeed / 25.4;
    r.plunge_feed = kDefaultPlungeFeed / 25.4;
    r.dia_entered = r.diameter = 0.1;
    Add(r, LIST_INCH);
}

// --- lookups and start-up ----------------------------------------------------

double tool_diameter(int n) {
    const TOOLREC* r = (n >= 1 && n <= tool_table.GetCount(0)) ? tool_table.GetAt(0, n - 1) : nullptr;
    return r ? r->diameter : 0.0;
}

double tool_radius(int n) { return tool_diameter(n) / 2.0; }

double tool_angle(int n) {
    const TOOLREC* r = (n >= 1 && n <= tool_table.GetCount(0)) ? tool_table.GetAt(0, n - 1) : nullptr;
    return r ? r->angle : 0.0;
}

int spindle_of(double speed) {
    if (std::isnan(speed) || speed <= INT_MIN) return speed <= INT_MIN ? INT_MIN : 0;
    if (speed >= INT_MAX) return INT_MAX;
    return static_cast<int>(speed);
}

int apply_tool_record(const TOOLREC* rec) {
    if (!rec) return 0;
    if (rec->number != cur_tool) {
        mark_tool_change();
        cur_tool = rec->number;
        cfg_tool_dia = cfg_tool_dia_comp = tool_diameter(cur_tool);
    }
    if (std::fabs(rec->spindle - cut_spindle) > 0.0001) {
        cut_spindle = spindle_of(rec->spindle);
        mark_modal_pending(CT_SPINDLE);
    }
    if (std::fabs(rec->feed - cut_feed) > 1e-6) {
        cut_feed = rec->feed;
        mark_modal_pending(CT_FEED);
    }
    if (std::fabs(rec->plunge_feed - cut_plunge_feed) > 1e-6) {
        cut_plunge_feed = rec->plunge_feed;
        mark_modal_pending(CT_PLUNGE_FEED);
    }
    return 1;
}

int validate_cur_tool() {
    cut_pos = prog_origin;
    const int count = tool_table.GetCount(0);
    if (cur_tool <= 0 || cur_tool > count) {
        cur_tool = 1;
        cfg_tool_dia = cfg_tool_dia_comp = tool_diameter(1);
    }
    if (cfg_finish_tool_no <= 0 || cfg_finish_tool_no > count) cfg_finish_tool_no = 1;
    return count;
}

int load_tool_file() {
    tool_table.InitDefaults();
    const std::string folder = data_dir[0] ? std::string(data_dir) : std::string(".");
    const std::string path = find_file_ci(folder, kToolFile);
    if (path.empty()) {
        error_id(4031);
        return 1;
    }
    int accepted = 0;
    // A file that cannot be read, and one without a single usable tool line,
    // are both reported: silently running on the built-in tool would look
    // like the operator's tools had been loaded.
    if (!tool_table.Load(path, &accepted) || accepted == 0) {
        error_id(4032);
        return 1;
    }
    cur_tool = 1;
    cfg_finish_tool_no = 1;
    pocket_stepover = tool_radius(1);
    cfg_tool_dia = cfg_tool_dia_comp = tool_diameter(1);
    return 1;
}

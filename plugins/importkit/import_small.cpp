// The shell shared by the small import plug-ins (NC programs, HPGL,
// Illustrator and IGES files): the path of a read, the test that the file
// can be read, the layer every entity goes on, and the messages of the
// result codes.
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/encoding.h"
#include "plugins/importkit/import_kit.h"

namespace {

std::string g_small_path;  // the path as the caller gave it
std::string g_small_message;
std::string g_small_warning;  // the message of a read that succeeded

bool utf8_valid(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::string import_existing_path(const std::string& native) {
    if (native.empty() || access(native.c_str(), F_OK) == 0) return native;
    bool ascii = true;
    for (unsigned char c : native) ascii = ascii && c < 0x80;
    if (ascii) return native;
    std::string utf8 = big5_to_utf8(native);
    return access(utf8.c_str(), F_OK) == 0 ? utf8 : native;
}

std::string import_path_shown(const std::string& path) {
    // A path the program handed over is the system's UTF-8; one in Big5
    // bytes (an older caller) is shown as it is.
    bool ascii = true;
    for (unsigned char c : path) ascii = ascii && c < 0x80;
    if (ascii) return path;
    return utf8_valid(path) ? path_text(path) : path;
}

void small_set_warning(const std::string& text) { g_small_warning = text; }

int small_begin_read(const char* path) {
    g_small_path = path ? path : "";
    g_small_warning.clear();
    import_begin_read();
    const std::string file = small_file_path();
    struct stat st {};
    if (file.empty() || stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || access(file.c_str(), R_OK) != 0)
        return IMPORT_ERR_OPEN;
    import_budget_for_file(static_cast<long long>(st.st_size));
    layer_add_named("0");
    return 0;
}

const std::string& small_path() { return g_small_path; }

std::string small_file_path() { return import_existing_path(g_small_path); }

int small_end_read(int result) {
    import_set_target(nullptr);
    // Past the entity budget nothing of the read is kept.
    if (import_budget_spent()) {
        result = IMPORT_ERR_TOO_LARGE;
        import_free_results();
    }
    // Nor of a read that made a number the drawing cannot hold (a reader
    // that found it in the file has refused it at its line already).
    result = import_refuse_unholdable(result);
    import_set_result(result);
    import_results_to_ansi();
    return result;
}

const char* small_message(const SmallMessage* table, size_t count, int flag, int* line) {
    if (flag == 0 && line) *line = import_line();
    g_small_message.clear();
    const int code = import_result();
    for (size_t i = 0; i < count; ++i) {
        if (table[i].code != code) continue;
        // The table's texts are UTF-8 and the message is Big5, as the
        // plug-in interface hands messages back; the path goes in as the
        // operator reads it.
        std::string text = table[i].text;
        const size_t d = text.find("%d");
        if (d != std::string::npos) text = text.substr(0, d) + std::to_string(import_line()) + text.substr(d + 2);
        const size_t at = text.find("%s");
        if (at == std::string::npos) {
            g_small_message = utf8_to_big5(text);
        } else {
            g_small_message = utf8_to_big5(text.substr(0, at)) + import_path_shown(g_small_path) +
                              utf8_to_big5(text.substr(at + 2));
        }
        if (table[i].with_line) {
            char num[48];
            std::snprintf(num, sizeof num, " (第%d行)", import_line());
            g_small_message += utf8_to_big5(num);
        }
        break;
    }
    if (code == 0) g_small_message = utf8_to_big5(g_small_warning);
    // Past the budget: the program's own message for it, as every import
    // gives it (Big5, as the plug-in's texts reach the program).
    if (code == IMPORT_ERR_NUMBER && g_small_message.empty()) {
        g_small_message = utf8_to_big5(kImportNumberText);
        if (import_line() > 0) {
            char num[48];
            std::snprintf(num, sizeof num, " (第%d行)", import_line());
            g_small_message += utf8_to_big5(num);
        }
    }
    if (code == IMPORT_ERR_TOO_LARGE && g_small_message.empty()) {
        std::string text = kImportBudgetText;
        if (const size_t d = text.find("%d"); d != std::string::npos)
            text.replace(d, 2, std::to_string(IMPORT_ENTITY_BUDGET));
        g_small_message = utf8_to_big5(text);
    }
    return g_small_message.c_str();
}

int shell_profile_int(const char* app, const char* section, const char* key, int def) {
    const std::string v = shell_profile_string(app, section, key);
    if (v.empty()) return def;
    // As the profile's own integer reading: leading digits with a sign, 0
    // when there are none.
    size_t i = 0;
    bool neg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
    long long n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        n = n * 10 + (v[i] - '0');
        if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
    }
    return static_cast<int>(neg ? -n : n);
}

double import_text_to_double(std::string_view s, bool d_exponent, size_t* used) {
    // The longest prefix of the form [+-]digits[.digits][(e|E)[+-]digits],
    // read with a decimal point whatever the locale.
    size_t i = 0;
    std::string t;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') t += '-';
        ++i;
    }
    bool digits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        t += s[i++];
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        t += s[i++];
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            t += s[i++];
            digits = true;
        }
    }
    if (!digits) {
        if (used) *used = 0;
        return 0.0;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || (d_exponent && (s[i] == 'd' || s[i] == 'D')))) {
        size_t j = i + 1;
        std::string e = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            if (s[j] == '-') e += '-';
            ++j;
        }
        size_t k = j;
        while (k < s.size() && s[k] >= '0' && s[k] <= '9' && k - j < 16) e += s[k++];
        while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;  // an exponent past any range
        if (k > j) {
            t += e;
            i = k;
        }
    }
    if (used) *used = i;
    double v = 0.0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Past the range of a double: the largest value of that sign, or 0.
        const bool neg = t[0] == '-';
        const size_t epos = t.find('e');
        const bool tiny = epos != std::string::npos && t.find('-', epos) != std::string::npos;
        v = tiny ? 0.0 : (neg ? -DBL_MAX : DBL_MAX);
    } else if (r.ec != std::errc()) {
        v = 0.0;
    }
    return v;
}

bool import_same_pt(IPT a, IPT b) { return std::fabs(a.x - b.x) < 1e-6 && std::fabs(a.y - b.y) < 1e-6; }

int small_update_closed(IMPORT_PLINE* p) {
    if (!p || p->segs.no == 0) return 0;
    const double dx = p->sp.x - p->ep.x, dy = p->sp.y - p->ep.y;
    if (dx * dx + dy * dy <= 1e-8) {
        p->flags |= INF_CLOSED;
        return 1;
    }
    p->flags &= ~INF_CLOSED;
    return 0;
}

void small_end_chain(IMPORT_EHEAD* list, IMPORT_PLINE** chain) {
    IMPORT_PLINE* p = *chain;
    *chain = nullptr;
    if (!p) return;
    if (p->segs.no == 1) {
        // A chain of one segment is that segment, at the end of the list.
        IMPORT_NODE* seg = p->segs.first;
        ehead_unlink(list, p);
        ehead_unlink(&p->segs, seg);
        ehead_append(list, seg);
        import_free_node(p);
    } else if (p->segs.no == 0) {
        ehead_unlink(list, p);
        import_free_node(p);
    } else {
        small_update_closed(p);
    }
}

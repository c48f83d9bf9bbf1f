// Options, lists, result and message of an import plug-in, and its shell:
// the profile value it reads and the state it keeps between reads.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/encoding.h"
#include "platform/files.h"
#include "plugins/importkit/import_kit.h"

const char kImportBudgetText[] = "圖形數量超過 %d 個之上限,已停止匯入";
const char kImportNumberText[] = "數值超出圖面可容納的範圍 (絕對值須小於 1e29),已停止匯入";

namespace {

// Option bits 13, 14 and 15 are kept inverted, as the plug-in always has:
// they still start clear.
constexpr uint32_t kInverted = IMPORT_OPT_SPLINE_CUBICS | IMPORT_OPT_NO_TEXT | IMPORT_OPT_NO_DIMENSIONS;

uint32_t g_opts_stored = kInverted;
IMPORT_EHEAD g_entities{0, nullptr, nullptr};
IMPORT_EHEAD g_blocks{0, nullptr, nullptr};
IMPORT_EHEAD* g_target = nullptr;
int g_line = 1;
int g_result = 0;
double g_ellipse_tol = 0.01;
std::string g_message;     // bytes of the last message
std::u16string g_wmessage; // the same for a wide caller

// Frees the plug-in's tables when it is unloaded.  Lists the caller did not
// free stay allocated, as they are the caller's to free.
struct Unload {
    ~Unload() { layer_table_clear(); }
} g_unload;

// UTF-8 (the compiled-in texts) to UTF-16.
std::u16string utf16_of(std::string_view s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if (c >= 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else {
            cp = c & 0x1F;
            n = 2;
        }
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf8_of(std::u16string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct MessageText {
    int code;
    const char* text;  // UTF-8; "%s" stands for the path
    bool line;
};

// The texts of the result codes, in the default language.
constexpr MessageText kMessages[] = {
    {IMPORT_ERR_OPEN, "找不到檔案 \"%s\"", false},
    {IMPORT_ERR_EOF, "檔案結束，但資料不完整 !", false},
    {IMPORT_ERR_ELLIPSE_RADIUS, "橢圓之半徑值錯誤", true},
    {IMPORT_ERR_BULGE_CENTRE, "聚合線(Polyline)之弧無法求得圓心", true},
    {IMPORT_ERR_NO_BLOCK, "無法找到區塊(Block)或區塊是巢狀的", true},
    {IMPORT_ERR_RTEXT_FILE, "RText 指定之檔案不存在", true},
    {IMPORT_ERR_MEMORY, "記憶體不足", false},
    {IMPORT_ERR_LEADER_VERTICES, "Leader 指定太多的點", true},
    {IMPORT_ERR_LEADER_ORDER, "DXF 資料不完整!", true},
    {IMPORT_ERR_TOO_LARGE, kImportBudgetText, false},
    {IMPORT_ERR_NUMBER, kImportNumberText, true},
    {IMPORT_ERR_CRITICAL, "嚴重錯誤, DXF 資料錯誤!", true},
};
constexpr const char* kLineText = " (第%d行)";

}  // namespace

uint32_t import_options() { return g_opts_stored ^ kInverted; }
bool import_option(uint32_t bit) { return (import_options() & bit) != 0; }

unsigned import_set_flag_ex(unsigned mask, unsigned value) {
    uint32_t opts = import_options();
    opts = (opts & ~mask) | (value & mask);
    g_opts_stored = opts ^ kInverted;
    if (mask & IMPORT_OPT_FLATTEN_ELLIPSES) return (value >> 16) & 1u;
    return value;
}

int import_set_flag(int value) {
    uint32_t opts = import_options();
    if (value == 1)
        opts |= IMPORT_OPT_KEEP_INSERTS;
    else
        opts &= ~IMPORT_OPT_KEEP_INSERTS;
    g_opts_stored = opts ^ kInverted;
    return value;
}

IMPORT_EHEAD* import_entity_head() { return &g_entities; }
IMPORT_EHEAD* import_block_head() { return &g_blocks; }
IMPORT_EHEAD* import_target() { return g_target; }
void import_set_target(IMPORT_EHEAD* h) { g_target = h; }
int& import_line() { return g_line; }
int import_result() { return g_result; }
void import_set_result(int code) { g_result = code; }

int import_free_results() {
    import_free_list(&g_blocks);
    import_free_list(&g_entities);
    return 0;
}

void import_begin_read() {
    g_line = 1;
    // Records of a previous read that the caller did not free would be lost
    // once the heads are emptied: free them now.
    import_free_results();
    import_budget_reset();
    layer_names_to_wide();
    g_target = nullptr;
    set_cur_layer(0);
    set_cur_colour(255);
    set_cur_ltype(255);
    set_cur_width_code(-1);
    set_cur_fill(-1);
    g_result = 0;
}

void import_results_to_ansi() {
    list_to_ansi(&g_entities);
    list_to_ansi(&g_blocks);
    layer_names_to_ansi();
}

std::string import_path_native(const void* path) {
    if (!path) return {};
    if (import_option(IMPORT_OPT_WIDE)) {
        const auto* w = static_cast<const char16_t*>(path);
        return utf8_of(std::u16string_view(w, istr_len(w)));
    }
    return std::string(static_cast<const char*>(path));
}

const void* import_message(int code, const void* path, int line) {
    bool wide = import_option(IMPORT_OPT_WIDE);
    const MessageText* m = nullptr;
    for (const auto& t : kMessages)
        if (t.code == code) m = &t;
    g_message.clear();
    g_wmessage.clear();
    if (m) {
        // A limit in the text is the import's entity budget.
        std::string limited = m->text;
        if (size_t d = limited.find("%d"); d != std::string::npos)
            limited.replace(d, 2, std::to_string(IMPORT_ENTITY_BUDGET));
        std::string_view text = limited;
        size_t at = text.find("%s");
        std::string_view head = text.substr(0, at);
        std::string_view tail = at == std::string_view::npos ? std::string_view() : text.substr(at + 2);
        char num[64];
        std::snprintf(num, sizeof num, kLineText, line);
        // A number that went past the limit on the way (a placement of a
        // block, the drawing's unit) stands on no line of its own.
        const bool with_line = m->line && !(code == IMPORT_ERR_NUMBER && line <= 0);
        if (wide) {
            g_wmessage = utf16_of(head);
            if (at != std::string_view::npos && path) {
                const auto* w = static_cast<const char16_t*>(path);
                g_wmessage.append(w, istr_len(w));
            }
            g_wmessage += utf16_of(tail);
            if (with_line) g_wmessage += utf16_of(num);
        } else {
            g_message = utf8_to_big5(head);
            if (at != std::string_view::npos && path) g_message += import_path_shown(static_cast<const char*>(path));
            g_message += utf8_to_big5(tail);
            if (with_line) g_message += utf8_to_big5(num);
        }
    }
    if (wide) return g_wmessage.c_str();
    return g_message.c_str();
}

double ellipse_tolerance() { return g_ellipse_tol; }

std::string shell_profile_path(const char* app) {
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
        base = x;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    return base + "/Zemrak/" + app + ".ini";
}

// Reads one value of an INI profile file: "[section]" lines, "key=value"
// lines; a value in double quotes loses them.
std::string shell_profile_string(const char* app, const char* section, const char* key) {
    std::string path = shell_profile_path(app);
    if (path.empty()) return {};
    // A file far larger than a settings profile is not read.
    if (file_larger_than(path, kDataFileMaxBytes)) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string line;
    // The keys of no section are those before the first section header,
    // or (as the program's settings store them) in section "General".
    const bool top = *section == '\0';
    bool inside = top;
    const std::string want = top ? std::string("[General]") : std::string("[") + section + "]";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        line.erase(0, b);
        if (line[0] == '[') {
            inside = line.rfind(want, 0) == 0;
            continue;
        }
        if (!inside || line[0] == ';' || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq);
        while (!k.empty() && (k.back() == ' ' || k.back() == '\t')) k.pop_back();
        if (k != key) continue;
        std::string v = line.substr(eq + 1);
        size_t vb = v.find_first_not_of(" \t");
        v = vb == std::string::npos ? std::string() : v.substr(vb);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}

void shell_read_profile(const char* app) {
    std::string v = shell_profile_string(app, "Settings", "EllipseFitLineEpf");
    if (v.empty()) return;
    // The number is read with a decimal point whatever the locale.
    double d = 0;
    std::string_view sv(v);
    size_t i = 0;
    while (i < sv.size() && (sv[i] == ' ' || sv[i] == '\t')) ++i;
    if (i < sv.size() && sv[i] == '+') ++i;
    auto r = std::from_chars(sv.data() + i, sv.data() + sv.size(), d);
    if (r.ec != std::errc()) d = 0;
    if (d > 0.0001) g_ellipse_tol = d;
}

void import_kit_reset() {
    import_free_results();
    layer_table_clear();
    import_attr_reset();
    g_opts_stored = kInverted;
    g_target = nullptr;
    g_line = 1;
    g_result = 0;
    g_ellipse_tol = 0.01;
    g_message.clear();
    g_wmessage.clear();
    import_fail_alloc_after(0);
    set_fit_target(nullptr);
}

#include "plugins/sifka/compiler.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "platform/files.h"

namespace {

// Tokens of the source language.
enum : int {
    K_NONE = 0,
    K_CONSTANT = 0x1000, K_DIVIDE_TOLERANCE = 0x1001, K_DIVIDE_LENGTH = 0x1002,
    K_CONDITION = 0x1100, K_FIELD_FIRST = 0x1101, K_FEEDRATE = 0x1108,
    K_VARIABLE = 0x1200, K_PIERCING_TIME = 0x1201, K_GUIDEHOLE_DIA = 0x1203,
    K_BEGIN = 0x1300, K_EOS = 0x1301, K_THICKNESS = 0x1302,
    K_LENGTH = 0x1303, K_RADIUS = 0x1304, K_ANGLE = 0x1305, K_CIRCUMS = 0x1307,
    K_APPROACH = 0x1311, K_GUIDEHOLE_COND = 0x1314,
    K_IF = 0x1320, K_END = 0x1324, K_BRACE_OPEN = 0x1326, K_BRACE_CLOSE = 0x1327, K_PAREN_CLOSE = 0x1328,
};

struct Keyword {
    const char* word;
    int token;
};

// In the order they are tried: the first that begins the text wins.
const Keyword kKeywords[] = {
    {"DIVIDE_TOLERANCE", K_DIVIDE_TOLERANCE}, {"DIVIDE_LENGTH", K_DIVIDE_LENGTH},
    {"BEGIN", K_BEGIN}, {"THICKNESS", K_THICKNESS}, {"END", K_END},
    {"BEAM_MODE", 0x1101}, {"POWER", 0x1102}, {"GAS_TYPE", 0x1103}, {"GAS_PRESSURE", 0x1104},
    {"FREQUENCY", 0x1105}, {"DUTY", 0x1106}, {"FOCUS", 0x1107}, {"FEEDRATE", 0x1108},
    {"PIERCING_TIME", K_PIERCING_TIME}, {"GUIDEHOLE_DIA", K_GUIDEHOLE_DIA},
    {"APPROACH_COND", 0x1311}, {"PIERCING_COND", 0x1312}, {"MARKING_COND", 0x1313}, {"GUIDEHOLE_COND", 0x1314},
    {"LENGTH", K_LENGTH}, {"RADIUS", K_RADIUS}, {"ANGLE", K_ANGLE}, {"CIRCUMS", K_CIRCUMS},
    {"CONSTANT", K_CONSTANT}, {"CONDITION", K_CONDITION}, {"VARIABLE", K_VARIABLE}, {"IF", K_IF},
};

constexpr size_t kLineMax = 254;
constexpr size_t kTextMax = 255;

bool blank(char c) { return c == ' ' || c == '\t'; }
const char* skip_blanks(const char* p) {
    while (blank(*p)) ++p;
    return p;
}
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool starts_nocase(const char* text, const char* word) {
    for (; *word; ++word, ++text)
        if (upper(*text) != *word) return false;
    return true;
}

// Field index (0-9) of a field token, else -1.
int field_index(int token) {
    if (token >= K_FIELD_FIRST && token <= K_FEEDRATE) return token - K_FIELD_FIRST;
    if (token == K_PIERCING_TIME) return 8;
    if (token == K_GUIDEHOLE_DIA) return 9;
    return -1;
}

// A decimal number as the sources write it, with nothing after it but
// blanks and what `rest` allows: digits with at most one decimal point
// (at least one digit), with a sign and an exponent where `sign_exp` says,
// finite and within the range of a double.  strtod and from_chars read
// more than that ("nan", "inf", "0x10" as 0, "1e999" out of range, "1e5"
// as 1 where the exponent is no part of the language): each of those is
// refused, so a setting never becomes a number the source did not write.
// False when the text is no such number.
bool read_decimal(const char* p, bool sign_exp, const char* rest, double* v) {
    p = skip_blanks(p);
    const char* start = p;
    if (sign_exp && (*p == '+' || *p == '-')) ++p;
    bool any = false, point = false;
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            any = true;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) return false;
    if (sign_exp && (*p == 'e' || *p == 'E')) {
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (!(*e >= '0' && *e <= '9')) return false;
        while (*e >= '0' && *e <= '9') ++e;
        p = e;
    }
    const char* end = p;
    p = skip_blanks(p);
    if (*p != '\0' && !std::strchr(rest, *p)) return false;
    // from_chars takes no plus sign; the minus it reads itself.
    const char* from = *start == '+' ? start + 1 : start;
    double x = 0;
    const auto r = std::from_chars(from, end, x);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(x)) return false;
    *v = x;
    return true;
}

// A quoted text of a message: at most 20 characters and "...", else the
// text without its trailing line ends.
std::string quoted(std::string s) {
    if (s.size() >= 21) return s.substr(0, 20) + "...";
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

class Compiler {
public:
    Compiler(const std::string& path, KbfCompileUi& ui) : path_(path), ui_(ui) {}

    bool Run(const std::string& text, KbfFile* out) {
        size_t at = 0;
        std::string line;
        if (!NextLine(text, &at, &line)) {
            ui_.Error(std::string(sifka_string(9)) + ": " + path_);
            return false;
        }
        line_no_ = 1;
        if (!Header(line)) return false;
        while (NextLine(text, &at, &line)) {
            ++line_no_;
            if (!line.empty() && line[0] == '\x1a') break;
            if (!Statement(line)) return false;
        }
        if (file_.blocks.empty()) {
            ui_.Error(std::string(sifka_string(9)) + ": " + path_);
            return false;
        }
        *out = std::move(file_);
        return true;
    }

private:
    // The next line (without its line end), cut to its first 254 bytes.
    static bool NextLine(const std::string& text, size_t* at, std::string* line) {
        if (*at >= text.size()) return false;
        size_t end = *at;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        line->assign(text, *at, std::min(end - *at, kLineMax));
        if (end < text.size() && text[end] == '\r') ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        *at = end;
        return true;
    }

    void Syntax(const std::string& what) {
        char head[96];
        std::snprintf(head, sizeof head, "%s(第 %d 行):\n\n    \"", sifka_string(1), line_no_);
        ui_.Error(head + quoted(what) + "\"");
    }
    void Brace(int id) {
        char text[128];
        std::snprintf(text, sizeof text, "%s(第 %d 行) --- %s", sifka_string(1), line_no_, sifka_string(id));
        ui_.Error(text);
    }

    // The next token; an unknown word shows its message and gives 0.
    int Token(const char** pp) {
        const char* p = skip_blanks(*pp);
        switch (*p) {
        case '\0':
        case '\r':
        case '\n':
        case ';': *pp = p; return K_EOS;
        case ')': *pp = p + 1; return K_PAREN_CLOSE;
        case '{': *pp = p + 1; return K_BRACE_OPEN;
        case '}': *pp = p + 1; return K_BRACE_CLOSE;
        default: break;
        }
        for (const Keyword& k : kKeywords) {
            if (starts_nocase(p, k.word)) {
                *pp = p + std::strlen(k.word);
                return k.token;
            }
        }
        char head[128];
        std::snprintf(head, sizeof head, " %s(第 %d 行) --- %s :\n\n    \"", sifka_string(1), line_no_, sifka_string(2));
        ui_.Error(head + quoted(p) + "\"");
        *pp = p;
        return K_NONE;
    }

    // A comparison and a number applied to the range; false when either is
    // missing or the number is none of the language.
    static bool Compare(const char** pp, double* lo, double* hi) {
        const char* p = skip_blanks(*pp);
        int cmp = 0;
        if (std::strncmp(p, "<=", 2) == 0) cmp = 1, p += 2;
        else if (*p == '<') cmp = 2, ++p;
        else if (std::strncmp(p, ">=", 2) == 0) cmp = 3, p += 2;
        else if (*p == '>') cmp = 4, ++p;
        else return false;
        p = skip_blanks(p);
        std::string digits;
        while ((*p >= '0' && *p <= '9') || *p == '.') digits += *p++;
        // The number ends at a blank or the closing parenthesis: "1e5",
        // "0x10" or "2mm" are no numbers of a condition, and one longer than
        // 79 characters is not cut to its first 79.
        double v = 0;
        if (digits.size() > 79 || !(blank(*p) || *p == ')' || *p == '\0') ||
            !read_decimal(digits.c_str(), false, "", &v))
            return false;
        switch (cmp) {
        case 1: *hi = v + 0.0001; break;
        case 2: *hi = v - 0.0001; break;
        case 3: *lo = v - 0.0001; break;
        default: *lo = v + 0.0001; break;
        }
        *pp = p;
        return true;
    }

    // "( operand cmp number [AND operand cmp number] )": the operand token,
    // or 0 after a message.
    int Range(const char* text, double* lo, double* hi) {
        const char* p = skip_blanks(text);
        const char* close = std::strchr(p, ')');
        if (*p != '(' || std::strchr(p + 1, '(') || !close || std::strchr(close + 1, ')')) {
            Syntax(text);
            return 0;
        }
        ++p;
        *lo = kKbfNoMin;
        *hi = kKbfNoMax;
        const int operand = Token(&p);
        if (operand != K_THICKNESS && operand != K_LENGTH && operand != K_RADIUS && operand != K_ANGLE &&
            operand != K_CIRCUMS) {
            if (operand != K_NONE) Syntax(text);
            return 0;
        }
        if (!Compare(&p, lo, hi)) {
            Syntax(text);
            return 0;
        }
        p = skip_blanks(p);
        if (starts_nocase(p, "AND")) {
            p += 3;
            const int second = Token(&p);
            if (second == K_PAREN_CLOSE) return operand;
            if (second != operand) {
                if (second != K_NONE) Syntax(text);
                return 0;
            }
            if (!Compare(&p, lo, hi)) {
                Syntax(text);
                return 0;
            }
        }
        return operand;
    }

    bool Header(const std::string& line) {
        const char* p = skip_blanks(line.c_str());
        if (!starts_nocase(p, "TEL-VIX CUT-") || std::strlen(p) < 15) {
            Syntax(line);
            return false;
        }
        // The texts and the range between the slashes of the line.
        const size_t s1 = line.find('/');
        const size_t s2 = s1 == std::string::npos ? s1 : line.find('/', s1 + 1);
        const size_t s3 = s2 == std::string::npos ? s2 : line.find('/', s2 + 1);
        const size_t comma = s3 == std::string::npos ? s3 : line.find(',', s3 + 1);
        const size_t s4 = comma == std::string::npos ? comma : line.find('/', comma + 1);
        if (s4 == std::string::npos) {
            Syntax(line);
            return false;
        }
        file_.text1 = line.substr(s1 + 1, std::min(s2 - s1 - 1, kTextMax));
        file_.text2 = line.substr(s2 + 1, std::min(s3 - s2 - 1, kTextMax));
        if (!read_decimal(line.substr(s3 + 1, comma - s3 - 1).c_str(), true, "", &file_.min) ||
            !read_decimal(line.substr(comma + 1, s4 - comma - 1).c_str(), true, "", &file_.max)) {
            Syntax(line);
            return false;
        }
        return true;
    }

    // The number after the line's first "="; false (after the message) when
    // it has none or what follows it is no number of the language.
    bool Assigned(const std::string& line, double* v) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            Syntax(line);
            return false;
        }
        // A comment may follow the number after ";".
        if (!read_decimal(line.c_str() + eq + 1, true, ";", v)) {
            Syntax(line);
            return false;
        }
        return true;
    }

    bool AnyContext() const { return set_ >= 0 || rule_; }
    void ClearContext() {
        set_ = -1;
        rule_ = false;
    }

    bool Statement(const std::string& raw) {
        const char* p = skip_blanks(raw.c_str());
        std::string line(p);
        if (line.empty() || line[0] == ';') return true;
        if (comment_) {
            if (line.compare(0, 2, "*/") == 0) comment_ = false;
            return true;
        }
        if (line.compare(0, 2, "/*") == 0) {
            // A comment closed on the line that opens it ends there, and
            // the rest of the line is read; one left open runs on until a
            // line begins with its end.  (The one-line comment used to hide
            // the lines after it, and with them the blocks below.)
            const size_t close = line.find("*/", 2);
            if (close == std::string::npos) {
                comment_ = true;
                return true;
            }
            return Statement(line.substr(close + 2));
        }
        const char* rest = line.c_str();
        const int token = Token(&rest);
        switch (token) {
        case K_CONSTANT:
        case K_CONDITION:
        case K_VARIABLE:
        case K_EOS: return true;
        case K_DIVIDE_TOLERANCE: return Assigned(line, &file_.divide_tolerance);
        case K_DIVIDE_LENGTH: return Assigned(line, &file_.divide_length);
        case K_BEGIN: {
            KbfBlock b;
            const int operand = Range(rest, &b.min, &b.max);
            if (operand == 0) return false;
            if (operand != K_THICKNESS) {
                Syntax(rest);
                return false;
            }
            file_.blocks.push_back(std::move(b));
            block_ = &file_.blocks.back();
            ClearContext();
            return true;
        }
        case K_END:
            block_ = nullptr;
            ClearContext();
            return true;
        case K_IF: {
            if (AnyContext() || !block_) {
                // A rule belongs to a block and to no condition set.
                Syntax(line);
                return false;
            }
            KbfRule r;
            const int operand = Range(rest, &r.min, &r.max);
            if (operand == 0) return false;
            if (operand == K_THICKNESS) {
                Syntax(rest);
                return false;
            }
            r.operand = static_cast<uint16_t>(operand);
            block_->rules.push_back(r);
            rule_ = true;
            return true;
        }
        case K_BRACE_OPEN:
            if (brace_) {
                Brace(3);
                return false;
            }
            brace_ = true;
            return true;
        case K_BRACE_CLOSE:
            if (!brace_) {
                Brace(4);
                return false;
            }
            brace_ = false;
            ClearContext();
            return true;
        default: break;
        }
        if (token >= K_APPROACH && token <= K_GUIDEHOLE_COND) {
            if (AnyContext()) {
                Syntax(line);
                return false;
            }
            set_ = token - K_APPROACH;
            return true;
        }
        const int field = field_index(token);
        if (field < 0) {
            // An operand or ")" cannot start a statement; an unknown word
            // has shown its message.
            if (token != K_NONE) Syntax(line);
            return false;
        }
        if (!block_) return true;     // outside a block: ignored
        double v = 0;
        if (!Assigned(line, &v)) return false;
        KbfCondSet& s = rule_ ? block_->rules.back().set : set_ >= 0 ? block_->sets[set_] : block_->own;
        s.Set(field, v);
        return true;
    }

    std::string path_;
    KbfCompileUi& ui_;
    KbfFile file_;
    KbfBlock* block_ = nullptr;  // the current block (in file_.blocks)
    int line_no_ = 0;
    bool comment_ = false, brace_ = false;
    int set_ = -1;       // the condition set being filled (0-3), -1 none
    bool rule_ = false;  // the last rule is being filled
};

}  // namespace

const char* sifka_string(int id) {
    switch (id) {
    case 1: return "語法錯誤";
    case 2: return "不明的變數";
    case 3: return "缺少 }";
    case 4: return "缺少 {";
    case 5: return "錯誤";
    case 6: return "記憶體不足";
    case 7: return "無法寫入檔案";
    case 8: return "無法開啟檔案";
    case 9: return "檔案沒有材料資料";
    case 10: return "%s 已經存在。\n您要取代它嗎?";
    case 11: return "警告";
    case 12: return "找不到檔案 %s";
    case 13: return "%s 已編譯為 %s";
    case 14: return "已將 %d 個 TXT 檔編譯為 KBF 檔";
    case 15: return "檔案超過 4 MB 之上限";
    default: return "";
    }
}

bool compile_kbf_text(const std::string& text, const std::string& path, KbfFile* out, KbfCompileUi& ui) {
    return Compiler(path, ui).Run(text, out);
}

int compile_kbf_txt(const std::string& txt_path, const std::string& kbf_path, KbfCompileUi& ui) {
    struct stat st {};
    if (::stat(kbf_path.c_str(), &st) == 0) {
        std::string q = sifka_string(10);
        q.replace(q.find("%s"), 2, kbf_path);
        if (!ui.AskReplace(q)) return 0;
    }
    std::string text;
    bool too_large = false;
    if (!read_file_bytes_max(txt_path, text, kDataFileMaxBytes, &too_large)) {
        ui.Error(std::string(sifka_string(too_large ? 15 : 8)) + " " + txt_path);
        return 0;
    }
    KbfFile file;
    if (!compile_kbf_text(text, txt_path, &file, ui)) return 0;
    if (!write_kbf_file(kbf_path, file)) {
        ui.Error(std::string(sifka_string(7)) + " " + kbf_path);
        return 0;
    }
    return 1;
}

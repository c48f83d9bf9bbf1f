/*
 * Turns the text of a post table into the global post_table: templates by section, settings by
 * key, and variables in symbol_table. load_post_table reads the file whole and hands the bytes on
 * to load_post_table_bytes, which resets the table, cuts the bytes into pieces and lets a Loader
 * walk them once from the header down. The number at the start of a piece decides whether a
 * definition block, a section or a single key takes it. A failure ends the walk with its text in
 * g_error. Defaults come last, since they depend on which sections and ranges were filled.
 */
#include "plugins/kovrin/posttable.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/encoding.h"
#include "plugins/kovrin/expr.h"
#include "plugins/kovrin/numfmt.h"
#include "plugins/kovrin/symtab.h"
#include "plugins/kovrin/tokens.h"

PostTable post_table;

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
// The file is read in pieces of at most this many characters, as a line
// buffer of 256 bytes reads it.
constexpr size_t kLinePiece = 255;
// A table is a few kilobytes; anything far larger is no post table.
constexpr long kMaxTableBytes = 16L * 1024 * 1024;

// The failure of the last read, in Big5 (the interface's encoding; the
// program shows it as it stands): the line, then what is wrong there, with
// the table's own words as the table holds them.
std::string g_error;

std::string line_text(int line) { return utf8_to_big5("TVIX-MV.DRV 第 " + std::to_string(line) + " 行: "); }

// A comma counts as a blank in front of a template line, though not in front of a setting's value,
// which Loader::Word reads.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == ','; }

// Sections this post reads and keeps; the others are ignored.
bool section_is_read(int n) {
    // Sections such as 18, 19 and 22-29 are refused here. Loader::Section still walks over their
    // lines, so the next numbered line is found, but stores nothing.
    return (n >= 1 && n <= 17) || n == 20 || n == 21 || (n >= 30 && n <= 36) || (n >= 40 && n <= 43);
}

// One piece of the file with the number of the line it belongs to.
struct Piece {
    std::string text;  // without its line end
    int line;
};

// The file's pieces: lines of at most kLinePiece characters, a longer line
// giving several pieces; LF or CR LF end a line.  A NUL ends the piece's
// text as it ends a C string.
std::vector<Piece> split_pieces(const std::string& bytes) {
    std::vector<Piece> out;
    size_t i = 0;
    int line = 1;
    while (i < bytes.size()) {
        // A line of 300 characters gives a piece of 255 and one of 45, both with the same line
        // number. At exactly 255 characters the newline is the next byte and is taken with the
        // piece, so no empty piece follows.
        size_t e = i;
        while (e < bytes.size() && e - i < kLinePiece && bytes[e] != '\n') ++e;
        const bool newline = e < bytes.size() && bytes[e] == '\n';
        std::string text = bytes.substr(i, (newline ? e + 1 : e) - i);
        const size_t nul = text.find('\0');
        if (nul != std::string::npos) text.resize(nul);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        out.push_back({std::move(text), line});
        i = newline ? e + 1 : e;
        if (newline) ++line;
    }
    return out;
}

// The value of a numbered line: the text after its first ":".
std::string line_value(const std::string& line) {
    // Blanks and a trailing comment stay in the value; the readers of the keys deal with them. A
    // line without a colon gives an empty value.
    const size_t c = line.find(':');
    return c == std::string::npos ? std::string() : line.substr(c + 1);
}

// A template line as a section keeps it: leading tabs, blanks and commas
// skipped, a ";" outside double quotes ends it, a backslash inside quotes
// makes the next character plain.
std::string template_text(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    std::string out;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ';' && !quoted) break;
        if (c == '"') quoted = !quoted;
        out += c;
        // The backslash and the character after it are both copied, so an escaped quote does not
        // end the quoted text, a ";" behind it is still text, and the tokenizer gets the escape as
        // written.
        if (c == '\\' && quoted && i + 1 < line.size()) out += line[++i];
    }
    return out;
}

class Loader {
public:
    explicit Loader(const std::vector<Piece>& pieces) : p_(pieces) {}

    // DefinitionBlock and Section move i_ to the next numbered line by way of BlockLines, while
    // Key handles only the piece at i_ and the step past it is taken here. A piece whose number
    // fits no range is skipped.
    int Run() {
        if (p_.empty()) return Fail(1, utf8_to_big5("缺少標頭行"));
        std::string fields[4];
        if (parse_table_header(p_[0].text.c_str(), fields) != 0)
            return Fail(p_[0].line, utf8_to_big5("標頭行需要以 \"/\" 分隔的四個欄位,每個欄位少於 40 個字元"));
        i_ = 1;
        while (i_ < p_.size()) {
            const int n = get_section_number(p_[i_].text.c_str());
            if (n == kDefinitionBlock) {
                if (!DefinitionBlock()) return POST_TABLE_FORMAT;
            } else if (n > 0 && n < kPostSectionCount) {
                Section(n);
            } else if (n >= 100 && n <= 1002) {
                if (!Key(n)) return POST_TABLE_FORMAT;
                ++i_;
            } else {
                ++i_;
            }
        }
        // That the key is absent shows only after the whole walk, so the error names the file's
        // last line.
        if (!post_table.has_x_word)
            return Fail(p_.back().line, utf8_to_big5("缺少代碼 103 (X 軸的位址字)"));
        return POST_TABLE_OK;
    }

private:
    int Fail(int line, const std::string& reason) {
        g_error = line_text(line) + reason;
        return POST_TABLE_FORMAT;
    }

    // The numbered line at i_ and its continuation lines (until the next
    // line with a nonzero number), as template lines; i_ ends on that line.
    std::vector<std::pair<std::string, int>> BlockLines() {
        std::vector<std::pair<std::string, int>> out;
        out.emplace_back(template_text(line_value(p_[i_].text)), p_[i_].line);
        // A line with something other than a number in its parentheses gives -1, which also ends
        // the block; Run then skips it and the unnumbered lines after it.
        for (++i_; i_ < p_.size() && get_section_number(p_[i_].text.c_str()) == 0; ++i_)
            out.emplace_back(template_text(p_[i_].text), p_[i_].line);
        return out;
    }

    // A section number that appears twice adds to the lines already kept. The source line is
    // recorded only when AddLine reports success, so both lists keep the same length and index.
    void Section(int n) {
        const auto lines = BlockLines();
        if (!section_is_read(n)) return;
        for (const auto& l : lines)
            if (!l.first.empty() && post_table.sections[n].AddLine(l.first.c_str()))
                post_table.section_lines[n].push_back(l.second);
    }

    // name := value assignments over the block's tokens.
    bool DefinitionBlock() {
        // The whole block becomes one token list, so a value can run over several lines. Empty
        // lines give neither tokens nor an entry in line_of, which keeps line_index, counted by
        // end-of-line marks, in step with it.
        const auto lines = BlockLines();
        TokenList tokens;
        std::vector<int> line_of;  // source line of each end-of-line mark
        for (const auto& l : lines) {
            std::string t = l.first;
            while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
                t.pop_back();
            size_t b = 0;
            while (b < t.size() && (t[b] == ' ' || t[b] == '\t')) ++b;
            t.erase(0, b);
            if (t.empty()) continue;
            tokens.AddLineTokens(t.c_str());
            line_of.push_back(l.second);
        }
        int line_index = 0;
        // The index is held to the last entry, because a failure past the final end-of-line mark
        // has no line of its own. A block without tokens reports its numbered line.
        auto line_now = [&]() {
            return line_of.empty() ? lines.front().second
                                   : line_of[static_cast<size_t>(std::min<int>(line_index, static_cast<int>(line_of.size()) - 1))];
        };
        std::string name, tok;
        int force = 0;
        while (true) {
            const int kind = tokens.Read(&force, &name);
            if (kind == TOK_NONE) return true;
            if (kind == TOK_EOL) {
                ++line_index;
                continue;
            }
            // A name that is already a variable is passed over, so the ":="
            // after it is read as the name.
            if (kind == TOK_VARIABLE) tokens.Read(&force, &name);
            // Templates act on the ids 100-1999 by number, so a variable must not take one of
            // their names.
            if (const int id = symbol_table.FindReserved(name.c_str()); id >= 100 && id <= 1999) {
                Fail(line_now(), utf8_to_big5("與保留字[") + name + utf8_to_big5("]重複，請修改"));
                return false;
            }
            const int ass = tokens.Read(&force, &tok);
            // Token 900 is ":="; 901 and 902 below are the opening and closing parenthesis.
            if (ass != 900) {
                Fail(line_now(), "\"" + name + "\"" + utf8_to_big5(" 之後沒有 \":=\""));
                return false;
            }
            POST_VALUE v;
            std::string expr;
            const int vk = tokens.Read(&force, &tok);
            if (vk == TOK_QUOTED) {
                v.kind = PV_TEXT;
                v.v.s = tok.c_str();
            } else {
                if (vk == 901) {
                    // One parenthesised group.
                    int depth = 1;
                    expr = "(";
                    // End-of-line marks inside the group are counted but left out of the
                    // expression. For "(1+(2+3))" the depth goes 1, 2, 1, 0 and the loop ends at
                    // the last parenthesis.
                    while (depth > 0) {
                        const int k = tokens.Read(&force, &tok);
                        if (k == TOK_NONE) break;
                        if (k == TOK_EOL) {
                            ++line_index;
                            continue;
                        }
                        depth += k == 901 ? 1 : k == 902 ? -1 : 0;
                        expr += tokens.Token(tokens.Cursor() - 1);
                    }
                } else {
                    // The tokens up to the end of the line.
                    int k = vk;
                    for (; k != TOK_EOL && k != TOK_NONE; k = tokens.Read(&force, &tok))
                        expr += tokens.Token(tokens.Cursor() - 1);
                    // The mark is given back so that the outer loop reads it and counts the line.
                    if (k == TOK_EOL) tokens.Back(1);
                }
                if (!eval_expression(expr.c_str(), &v)) {
                    Fail(line_now(), "\"" + name + " := " + expr + "\"" + utf8_to_big5(" 不是正確的運算式"));
                    return false;
                }
            }
            if (symbol_table.SetVariable(name.c_str(), v) < 0) {
                Fail(line_now(), "\"" + name + "\"" + utf8_to_big5(" 無法成為變數"));
                return false;
            }
        }
    }

    // Takes the text between the first two quotes. A first quote that follows a ";" belongs to the
    // comment, so the key is stored empty; without a closing quote the rest of the line is taken.
    // The limit is inclusive: with 19, a text of 19 characters passes and one of 20 fails.
    bool Quoted(int key, const std::string& value, size_t limit) {
        std::string text;
        const size_t q = value.find('"');
        const size_t semi = value.find(';');
        if (q != std::string::npos && (semi == std::string::npos || semi > q)) {
            const size_t e = value.find('"', q + 1);
            text = value.substr(q + 1, e == std::string::npos ? std::string::npos : e - q - 1);
        }
        if (text.size() > limit) {
            Fail(p_[i_].line, utf8_to_big5("代碼 " + std::to_string(key) + " 有 " + std::to_string(text.size()) +
                                           " 個字元,最多只能有 " + std::to_string(limit) + " 個"));
            return false;
        }
        post_table.quoted[key] = text;
        if (key == 103) post_table.has_x_word = true;
        return true;
    }

    // The first word of a value: " 5;note" gives "5", and a value with nothing before its ";"
    // gives an empty string.
    static std::string Word(const std::string& value) {
        size_t b = 0;
        while (b < value.size() && (value[b] == ' ' || value[b] == '\t')) ++b;
        size_t e = b;
        while (e < value.size() && value[e] != ' ' && value[e] != '\t' && value[e] != ';') ++e;
        return value.substr(b, e - b);
    }

    // Only the first letter counts, so "Yes" and "y" both give 1. On a failure the target keeps
    // its former value.
    bool YesNo(int key, const std::string& value, int* out) {
        size_t b = 0;
        while (b < value.size() && (value[b] == ' ' || value[b] == '\t')) ++b;
        const char c = b < value.size() ? value[b] : '\0';
        if (c == 'Y' || c == 'y') {
            *out = 1;
        } else if (c == 'N' || c == 'n') {
            *out = 0;
        } else {
            return BadValue(key, value, "Y, N");
        }
        return true;
    }

    // Returns false in every case, so a reader can hand it on as its own result.
    bool BadValue(int key, const std::string& value, const char* allowed) {
        Fail(p_[i_].line, utf8_to_big5("代碼 " + std::to_string(key) + " = \"") + Word(value) +
                              utf8_to_big5("\",可用的值: ") + allowed);
        return false;
    }

    // An integer from lo to hi, else a load error.
    bool IntIn(int key, const std::string& value, int lo, int hi, int* out) {
        const int v = read_int_text(Word(value).c_str());
        if (v < lo || v > hi) return BadValue(key, value, (std::to_string(lo) + " - " + std::to_string(hi)).c_str());
        *out = v;
        return true;
    }

    // A false result stops the load. Numbers outside the bounds of keys 800, 801 and 1000-1002 are
    // no error: the field keeps what it had and the load goes on.
    bool Key(int key) {
        PostTable& t = post_table;
        const std::string value = line_value(p_[i_].text);
        const std::string word = Word(value);
        if ((key >= 100 && key <= 124) || (key >= 300 && key <= 329) || (key >= 600 && key <= 603))
            return Quoted(key, value, 19);
        if (key >= 200 && key <= 212) return Quoted(key, value, 9);
        if (key == 400 || key == 401) return Quoted(key, value, 39);
        if (key >= 750 && key <= 756) {
            t.corner[key - 750] = read_real_text(word.c_str());
            return true;
        }
        switch (key) {
        case 500: return IntIn(key, value, 0, 1, &t.k500);
        case 501: return YesNo(key, value, &t.modal_codes);
        case 502: return YesNo(key, value, &t.modal_coords);
        case 503: return YesNo(key, value, &t.blanks);
        case 504: return IntIn(key, value, 0, 1, &t.incremental);
        case 505: {
            // The position in the list is the stored value, so "R" or "r" gives 1. Adding 32 turns
            // an ASCII capital into its small letter.
            static const char* const forms[] = {"I", "R", "A"};
            for (int f = 0; f < 3; ++f)
                if (word.size() == 1 && (word[0] == forms[f][0] || word[0] == forms[f][0] + 32)) {
                    t.arc_form = f;
                    return true;
                }
            return BadValue(key, value, "I, R, A");
        }
        case 506: {
            // Capitals are required here, unlike key 505: "Q" gives 2, "q" is an error.
            static const char* const splits[] = {"N", "2", "Q"};
            for (int f = 0; f < 3; ++f)
                if (word == splits[f]) {
                    t.arc_split = f;
                    return true;
                }
            return BadValue(key, value, "N, 2, Q");
        }
        // Written in degrees, kept in radians: 180 becomes about 3.14159.
        case 507: t.k507 = read_real_text(word.c_str()) * kDegToRad; return true;
        case 508: return IntIn(key, value, 0, 2, &t.seq_mode);
        case 509: t.h_offset = read_int_text(word.c_str()); return true;
        case 510: t.k510 = read_int_text(word.c_str()); return true;
        case 700: return YesNo(key, value, &t.corner_a);
        case 701: return YesNo(key, value, &t.corner_b);
        case 702: return YesNo(key, value, &t.contour_end);
        case 800: {
            const int v = read_int_text(word.c_str());
            if (v >= 0) t.first_seq = v;
            return true;
        }
        case 801: {
            const int v = read_int_text(word.c_str());
            // A step of 0 would repeat one sequence number on line after line, so 0 and below keep
            // the earlier step.
            if (v > 0) t.seq_step = v;
            return true;
        }
        case 1000: {
            const double v = read_real_text(word.c_str());
            if (v >= 0.00000001 && std::isfinite(v)) t.k1000 = v;
            return true;
        }
        case 1001: {
            const double v = read_real_text(word.c_str());
            // This key takes negative values only, from -0.00000001 down.
            if (v <= -0.00000001 && std::isfinite(v)) t.k1001 = v;
            return true;
        }
        case 1002: {
            const double v = read_real_text(word.c_str());
            if (v >= 0.00000001 && std::isfinite(v)) t.k1002 = v;
            return true;
        }
        default: return true;  // a number no key has: ignored
        }
    }

    const std::vector<Piece>& p_;
    size_t i_ = 0;
};

}  // namespace

const std::string& PostTable::Text(int key) const {
    // The static string gives an absent key a reference that stays valid after the return.
    static const std::string empty;
    const auto it = quoted.find(key);
    return it == quoted.end() ? empty : it->second;
}

void PostTable::Reset() {
    // Saved around the wipe, because keys 800 and 801 replace them only when the table holds
    // usable numbers.
    const int first = first_seq, step = seq_step;
    *this = PostTable{};
    first_seq = first;
    seq_step = step;
}

void PostTable::ClearSections() {
    for (CLineList& s : sections) s.Clear();
    for (std::vector<int>& l : section_lines) l.clear();
}

int parse_table_header(const char* line, std::string fields[4]) {
    if (!line) return 1;
    // Text before the first "/" is skipped: "post/a/b/c/d" gives a, b, c and d.
    const char* p = std::strchr(line, '/');
    for (int f = 0; f < 4; ++f) {
        if (!p) return 1;  // the line ends before the field's "/"
        ++p;
        while (*p == ' ' || *p == '\t') ++p;
        const char* e = p;
        while (*e && *e != '/' && *e != '\r' && *e != '\n') ++e;
        // The longest field is 39 characters. On a failure the fields before it are already in the
        // caller's array.
        if (e - p >= 40) return 1;
        fields[f].assign(p, e);
        // The "/" that ends one field also opens the next, so p stays on it.
        p = *e == '/' ? e : nullptr;
    }
    return 0;
}

int load_post_table_bytes(const std::string& bytes) {
    g_error.clear();
    post_table.Reset();
    // Loader keeps a reference to the temporary list of pieces, which lives until the end of this
    // expression; Run has to be called within it.
    const int r = Loader(split_pieces(bytes)).Run();
    if (r == POST_TABLE_OK) post_table_apply_defaults();
    return r;
}

int load_post_table(const char* path) {
    g_error.clear();
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    // Leaves before the table is touched, so an unreadable file keeps the earlier table; the read
    // error below does the same.
    if (!f) return POST_TABLE_UNREADABLE;
    std::string bytes;
    char buf[65536];
    size_t n;
    bool too_big = false;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.append(buf, n);
        if (static_cast<long>(bytes.size()) > kMaxTableBytes) {
            too_big = true;
            break;
        }
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return POST_TABLE_UNREADABLE;
    if (too_big) {
        post_table.Reset();
        g_error = line_text(1) + utf8_to_big5("檔案大於 16 MB,不是後處理定義檔");
        return POST_TABLE_FORMAT;
    }
    return load_post_table_bytes(bytes);
}

const std::string& post_table_error() { return g_error; }

void post_table_apply_defaults() {
    PostTable& t = post_table;
    const double* c = t.corner;
    // Either of the first two ranges being empty switches corner_a off, and a negative bound
    // counts as empty there. The third range ignores the sign, so -5 keeps corner_b on.
    if (c[0] < 0.000001 && c[1] < 0.000001) t.corner_a = 0;
    if (c[2] < 0.000001 && c[3] < 0.000001) t.corner_a = 0;
    if (std::fabs(c[4]) < 0.000001 && std::fabs(c[5]) < 0.000001) t.corner_b = 0;
    if (t.corner[6] < 0.000001) t.corner[6] = 0;
    const int pairs[4][2] = {{2, 1}, {4, 3}, {15, 12}, {16, 13}};
    // Each pair is the section to fill, then its source. The source lines are copied as well, so
    // an error in a filled section 2 names the line in section 1 that holds the text.
    for (const auto& p : pairs)
        if (t.sections[p[0]].GetCount() == 0 && t.sections[p[1]].GetCount() > 0) {
            t.sections[p[0]].Assign(t.sections[p[1]]);
            t.section_lines[p[0]] = t.section_lines[p[1]];
        }
}

/*
 * Splits multiline text with inline format codes into runs that each have one format. Parse drives
 * the work: it hands NextToken the source on the first call and null afterwards, so src_ and pos_
 * carry the place from token to token. NextToken returns a kind together with the code's argument
 * or the plain text. Parse applies format codes to a working run and adds a copy of it to the list
 * for each text or stack token. It also counts open braces and passes the depth down, because
 * closing braces and colons are plain text outside a group.
 */
#include "core/mtext.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/reset.h"

int dxf_acad_version = 12;

namespace {
const bool g_reset_registered = register_reset([] { dxf_acad_version = 12; });

constexpr double kDegToRad = 0.017453292519943295;

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
bool is_delimiter(char c) { return std::strchr(":;\\{|}", c) != nullptr && c != '\0'; }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool ends_with_x(const std::string& s) { return !s.empty() && (s.back() == 'x' || s.back() == 'X'); }
}  // namespace

int dxf_color_to_index(int n) {
    if (n == 0) return 254;
    // The sign is dropped: -3 gives basic[2], which is 10, and -30 gives 30. Zero and 256 have
    // their own indexes, 254 and 255.
    const int m = n < 0 ? -n : n;
    if (m == 256) return 255;
    static const int basic[7] = {12, 14, 10, 11, 9, 13, 15};
    if (m >= 1 && m <= 7) return basic[m - 1];
    return m;
}

void MTextRun::ResetFont() {
    font.clear();
    // Bold, italic, underline, overline, stacked and line-end flags go; the middle and file-font
    // bits stay. Height, width, slant and colour are not touched.
    flags &= kMiddle | kFileFont;
}

void MTextRun::SetFileFont(int on) {
    if (on) {
        flags |= kFileFont;
        flags &= ~(kBold | kItalic | kLineEnd);
    } else {
        flags &= ~kFileFont;
    }
}

void MTextRun::SetHeight(double h) {
    if (h >= 1e-6) height = h;
}

// height0_ keeps the starting height because Parse changes height_, so a parser can be run again.
MTextParser::MTextParser(std::string text, int colour, double height, int code_page)
    : colour_(colour), height_(height), height0_(height), text_(std::move(text)), code_page_(code_page) {}

const MTextRun* MTextParser::GetRun(int i) const {
    if (i < 0 || i >= RunCount()) return nullptr;
    return &runs_[static_cast<size_t>(i)];
}

int MTextParser::CodeKind(size_t pos) const {
    const size_t n = src_.size();
    if (pos >= n) return 0;
    const char c = src_[pos];
    const char d = pos + 1 < n ? src_[pos + 1] : '\0';
    switch (c) {
    case '{': return MT_OPEN;
    case '}': return MT_CLOSE;
    case '^': return d == 'J' ? MT_PARAGRAPH : 0;
    case '|':
        switch (d) {
        case 'b': return MT_BOLD;
        case 'i': return MT_ITALIC;
        case 'c': return MT_CODEPAGE;
        case 'p': return MT_PITCH;
        default: return 0;
        }
    case '\\':
        switch (d) {
        case 'f': return MT_FONT_DESC;
        case 'F': return MT_FONT_FILE;
        case 'S': return MT_STACK;
        case 'L': return MT_UNDERLINE;
        case 'O': return MT_OVERLINE;
        case 'A': return MT_ALIGN;
        case 'P': return MT_PARAGRAPH;
        case 'H': return MT_HEIGHT;
        case 'C': return MT_COLOUR;
        case 'W': return MT_WIDTH;
        case 'Q': return MT_OBLIQUE;
        case 'T': return MT_TRACKING;
        // These numbers are the character codes of the letters themselves; EndsPendingText uses
        // 108 and 111 for \l and \o.
        case 'X': return 88;
        case 'k': return 107;
        case 'l': return 108;
        case 'o': return 111;
        case '~': return 126;
        default: return 0;
        }
    default: return 0;
    }
}

// Codes that end the plain text collected so far, which is then returned
// first.  A backslash as the last character ends it too, so the text before
// it is kept.
bool MTextParser::EndsPendingText(size_t pos, int depth) const {
    const size_t n = src_.size();
    const char c = src_[pos];
    if (c == '\\' && pos + 1 == n) return true;
    if (c == '}') return depth >= 1;
    // The |b, |i, |c and |p codes are not listed below, so within pending text they stay text.
    switch (CodeKind(pos)) {
    case MT_OPEN:
    case MT_FONT_DESC:
    case MT_FONT_FILE:
    case MT_STACK:
    case MT_UNDERLINE:
    case MT_OVERLINE:
    case MT_ALIGN:
    case MT_PARAGRAPH:
    case MT_HEIGHT:
    case MT_COLOUR:
    case MT_WIDTH:
    case MT_OBLIQUE:
    case MT_TRACKING:
    case 108:
    case 111: return true;
    default: return false;
    }
}

void MTextParser::SkipSemicolon() {
    if (pos_ < src_.size() && src_[pos_] == ';') ++pos_;
}

void MTextParser::ReadNumber(std::string& out) {
    while (pos_ < src_.size() && is_number_char(src_[pos_])) out += src_[pos_++];
}

// Goes character by character: the second byte of a Big5 character may equal '\' or '|' and must
// not end the argument. The delimiter itself is left for the caller.
void MTextParser::ReadArgument(std::string& out) {
    while (pos_ < src_.size() && !is_delimiter(src_[pos_])) TakeChar(out);
}

void MTextParser::TakeChar(std::string& out) {
    const auto b = static_cast<unsigned char>(src_[pos_]);
    out += src_[pos_++];
    // With code_page_ up to 20, a byte from A1 up takes the next byte along, so pairs stay whole.
    // The caller makes sure pos_ is inside the text.
    if (code_page_ <= 20 && b >= 0xA1 && pos_ < src_.size()) out += src_[pos_++];
}

// A non-null text starts anew; null goes on from pos_. "ab\Pcd" gives MT_TEXT "ab", MT_PARAGRAPH,
// MT_TEXT "cd", then MT_END. depth is the caller's count of open braces.
int MTextParser::NextToken(const std::string* text, std::string& out, int depth) {
    if (text) {
        src_ = *text;
        pos_ = 0;
    }
    out.clear();
    const size_t n = src_.size();
    for (;;) {
        if (pos_ >= n) return out.empty() ? MT_END : MT_TEXT;
        // Pending text is returned before the code after it is consumed; the next call meets the
        // code with out empty.
        if (!out.empty() && EndsPendingText(pos_, depth)) return MT_TEXT;
        const char c = src_[pos_];
        const char d = pos_ + 1 < n ? src_[pos_ + 1] : '\0';

        if (c == '\\') {
            if (pos_ + 1 >= n) {
                pos_ = n;
                return MT_TRAILING;
            }
            switch (d) {
            case 'f':
            case 'F':
                pos_ += 2;
                ReadArgument(out);
                SkipSemicolon();
                return d == 'f' ? MT_FONT_DESC : MT_FONT_FILE;
            case 'S': {
                pos_ += 2;
                // k looks ahead for the first separator without moving pos_, stepping over whole
                // pairs so that a trail byte equal to '^' is not taken for one.
                size_t k = pos_;
                while (k < n && !std::strchr("#/^;", src_[k])) {
                    const bool lead = code_page_ <= 20 && static_cast<unsigned char>(src_[k]) >= 0xA1;
                    k += lead && k + 1 < n ? 2 : 1;
                }
                if (k < n && src_[k] == '^') {
                    const size_t semi = src_.find(';', k);
                    const size_t stop = semi == std::string::npos ? n : semi + 1;
                    // The '^' form is passed on raw: "\S+1^-1;" stays as it is, and a missing
                    // semicolon is supplied.
                    out = "\\S" + src_.substr(pos_, stop - pos_);
                    if (semi == std::string::npos) out += ';';
                    pos_ = stop;
                    return MT_STACK;
                }
                // Fractions become plain text: "\S1#2;" and "\S1/2;" both give "1/2".
                while (pos_ < n && src_[pos_] != ';') {
                    const char s = src_[pos_];
                    if (s == '#' || s == '/') {
                        out += '/';
                        ++pos_;
                    } else {
                        TakeChar(out);
                    }
                }
                SkipSemicolon();
                return MT_TEXT;
            }
            case 'L':
            case 'l':
                pos_ += 2;
                out = d == 'L' ? "1" : "0";
                return MT_UNDERLINE;
            case 'O':
            case 'o':
                pos_ += 2;
                out = d == 'O' ? "1" : "0";
                return MT_OVERLINE;
            case 'A':
                pos_ += 2;
                if (pos_ < n && src_[pos_] >= '0' && src_[pos_] <= '2')
                    out += src_[pos_++];
                else
                    ReadArgument(out);
                SkipSemicolon();
                return MT_ALIGN;
            case 'P':
                pos_ += 2;
                return MT_PARAGRAPH;
            case 'H':
            case 'W':
                pos_ += 2;
                ReadNumber(out);
                // The x marks a factor for Parse and is kept in lower case: "\H0.7X;" gives
                // "0.7x".
                if (pos_ < n && (src_[pos_] == 'x' || src_[pos_] == 'X')) {
                    out += 'x';
                    ++pos_;
                }
                SkipSemicolon();
                return d == 'H' ? MT_HEIGHT : MT_WIDTH;
            case 'C':
            case 'Q':
            case 'T':
                pos_ += 2;
                ReadNumber(out);
                SkipSemicolon();
                return d == 'C' ? MT_COLOUR : d == 'Q' ? MT_OBLIQUE : MT_TRACKING;
            case 'M':
            case 'U': {
                // \M+nxxxx and \U+xxxx stay in the text as they are.
                const size_t len = d == 'M' ? 5 : 4;
                out += '\\';
                out += d;
                pos_ += 2;
                // pos_ is at the '+' here, so the count is of the bytes after it: exactly 4 for a
                // final "\U+00B0". With too few, the '+' and the rest are read as ordinary text.
                if (pos_ < n && src_[pos_] == '+' && n - pos_ - 1 >= len) {
                    out += '+';
                    for (size_t i = 1; i <= len; ++i) {
                        const char h = src_[pos_ + i];
                        out += h;
                        if (!is_hex(h)) break;
                    }
                    pos_ += len + 1;
                }
                continue;
            }
            // An escaped brace, bar or backslash joins the text, so it neither opens a group nor
            // starts a code.
            case '\\':
            case '{':
            case '|':
            case '}':
                out += d;
                pos_ += 2;
                continue;
            case 'p': {
                // Paragraph indents and tabs: the code and its arguments up
                // to the semicolon go.
                const size_t semi = src_.find(';', pos_ + 2);
                pos_ = semi == std::string::npos ? n : semi + 1;
                continue;
            }
            default:
                // Unknown codes (\X, \k, \~ ...) keep their backslash.  A
                // lead byte keeps its trail byte, which may be a backslash.
                out += '\\';
                ++pos_;
                TakeChar(out);
                continue;
            }
        }

        if (!out.empty()) {
            // Pending text: what follows is text up to the next code.
            if (c == '^' && d == 'j') {
                out += '*';
                pos_ += 2;
                continue;
            }
        } else {
            switch (c) {
            case '{':
                ++pos_;
                return MT_OPEN;
            case '}':
                if (depth >= 1) {
                    ++pos_;
                    return MT_CLOSE;
                }
                break;
            case ':':
                // In a group, a colon at the start of a token comes back alone and Parse ignores
                // it; outside, it is text.
                if (depth != 0) {
                    ++pos_;
                    return MT_COLON;
                }
                break;
            case '^':
                if (d == 'J') {
                    pos_ += 2;
                    return MT_PARAGRAPH;
                }
                if (d == 'j') {
                    out += '*';
                    pos_ += 2;
                    continue;
                }
                break;
            case '|':
                if (pos_ + 1 >= n) {
                    pos_ = n;
                    return MT_TRAILING;
                }
                // "\fArial|b1|i0;Hi" arrives as MT_FONT_DESC "Arial", MT_BOLD "1", MT_ITALIC "0"
                // and MT_TEXT "Hi": each argument stops at the next bar or semicolon.
                if (d == 'b' || d == 'i' || d == 'c' || d == 'p') {
                    pos_ += 2;
                    ReadArgument(out);
                    SkipSemicolon();
                    return d == 'b' ? MT_BOLD : d == 'i' ? MT_ITALIC : d == 'c' ? MT_CODEPAGE : MT_PITCH;
                }
                break;
            default: break;
            }
        }

        // Plain text up to the next backslash, brace or caret.
        TakeChar(out);
        // One character has been taken before this test, so a '^' or '}' that is plain text still
        // moves pos_ on and the outer loop cannot stall.
        while (pos_ < n) {
            const char p = src_[pos_];
            if (p == '\\' || p == '{' || p == '^' || (p == '}' && depth >= 1)) break;
            TakeChar(out);
        }
    }
}

// Always leaves at least one run, and the last one carries kLineEnd.
int MTextParser::Parse() {
    runs_.clear();
    height_ = height0_;
    MTextRun r(colour_, height_);
    r.SetFileFont(1);

    struct Saved {
        // A closing brace brings back these three. Colour carries on, and font and style last
        // until other codes change them or text outside all braces resets them.
        double height, width_factor, oblique;
    };
    std::vector<Saved> saved;  // one per open brace
    int depth = 0;

    auto append = [&](unsigned extra) {
        MTextRun copy = r;
        copy.flags |= extra;
        AddRun(copy);
        r.flags &= ~MTextRun::kLineEnd;
    };

    std::string tok;
    bool first = true;
    for (;;) {
        const int kind = NextToken(first ? &text_ : nullptr, tok, depth);
        first = false;
        if (kind <= MT_END) break;
        switch (kind) {
        case MT_OPEN:
            saved.push_back({r.height, r.width_factor, r.oblique});
            ++depth;
            break;
        case MT_CLOSE:
            if (!saved.empty()) {
                r.SetHeight(saved.back().height);
                r.width_factor = saved.back().width_factor;
                r.oblique = saved.back().oblique;
                saved.pop_back();
            }
            // NextToken reports MT_CLOSE only at depth 1 or more, so depth and saved rise and fall
            // together.
            if (depth > 0) --depth;
            break;
        case MT_TEXT:
        case MT_STACK:
            // Text outside braces loses font, bold, underline and the like set before it; height,
            // width, slant, colour and alignment still apply.
            if (depth == 0) {
                r.ResetFont();
                r.flags |= MTextRun::kFileFont;
            }
            r.text = tok;
            append(kind == MT_STACK ? static_cast<unsigned>(MTextRun::kStacked) : 0u);
            break;
        case MT_FONT_DESC:
            r.ResetFont();
            if (tok == "????") {
                r.flags |= MTextRun::kFileFont;
            } else {
                r.flags &= ~MTextRun::kFileFont;
                r.font = tok;
            }
            break;
        case MT_FONT_FILE:
            r.ResetFont();
            r.flags |= MTextRun::kFileFont;
            r.font = tok;
            break;
        case MT_BOLD:
        case MT_ITALIC:
        case MT_UNDERLINE:
        case MT_OVERLINE: {
            const unsigned bit = kind == MT_BOLD        ? MTextRun::kBold
                                 : kind == MT_ITALIC    ? MTextRun::kItalic
                                 : kind == MT_UNDERLINE ? MTextRun::kUnderline
                                                        : MTextRun::kOverline;
            if (tok == "1") r.flags |= bit;
            if (tok == "0") r.flags &= ~bit;
            break;
        }
        case MT_ALIGN:
            if (tok == "1")
                r.flags |= MTextRun::kMiddle;
            else
                r.flags &= ~MTextRun::kMiddle;
            break;
        case MT_PARAGRAPH:
            if (!runs_.empty()) {
                runs_.back().flags |= MTextRun::kLineEnd;
            } else {
                // There is no run to mark yet, so an empty one is added to keep the leading blank
                // line.
                r.flags |= MTextRun::kLineEnd;
                r.text.clear();
                append(0);
            }
            break;
        case MT_HEIGHT: {
            double h = std::atof(tok.c_str());
            // atof gives 0 for an empty argument, which leaves the height alone. A factor applies
            // to the current height: "0.7x" at height 10 gives 7.
            if (std::fabs(h) >= 1e-6) {
                if (ends_with_x(tok)) h *= r.height;
                r.SetHeight(h);
            }
            break;
        }
        case MT_COLOUR: r.colour = dxf_color_to_index(std::atoi(tok.c_str())); break;
        case MT_WIDTH: {
            double w = std::atof(tok.c_str());
            if (std::fabs(w) >= 0.0001) {
                if (ends_with_x(tok)) w *= r.width_factor;
                r.width_factor = w;
            }
            break;
        }
        case MT_OBLIQUE: {
            const double q = std::atof(tok.c_str());
            // Degrees become radians, 90 giving about 1.5708. Zero and angles of 180 or more
            // either way keep the current slant.
            if (std::fabs(q) >= 1e-6 && std::fabs(q) < 180) r.oblique = q * kDegToRad;
            break;
        }
        default: break;  // ':', \T, |c and |p change nothing
        }
    }
    if (!runs_.empty()) {
        runs_.back().flags |= MTextRun::kLineEnd;
    } else {
        r.ResetFont();
        r.text.clear();
        r.flags |= MTextRun::kLineEnd;
        AddRun(r);
    }
    // After parsing, height_ is the height in force at the end of the text, with changes inside
    // closed braces undone.
    height_ = r.height;
    return 1;
}

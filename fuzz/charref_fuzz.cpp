// Character references in Big5 message texts.  The input is a message as a
// plug-in hands it back or the program builds it (Big5 bytes, read in place
// so a read past its end is caught), shown as the message box, the prompt
// line and the window title show it (shown_utf8 into a QString).  From the
// same bytes the harness also takes names (the text shown, the bytes as
// UTF-8 when they are, and code points of every plane made from the bytes)
// and carries each through a message (path_text) and back.
//
// What must hold for any input:
// - the shown text is valid UTF-8 and valid UTF-16, no longer than the
//   message's plain decoding, and equals what a decoder of the harness's
//   own makes of it: a reference "&#n;" (1 to 8 decimal digits) to a
//   character beyond ASCII other than a C1 control and a surrogate, or to
//   '&', becomes its character, and everything else stays as written;
// - a reference never makes a control character: the shown text holds each
//   control character (NUL among them) no more often than the plain one;
// - no ASCII byte of a message is lost, except the trail byte of a Big5
//   pair; no ASCII byte of a name is lost, whether the name is UTF-8 or not;
// - a valid name goes into a message of strict Big5 (it decodes and encodes
//   back to the same bytes, with no '?' the name did not hold) and comes
//   back as exactly that name, except that a C1 control Big5 lacks shows as
//   its reference.
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/harness.h"
#include "platform/encoding.h"

namespace {

// Decodes UTF-8 by the standard's rules; false for anything else.
bool decode_utf8(std::string_view s, std::vector<char32_t>* out) {
    out->clear();
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        char32_t cp = n == 1 ? c : c & (0x7Fu >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t >> 6) != 2) return false;
            cp = (cp << 6) | (t & 0x3Fu);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        out->push_back(cp);
        i += n;
    }
    return true;
}

std::string encode_utf8(const std::u32string& cps) {
    std::string out;
    for (const char32_t cp : cps) {
        const int n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        const unsigned char lead[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
        out += static_cast<char>(lead[n] | (cp >> (6 * (n - 1))));
        for (int k = n - 2; k >= 0; --k) out += static_cast<char>(0x80 | ((cp >> (6 * k)) & 0x3F));
    }
    return out;
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool shown_by_reference(char32_t cp) {
    return cp == '&' || (cp >= 0xA0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF));
}

// The shown text of a plain decoded text, by the rule above: code points in,
// code points out.
std::u32string expected_shown(const std::vector<char32_t>& text) {
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '#') {
            size_t j = i + 2;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            const size_t digits = j - (i + 2);
            if (digits >= 1 && digits <= 8 && j < text.size() && text[j] == ';') {
                char32_t v = 0;
                for (size_t k = i + 2; k < j; ++k) v = v * 10 + (text[k] - '0');
                if (shown_by_reference(v)) {
                    out += v;
                    i = j + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

// True when every byte of `part` is found in `whole` in order.
bool in_order(const std::string& part, const std::string& whole) {
    size_t at = 0;
    for (const char c : part) {
        at = whole.find(c, at);
        if (at == std::string::npos) return false;
        ++at;
    }
    return true;
}

// The ASCII bytes of a Big5 message that stand alone: not the trail byte of
// a lead byte followed by a byte Big5 allows as a trail.
std::string lone_ascii_of_big5(std::string_view big5) {
    std::string out;
    for (size_t i = 0; i < big5.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(big5[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < big5.size()) {
            const unsigned char t = static_cast<unsigned char>(big5[i + 1]);
            if ((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE)) {
                ++i;
                continue;
            }
        }
        if (c < 0x80) out += static_cast<char>(c);
    }
    return out;
}

// The shown text as the widgets take it.  Qt's UTF-8 decoding drops a byte
// order mark (U+FEFF) at the start, a character that shows as nothing.
void check_qstring(const std::string& utf8, const char* what) {
    const QString q = QString::fromStdString(utf8);
    fuzz_check(q.isValidUtf16(), what, "not valid UTF-16");
    const std::string_view bom = "\xEF\xBB\xBF";
    const std::string back = q.toStdString();
    fuzz_check(back == utf8 || (utf8.starts_with(bom) && back == utf8.substr(bom.size())), what,
               "does not come back from UTF-16");
}

// A valid name through a message and back.
void check_name(const std::vector<char32_t>& name_cps, const std::string& name) {
    const std::string big5 = path_text(name);
    fuzz_check(utf8_to_big5(big5_to_utf8(big5)) == big5, "a name's message is not strict Big5", name);
    if (name.find('?') == std::string::npos)
        fuzz_check(big5.find('?') == std::string::npos, "a character of a name became '?'", name);
    const std::string shown = shown_utf8(big5);
    std::vector<char32_t> shown_cps;
    fuzz_check(decode_utf8(shown, &shown_cps), "a name's shown text is not UTF-8", shown);
    // Each character comes back as itself; a C1 control Big5 lacks may come
    // back as its reference, as written.
    size_t at = 0;
    for (const char32_t cp : name_cps) {
        if (at < shown_cps.size() && shown_cps[at] == cp) {
            ++at;
            continue;
        }
        const std::string ref = "&#" + std::to_string(static_cast<unsigned>(cp)) + ";";
        bool as_ref = cp >= 0x80 && cp <= 0x9F && at + ref.size() <= shown_cps.size();
        for (size_t k = 0; as_ref && k < ref.size(); ++k) as_ref = shown_cps[at + k] == static_cast<char32_t>(ref[k]);
        fuzz_check(as_ref, "a name does not come back whole", name + " -> " + shown);
        at += ref.size();
    }
    fuzz_check(at == shown_cps.size(), "a name comes back with more", name + " -> " + shown);
    check_qstring(shown, "a name's shown text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string_view msg(reinterpret_cast<const char*>(data), size);

    // The message as shown.
    const std::string plain = big5_to_utf8(msg);
    const std::string shown = shown_utf8(msg);
    std::vector<char32_t> plain_cps, shown_cps;
    fuzz_check(decode_utf8(plain, &plain_cps), "the plain decoding is not UTF-8");
    fuzz_check(decode_utf8(shown, &shown_cps), "the shown text is not UTF-8", shown);
    fuzz_check(shown.size() <= plain.size(), "the shown text is longer than the plain one");
    check_qstring(shown, "the shown text");
    fuzz_check(std::u32string(shown_cps.begin(), shown_cps.end()) == expected_shown(plain_cps),
               "references decoded against the rule", shown);
    for (char32_t c = 0; c <= 0x9F; ++c) {
        if (!is_control(c)) continue;
        size_t in_plain = 0, in_shown = 0;
        for (const char32_t cp : plain_cps) in_plain += cp == c;
        for (const char32_t cp : shown_cps) in_shown += cp == c;
        fuzz_check(in_shown <= in_plain, "a reference made a control character", std::to_string(c));
    }
    fuzz_check(in_order(lone_ascii_of_big5(msg), plain), "an ASCII byte of the message was lost", plain);

    // Names: the shown text itself, the bytes when they are UTF-8, and code
    // points of every plane from each three bytes.
    check_name(shown_cps, shown);
    std::vector<char32_t> raw_cps;
    if (decode_utf8(msg, &raw_cps)) check_name(raw_cps, std::string(msg));
    std::u32string made;
    for (size_t i = 0; i + 3 <= size && made.size() < 64; i += 3) {
        char32_t cp = ((static_cast<char32_t>(data[i]) << 16) | (data[i + 1] << 8) | data[i + 2]) % 0x110000;
        if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800;
        made += cp;
    }
    if (!made.empty()) check_name(std::vector<char32_t>(made.begin(), made.end()), encode_utf8(made));

    // Any bytes as a name (a name from an older system need not be UTF-8):
    // its ASCII characters all reach the shown text.
    std::string name_ascii;
    for (const char c : msg)
        if (static_cast<unsigned char>(c) < 0x80) name_ascii += c;
    fuzz_check(in_order(name_ascii, shown_utf8(path_text(msg))), "an ASCII character of a name was lost");
    return 0;
}

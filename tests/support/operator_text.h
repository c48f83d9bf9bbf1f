// What the operator reads, checked the way a Chinese-reading operator would
// read it: every text the program shows must decode from the encoding it
// was written in, and must be in Traditional Chinese.
//
// A text is faulty when
// - its Big5 bytes do not convert strictly (a byte sequence that is no Big5
//   character, e.g. UTF-8 passed on as if it were Big5);
// - it holds U+FFFD or a character of U+0080-U+00FF (Big5 or UTF-8 bytes
//   shown as Latin-1: "§A¦n", "åº—");
// - it holds '?' where a character was lost: "??", or a '?' right after a
//   non-ASCII character other than a question's own ending (嗎 呢);
// - it holds English words: an ASCII word of three or more letters that is
//   not an acronym in capitals (COM2, NC, CNC, DXF and the like stay) nor
//   the extension of a file pattern ("*.txt").
// File names, folders and other names the operator or the system gave are
// taken out first (they may hold any letters), as are the allowed words.
#pragma once

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace operator_text {

// Big5 (code page 950) to UTF-8 without replacement: nothing when a byte
// sequence is not Big5.
inline std::optional<std::string> strict_big5(std::string_view big5) {
    iconv_t cd = iconv_open("UTF-8", "CP950");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(big5.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(big5.data());
    size_t left = big5.size();
    char* dst = out.data();
    size_t room = out.size();
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || left != 0) return std::nullopt;
    out.resize(out.size() - room);
    return out;
}

// The code points of a UTF-8 text; an invalid sequence gives U+FFFD.
inline std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (t & 0x3F);
        }
        out.push_back(ok ? cp : 0xFFFD);
        i += ok ? n : 1;
    }
    return out;
}

inline bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The faults of a UTF-8 text (empty when it reads right).  names: file
// names, folders and other given names the text may carry as they are;
// allowed: words of other languages the program keeps on purpose.
inline std::vector<std::string> faults_utf8(std::string text, const std::vector<std::string>& names = {},
                                            const std::vector<std::string>& allowed = {}) {
    std::vector<std::string> faults;
    // Longer names first, so a folder goes before the file names in it.
    std::vector<std::string> cut = names;
    for (const std::string& a : allowed) cut.push_back(a);
    std::sort(cut.begin(), cut.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& n : cut) {
        if (n.empty()) continue;
        for (size_t at = text.find(n); at != std::string::npos; at = text.find(n, at)) text.replace(at, n.size(), " ");
    }
    const std::vector<char32_t> cps = code_points(text);
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c == 0xFFFD) faults.push_back("a character that did not decode (U+FFFD)");
        if (c >= 0x80 && c <= 0xFF) faults.push_back("a Latin-1 character (bytes shown in the wrong encoding)");
        if (c == '?') {
            const char32_t before = i > 0 ? cps[i - 1] : U' ';
            const char32_t after = i + 1 < cps.size() ? cps[i + 1] : U' ';
            if (before == '?' || after == '?') faults.push_back("'?' in place of characters");
            else if (before >= 0x80 && before != U'嗎' && before != U'呢') faults.push_back("'?' in place of a character");
        }
    }
    for (size_t i = 0; i < cps.size();) {
        if (!ascii_letter(cps[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        bool lower = false;
        std::string word;
        while (j < cps.size() && ascii_letter(cps[j])) {
            lower = lower || (cps[j] >= 'a' && cps[j] <= 'z');
            word += static_cast<char>(cps[j]);
            ++j;
        }
        // A file pattern ("*.txt") is no word.
        const bool pattern = i >= 2 && cps[i - 1] == '.' && cps[i - 2] == '*';
        if (lower && word.size() >= 3 && !pattern) faults.push_back("an English word \"" + word + "\"");
        i = j;
    }
    return faults;
}

// The faults of a Big5 text as the program keeps it for display.
inline std::vector<std::string> faults_big5(const std::string& big5, const std::vector<std::string>& names = {},
                                            const std::vector<std::string>& allowed = {}) {
    const std::optional<std::string> utf8 = strict_big5(big5);
    if (!utf8) return {"bytes that are no Big5 text"};
    return faults_utf8(*utf8, names, allowed);
}

}  // namespace operator_text

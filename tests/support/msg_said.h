// How many of the message boxes captured said a message of the string
// table: the boxes whose text holds, in order, every stretch of words of
// the message's text between its conversions (the numbers and words the
// program fills in may be anything).
#pragma once

#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/strtab.h"

namespace said {

// The stretches of a printf format between its conversions ("%%" is a
// per cent sign of the text).
inline std::vector<std::string> words_of(const char* format) {
    std::vector<std::string> out(1);
    for (const char* p = format; p && *p; ++p) {
        if (*p != '%') {
            out.back() += *p;
            continue;
        }
        if (p[1] == '%') {
            out.back() += '%';
            ++p;
            continue;
        }
        // Flags, width, precision and length, then the conversion.
        ++p;
        while (*p && std::string("-+ #0123456789.*lhLqjzt").find(*p) != std::string::npos) ++p;
        if (!*p) break;
        out.emplace_back();
    }
    std::vector<std::string> words;
    for (std::string& w : out)
        if (!w.empty()) words.push_back(std::move(w));
    return words;
}

inline int times_said(int id) {
    const std::vector<std::string> words = words_of(str_utf8(id));
    if (words.empty()) return 0;
    int n = 0;
    for (const MsgBoxRequest& b : msg_capture().boxes) {
        const std::string t = big5_to_utf8(b.text);
        size_t at = 0;
        bool all = true;
        for (const std::string& w : words) {
            at = t.find(w, at);
            if (at == std::string::npos) {
                all = false;
                break;
            }
            at += w.size();
        }
        n += all;
    }
    return n;
}

}  // namespace said

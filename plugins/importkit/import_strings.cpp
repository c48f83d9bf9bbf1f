// Strings of the import records: zero-terminated 16-bit arrays while the
// plug-in works, rewritten in place into code-page bytes for byte callers.
//
// Names from the file are widened one byte to one character, so characters
// below 256 stand for bytes and go back unchanged; any other character is
// written in the program's code page (Big5).
#include <cstring>

#include "platform/encoding.h"
#include "plugins/importkit/import_kit.h"

size_t istr_len(const char16_t* s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

namespace {
IstrWidenFn g_widener = nullptr;
}

void istr_set_widener(IstrWidenFn fn) { g_widener = fn; }
IstrWidenFn istr_widener() { return g_widener; }

char16_t* istr_widen(std::string_view bytes) {
    if (g_widener) {
        static std::u16string buf;
        g_widener(bytes, buf);
        auto* w = static_cast<char16_t*>(import_alloc_quiet((buf.size() + 1) * sizeof(char16_t)));
        if (w && !buf.empty()) std::memcpy(w, buf.data(), buf.size() * sizeof(char16_t));
        return w;
    }
    auto* w = static_cast<char16_t*>(import_alloc_quiet((bytes.size() + 1) * sizeof(char16_t)));
    if (!w) return nullptr;
    for (size_t i = 0; i < bytes.size(); ++i) w[i] = static_cast<unsigned char>(bytes[i]);
    return w;
}

char16_t* istr_dup(const char16_t* s) {
    if (!s) return nullptr;
    size_t n = istr_len(s);
    auto* w = static_cast<char16_t*>(import_alloc_quiet((n + 1) * sizeof(char16_t)));
    if (w) std::memcpy(w, s, n * sizeof(char16_t));
    return w;
}

bool istr_equal(const char16_t* a, const char16_t* b) {
    if (!a || !b) return istr_len(a) == 0 && istr_len(b) == 0;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

void istr_free(IMPORT_STR* s) {
    if (!s) return;
    import_release(s->w);
    s->w = nullptr;
}

void istr_assign(IMPORT_STR* s, std::string_view bytes) {
    if (!s) return;
    char16_t* w = istr_widen(bytes);
    istr_free(s);
    s->w = w;
}

namespace {

// Appends the UTF-8 form of one UTF-16 unit (lone surrogates become '?').
void utf8_of(char16_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        out += '?';
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

void istr_to_ansi_inplace(IMPORT_STR* s) {
    if (!s || !s->w) return;
    char16_t* w = s->w;
    char* out = reinterpret_cast<char*>(w);
    size_t n = istr_len(w);
    size_t j = 0;
    std::string u8;
    for (size_t i = 0; i < n; ++i) {
        char16_t c;
        std::memcpy(&c, reinterpret_cast<const char*>(w) + 2 * i, sizeof c);
        // Without a widener the characters below 256 are the file's bytes;
        // with one every character is UTF-16.
        if (c < 0x80 || (c < 0x100 && !g_widener)) {
            out[j++] = static_cast<char>(c);
            continue;
        }
        // Each character takes at most the two bytes it occupied.
        u8.clear();
        utf8_of(c, u8);
        std::string b5 = utf8_to_big5(u8);
        if (b5.empty() || b5.size() > 2) {
            out[j++] = '?';
        } else {
            for (char b : b5) out[j++] = b;
        }
    }
    out[j] = '\0';
}

void istr_to_low_bytes_inplace(IMPORT_STR* s) {
    if (!s || !s->w) return;
    char* out = reinterpret_cast<char*>(s->w);
    size_t n = istr_len(s->w);
    for (size_t i = 0; i < n; ++i) {
        char16_t c;
        std::memcpy(&c, out + 2 * i, sizeof c);
        out[i] = static_cast<char>(c & 0xFF);
    }
    out[n] = '\0';
}

void list_to_ansi(IMPORT_EHEAD* h) {
    if (!h) return;
    IMPORT_NODE* n = h->first;
    for (int i = 0; n && i < h->no; ++i, n = n->next) {
        switch (n->kind) {
        case IK_INSERT:
            istr_to_ansi_inplace(&static_cast<IMPORT_INSERT*>(n)->name);
            break;
        case IK_TEXT: {
            auto* t = static_cast<IMPORT_TEXT*>(n);
            istr_to_ansi_inplace(&t->style);
            istr_to_ansi_inplace(&t->font);
            break;
        }
        case IK_MTEXT: {
            auto* m = static_cast<IMPORT_MTEXT*>(n);
            istr_to_low_bytes_inplace(&m->contents);
            istr_to_ansi_inplace(&m->style);
            break;
        }
        case IK_BLOCK: {
            auto* b = static_cast<IMPORT_BLOCK*>(n);
            istr_to_ansi_inplace(&b->name);
            list_to_ansi(&b->members);
            break;
        }
        default:
            break;
        }
    }
}

/*
 * Hands the operator's typed text to the caller one line at a time, as character codes. The first
 * next_change_text_line call runs the installed dialog into a scratch file and keeps that file
 * open; later calls read on through fget_line and pack the bytes into the shared text_line_codes.
 * Reaching the end closes and deletes the file, so the call after a -3 runs the dialog again.
 */
#include "text/textlines.h"

#include <cstdio>
#include <string>

#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/reset.h"

uint16_t text_line_codes[TEXT_LINE_CODES_MAX];

namespace {

TextListDialogFn g_dialog = nullptr;
FILE* g_file = nullptr;
std::string g_path;

const bool g_reset_registered = register_reset([] {
    close_change_text_lines();
    for (uint16_t& c : text_line_codes) c = 0;
});

}  // namespace

void set_text_list_dialog(TextListDialogFn fn) { g_dialog = fn; }

void close_change_text_lines() {
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
    if (!g_path.empty()) std::remove(g_path.c_str());
    g_path.clear();
}

// buf needs room for max + 1 bytes because of the closing zero. An empty line gives 0, which
// callers must keep apart from the -1 of the file's end.
int fget_line(char* buf, int max, void* file) {
    FILE* f = static_cast<FILE*>(file);
    if (!buf || max <= 0 || !f) return -1;
    int n = 0;
    int c = std::fgetc(f);
    if (c == EOF) {
        buf[0] = '\0';
        return -1;
    }
    while (c != EOF && c != '\n') {
        // Tested before the length, so a line of exactly max bytes followed by CR LF ends here and
        // leaves no empty line for the next call.
        if (c == '\r') {
            int next = std::fgetc(f);
            if (next == '\n' || next == EOF) break;
            c = next;  // a lone CR carries nothing
            continue;
        }
        if (n >= max) {
            std::ungetc(c, f);
            break;
        }
        if (big5_lead(static_cast<unsigned char>(c))) {
            // With max 254 and 253 bytes stored, a lead byte goes back to the file and opens the
            // next piece.
            if (n + 2 > max) {  // keep the character whole for the next call
                std::ungetc(c, f);
                break;
            }
            int trail = std::fgetc(f);
            buf[n++] = static_cast<char>(c);
            if (trail == EOF) break;
            if (trail == '\r' || trail == '\n') {
                std::ungetc(trail, f);
            } else {
                buf[n++] = static_cast<char>(trail);
            }
        } else {
            buf[n++] = static_cast<char>(c);
        }
        c = std::fgetc(f);
    }
    buf[n] = '\0';
    return n;
}

int next_change_text_line() {
    if (!g_file) {
        // A scratch file of this process: two running programs never read
        // each other's lines.
        const std::string& folder = private_temp_folder();
        if (folder.empty()) return -2;
        const std::string path = folder + "/~~chgw";
        if (!g_dialog || g_dialog(path.c_str()) <= 0) {
            std::remove(path.c_str());
            return -1;
        }
        g_file = std::fopen(path.c_str(), "rb");
        if (!g_file) return -2;
        g_path = path;
    }
    char line[256];
    if (fget_line(line, 254, g_file) < 0) {
        close_change_text_lines();
        return -3;
    }
    int n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line); *p && n < TEXT_LINE_CODES_MAX; ++p) {
        // Bytes below 32 and from 128 to 160 are dropped, as is a high byte with nothing after it;
        // 0xA4 0x40 becomes the one code 0xA440.
        if (*p >= 32 && *p <= 127) {
            text_line_codes[n++] = *p;
        } else if (*p > 160 && p[1] != 0) {
            text_line_codes[n++] = static_cast<uint16_t>(*p << 8 | p[1]);
            ++p;
        }
    }
    return n;
}

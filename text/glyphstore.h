// Storing what is drawn in the character cell as one character of an own
// font file, and the change logs of font files.  The character maker
// commands and the font generator store through the same routine, so a
// file they build from the same drawings is the same byte for byte.
#pragma once

#include <cstdint>

// The kind of a store, as its change-log line names it.
enum GlyphLogKind : int { GLYPH_LOG_CLEARED = 0, GLYPH_LOG_MODIFIED = 1, GLYPH_LOG_CREATED = 2 };
// "Cleared ", "Modified", "Created " (eight characters each).
const char* glyph_log_kind_text(int kind);

// Results of store_drawing_glyph besides 0 (done).
enum : int {
    GLYPH_STORE_DECLINED = -1,        // a question was answered Cancel, or the file could not be opened
    GLYPH_STORE_CLEAR_DECLINED = -2,  // nothing selected and the clearing was declined
    GLYPH_STORE_NOTHING = -3,         // no glyph data, or the file could not be written (message shown)
};

// The questions of a store, by string id: 3131 (nothing selected: clear
// the character?), 3133 (the file is read-only: make it writable?), 3132
// (the character exists: overwrite it?).  1 goes on; anything else stops.
using GlyphStoreAskFn = int (*)(int string_id);

struct GlyphStoreRequest {
    const char* path = nullptr;  // the own font file
    int font_class = 0;          // FONT_CLASS_SYMBOL, _ENGLISH or _CHINESE
    // Chinese: the Big5 code of the slot; English: the code; symbol: the
    // symbol number 1-256.
    unsigned code = 0;
    int single_line = 0;  // strokes (1) or outlines (0)
    int scrambled = 1;    // the file is stored scrambled
    // The glyph is flushed to the disk before the index points at it.
    bool sync = true;
    GlyphStoreAskFn ask = nullptr;  // null answers every question with OK
};

// Stores the selected entities of draw_list (inside the glyph cell) as the
// character of the request, or clears the character when nothing is
// selected: the glyph is appended at the end of the file, then its index
// slot points at it (a symbol also gets its box and raises the count); a
// clear zeroes the slot (and a symbol's box) and leaves the length field.
// The old glyph's bytes stay in the file.  The index changes only after the
// whole glyph is written (and flushed when asked); a failed write shows
// 2025 and leaves the index as it was.  0 when done, with *log_kind set;
// else a GLYPH_STORE_ result.
int store_drawing_glyph(const GlyphStoreRequest& req, int* log_kind);

// The change-log line of a store, appended to the log file (made writable
// first when it is read-only).  code: the code as chosen (a GB code in GB
// mode), the character for English, the number for symbols.  0, or -1 when
// the log cannot be written.
int append_glyph_log(const char* log_path, int font_class, unsigned code, int kind);
// The line of a kerning edit of an English character.
int append_kern_log(const char* log_path, unsigned code);

/*
 * Writes the selected entities of the drawing into an own font file as one character, or zeroes
 * that character's index entry when nothing is selected, and appends dated lines to change logs. A
 * store keeps a fixed order: ask, open, read the key and the old entry, append the glyph data,
 * then write the index entry that makes the data reachable, and last renew the font's length. The
 * glyph writers find the file through the global font_fd, set for that one step. A store hands
 * back its kind, which the glyph log line names.
 */
#include "text/glyphstore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/entity.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/hookguard.h"
#include "text/fontfile.h"
#include "text/fontscramble.h"
#include "text/fontwrite.h"
#include "text/glyphcache.h"
#include "text/strokewrite.h"

namespace {

// A request without a callback goes on as if the question had been answered with 1.
int ask(const GlyphStoreRequest& req, int id) { return req.ask ? req.ask(id) : 1; }

// Adds the owner's write permission; false when it cannot.
bool make_writable(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0) return false;
    // The present mode bits are kept and the owner's write bit is added: 0444 becomes 0644.
    return chmod(path, (st.st_mode & 07777) | S_IWUSR) == 0;
}

// A file that cannot be examined does not count as read-only, so the open that follows is what
// reports it.
bool is_read_only(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

// The index entry of a slot as stored.
void encode_entry(uint8_t* entry, uint32_t value, uint32_t slot, int scrambled, uint8_t key) {
    // The scrambling takes the slot's offset and the file's key, so an entry must be encoded for
    // the slot it is written to.
    ByteWriter(entry, 4).u32(value);
    if (scrambled) scramble_index_entry(entry, slot, key, font_scramble_table);
}

// Closes the file on every early return. Where the result of close matters, the code closes by
// hand and sets fd to -1, so that the descriptor is not closed twice.
struct FdGuard {
    int fd;
    ~FdGuard() {
        if (fd >= 0) close(fd);
    }
};

// Opens a log for appending, made writable first when it is read-only.
FILE* open_log(const char* log_path) {
    if (!log_path || !*log_path) return nullptr;
    if (is_read_only(log_path)) make_writable(log_path);
    return std::fopen(log_path, "a");
}

void log_time(std::tm* tm) {
    const std::time_t t = std::time(nullptr);
    localtime_r(&t, tm);
}

}  // namespace

const char* glyph_log_kind_text(int kind) {
    switch (kind) {
    case GLYPH_LOG_CLEARED: return "Cleared ";
    case GLYPH_LOG_MODIFIED: return "Modified";
    default: return "Created ";
    }
}

int store_drawing_glyph(const GlyphStoreRequest& req, int* log_kind) {
    if (!req.path || !*req.path) return GLYPH_STORE_DECLINED;
    const bool clear = !has_selected(&draw_list);
    if (clear && ask(req, 3131) != 1) return GLYPH_STORE_CLEAR_DECLINED;
    if (is_read_only(req.path)) {
        if (ask(req, 3133) != 1) return GLYPH_STORE_DECLINED;
        make_writable(req.path);
    }
    FdGuard fd{open(req.path, O_RDWR | O_CLOEXEC)};
    if (fd.fd < 0) {
        error_id(3001);
        return GLYPH_STORE_DECLINED;
    }
    // Glyphs kept from the file are read again after this change.
    glyph_cache_clear();
    const bool symbol = req.font_class == FONT_CLASS_SYMBOL;
    // Slot 0 stands for a code that has no place in the index. Symbols count from 1, so symbol 1
    // takes the place of code 0 and symbol 256 that of code 255; 257 keeps slot 0 and is declined
    // below.
    uint32_t slot = 0;
    if (req.font_class == FONT_CLASS_CHINESE) slot = dbcs_index_slot(req.code);
    else if (symbol) slot = req.code >= 1 && req.code <= 256 ? sbcs_index_slot(req.code - 1) : 0;
    else slot = req.code <= 255 ? sbcs_index_slot(req.code) : 0;
    if (slot == 0) return GLYPH_STORE_DECLINED;

    uint8_t key = 0;
    uint8_t entry[4];
    if ((req.scrambled && !read_exactly_at(fd.fd, &key, 1, FONT_KEY_OFFSET)) || !read_exactly_at(fd.fd, entry, 4, slot)) {
        error_id(3002);
        return GLYPH_STORE_DECLINED;
    }
    if (req.scrambled) descramble_index_entry(entry, slot, key, font_scramble_table);
    // A zero offset marks an empty slot, so the overwrite question comes up for a filled one.
    const bool existed = ByteReader(entry, 4).u32() != 0;
    if (existed && ask(req, 3132) != 1) return GLYPH_STORE_DECLINED;

    if (clear) {
        encode_entry(entry, 0, slot, req.scrambled, key);
        if (!write_exactly_at(fd.fd, entry, 4, slot) ||
            (symbol && update_symbol_box(fd.fd, static_cast<int>(req.code), nullptr, req.scrambled) != 0)) {
            error_id(2025);
            return GLYPH_STORE_NOTHING;
        }
        // A write error may surface at close, so its result decides whether the clear counts as
        // done.
        if (close(fd.fd) != 0) {
            fd.fd = -1;
            error_id(2025);
            return GLYPH_STORE_NOTHING;
        }
        fd.fd = -1;
        if (log_kind) *log_kind = GLYPH_LOG_CLEARED;
        return 0;
    }

    // The symbol's box: the extents of the selection in cell values.
    int16_t box[4] = {};
    if (symbol) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (ext_of_selected(&draw_list, &x0, &y0, &x1, &y1) > 0) {
            const long v[4] = {glyph_cell_value_x(x0), glyph_cell_value_y(y0), glyph_cell_value_x(x1),
                               glyph_cell_value_y(y1)};
            // Clamped before the narrowing: 40000 is stored as 32767, where a bare cast would wrap
            // it to -25536.
            for (int i = 0; i < 4; ++i) box[i] = static_cast<int16_t>(std::clamp(v[i], -32768L, 32767L));
        }
    }
    const int kind = req.font_class == FONT_CLASS_ENGLISH ? GLYPH_KIND_ENGLISH : symbol ? 2 : 0;
    // Symbol numbers and Chinese codes go in as 0, so that symbol 45 is not taken for the hyphen,
    // whose profile is treated specially.
    const unsigned profile_code = req.font_class == FONT_CLASS_ENGLISH ? req.code : 0;
    uint32_t offset = 0;
    int written;
    {
        // The guard's block ends before the file is closed, so font_fd is not left holding a
        // closed descriptor.
        const HookGuard<int> writing(font_fd, fd.fd);
        written = req.single_line ? write_drawing_strokes(req.scrambled, kind, profile_code, &offset)
                                  : write_drawing_glyph(req.scrambled, kind, profile_code, &offset);
    }
    if (written == GLYPH_OUT_OF_RANGE) error_id(2025);
    if (written <= 0) return GLYPH_STORE_NOTHING;
    // Only a glyph that is wholly on the disk gets into the index.
    if (req.sync && fdatasync(fd.fd) != 0) {
        // offset is where the new glyph begins, so the cut takes the appended bytes off again; the
        // index has not been touched yet.
        [[maybe_unused]] int cut = ftruncate(fd.fd, offset);
        error_id(2025);
        return GLYPH_STORE_NOTHING;
    }
    encode_entry(entry, offset, slot, req.scrambled, key);
    if (!write_exactly_at(fd.fd, entry, 4, slot)) {
        [[maybe_unused]] int cut = ftruncate(fd.fd, offset);
        error_id(2025);
        return GLYPH_STORE_NOTHING;
    }
    if (symbol && update_symbol_box(fd.fd, static_cast<int>(req.code), box, req.scrambled) != 0) {
        error_id(2025);
        return GLYPH_STORE_NOTHING;
    }
    // Closed before the length is renewed by path; after a failed close the length is left alone.
    const int closed = close(fd.fd);
    fd.fd = -1;
    if (closed != 0 || update_font_length(req.path) != 0) {
        error_id(2025);
        return GLYPH_STORE_NOTHING;
    }
    if (log_kind) *log_kind = existed ? GLYPH_LOG_MODIFIED : GLYPH_LOG_CREATED;
    return 0;
}

int append_glyph_log(const char* log_path, int font_class, unsigned code, int kind) {
    FILE* f = open_log(log_path);
    if (!f) return -1;
    std::tm tm {};
    log_time(&tm);
    const char* text = glyph_log_kind_text(kind);
    int n;
    if (font_class == FONT_CLASS_CHINESE) {
        const unsigned lead = (code >> 8) & 0xFF, trail = code & 0xFF;
        n = std::fprintf(f, "%c%c %2X%2X %s on %02d-%02d-%04d(%d) time:%02d:%02d\n", static_cast<int>(lead),
                         static_cast<int>(trail), lead, trail, text, tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                         tm.tm_wday + 1, tm.tm_hour, tm.tm_min);
    } else if (font_class == FONT_CLASS_ENGLISH) {
        n = std::fprintf(f, "%c %2X %s on %02d-%02d-%04d(%d) time:%02d:%02d\n", static_cast<int>(code & 0xFF),
                         code & 0xFF, text, tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, tm.tm_wday + 1, tm.tm_hour,
                         tm.tm_min);
    } else {
        n = std::fprintf(f, "%-3d %s on %02d-%02d-%04d(%d) time:%02d:%02d\n", static_cast<int>(code), text,
                         tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, tm.tm_wday + 1, tm.tm_hour, tm.tm_min);
    }
    // Buffered text may reach the disk only in fclose, so a full disk can show there and both
    // results count.
    const bool closed = std::fclose(f) == 0;
    return n > 0 && closed ? 0 : -1;
}

int append_kern_log(const char* log_path, unsigned code) {
    FILE* f = open_log(log_path);
    if (!f) return -1;
    std::tm tm {};
    log_time(&tm);
    const int n = std::fprintf(f, "%c %2X kern modified on %02d-%02d-%04d(%d) time:%02d:%02d\n",
                               static_cast<int>(code & 0xFF), code & 0xFF, tm.tm_mon + 1, tm.tm_mday,
                               tm.tm_year + 1900, tm.tm_wday + 1, tm.tm_hour, tm.tm_min);
    const bool closed = std::fclose(f) == 0;
    return n > 0 && closed ? 0 : -1;
}

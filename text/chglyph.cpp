/*
 * Gives characters another glyph by copying a catalogue entry into a GlyphSource, opening its file
 * when the font is not TrueType, and passing both through rebind_from. The file reaches the glyph
 * code through the shared font_fd, which both entry points guard and give back on return. A failed
 * open shows a message and yields -1.
 */
#include "text/chglyph.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/fontcat.h"
#include "core/messages.h"
#include "platform/hookguard.h"
#include "text/fontfile.h"
#include "text/layout.h"
#include "text/textstring.h"

namespace {

// A catalogue entry ready to read glyphs from.
struct GlyphSource {
    std::string name;  // file base name, at most 79 characters
    std::string path;
    bool ttf = false;
    int face_index = -1;
    int face_offset = 0;

    // Copies the strings, so the entry no longer depends on the catalogue's buffers. A null name
    // or path becomes empty, and the face numbers are fetched just for TrueType entries.
    void take(FontCatalog& cat, int index) {
        const char* n = cat.GetFileName(index);
        name = n ? n : "";
        if (name.size() > 79) name.resize(79);
        const char* p = cat.GetPathBuf(index);
        path = p ? p : "";
        ttf = cat.GetTtfKind(index) != 0;
        face_index = -1;
        face_offset = 0;
        if (ttf) cat.GetTtfInfo(index, &face_index, &face_offset);
    }
};

// An empty path gives -1 like a failed open, so callers need one test.
int open_font(const std::string& path) { return path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// Rebinds ch from the entry; own fonts read from fd.
void rebind_from(INSERT* ch, const GlyphSource& f, const std::string& name, int fd, unsigned code) {
    font_fd = f.ttf ? -1 : fd;
    rebind_glyph(ch, name.c_str(), f.ttf ? f.path.c_str() : nullptr, code, f.face_index, f.face_offset);
}

}  // namespace

int change_font_selected(EHEAD* list, int ch_index, int en_index) {
    GlyphSource ch, en;
    ch.take(ch_font_catalog, ch_index);
    en.take(en_font_catalog, en_index);
    // The files opened for the run, English and Chinese, closed however it
    // ends, after font_fd is back.
    struct Files {
        int fd[2] = {-1, -1};
        ~Files() {
            for (int f : fd)
                if (f >= 0) ::close(f);
        }
    } files;
    int* fds = files.fd;
    // Declared after files: locals are destroyed in reverse order, so font_fd stops naming a
    // descriptor before that descriptor is closed.
    const HookGuard<int> fd_back(font_fd);
    int done = 0;
    int result = 0;
    for (ENODE* e = list->first; e; e = e->next) {
        if ((e->flags & EF_SEL_MASK) != EF_SELECTED || !is_text_char(e)) continue;
        INSERT* c = as_insert(e);
        const int k = c->code < CHAR_CHINESE_FIRST ? 0 : 1;
        const GlyphSource& f = k ? ch : en;
        // Opened at the first character that needs it, so a missing file of a class with no
        // selected character does no harm.
        if (!f.ttf && fds[k] < 0) {
            fds[k] = open_font(f.path);
            if (fds[k] < 0) {
                error_id(3001);
                result = -1;
                break;
            }
        }
        rebind_from(c, f, f.name, fds[k], c->code);
        ++done;
    }
    return result < 0 ? -1 : done;
}

int change_char_glyph(INSERT* ch, unsigned n) {
    BLOCK* b = resolve_block(ch->block);
    if (!b) return -2;
    const unsigned o = ch->code;
    std::string f(b->font, strnlen(b->font, sizeof b->font));
    GlyphSource entry;
    std::string name;
    if (o >= CHAR_CHINESE_FIRST && n >= CHAR_CHINESE_FIRST && !f.empty()) {
        const int i = ch_font_catalog.FindByName(f.c_str());
        // When the font is not in the catalogue, the current entry supplies the file while the old
        // name is still passed on.
        entry.take(ch_font_catalog, i >= 0 ? i : ch_font_catalog.GetCurrent());
        name = f;
    } else if (o < 256 && n < 256 && !f.empty()) {
        const int i = en_font_catalog.FindByName(f.c_str());
        entry.take(en_font_catalog, i >= 0 ? i : en_font_catalog.GetCurrent());
        name = f;
    } else {
        // Reached on a change of class, an empty font name, or a code from 256 to 0xA13F. Changing
        // 0xA440 to 0x41 takes the current English font.
        FontCatalog& cat = n < CHAR_CHINESE_FIRST ? en_font_catalog : ch_font_catalog;
        entry.take(cat, cat.GetCurrent());
        name = entry.name;
    }
    // The file is closed however the change ends, after font_fd is back.
    struct File {
        int fd = -1;
        ~File() {
            if (fd >= 0) ::close(fd);
        }
    } file;
    if (!entry.ttf) {
        file.fd = open_font(entry.path);
        if (file.fd < 0) {
            error_id(3001);
            return -1;
        }
    }
    const HookGuard<int> fd_back(font_fd);
    rebind_from(ch, entry, name, file.fd, n);
    return 1;
}

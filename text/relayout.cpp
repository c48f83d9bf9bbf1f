/*
 * Spaces the characters of existing strings anew, in a line or a column, without rebuilding them.
 * A string is a run of neighbouring selected INSERTs with one group id, and the selection is what
 * marks it: relayout_selected draws each run in the background colour, moves its characters, then
 * draws it again while clearing the selection, so the outer walk does not meet it twice. The
 * horizontal layout carries a pen from character to character and picks the advance by code and
 * font kind; own fonts also pass kerning profile and glyph trailer through globals.
 */
#include "text/relayout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/fontcat.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/hookguard.h"
#include "text/fontfile.h"
#include "text/layout.h"
#include "text/textcfg.h"
#include "text/textstring.h"
#include "view/workarea.h"

namespace {

constexpr unsigned kBlank = 32;
constexpr unsigned kNoCode = 0xFFFF;
constexpr uint32_t kDrawNormalExt = 0x38000000;

// Narrower than code < CHAR_CHINESE_FIRST: a code from 256 up to there gets English spacing but
// counts as other text for the height offset.
bool is_english_code(unsigned code) { return code >= 32 && code <= 255; }

// Whether n continues the run of ch: a selected INSERT of the same id.
bool in_run(const ENODE* n, const INSERT* ch) {
    return n && n->type == ET_INSERT && (n->flags & EF_SEL_MASK) == 1 && as_insert(n)->group == ch->group;
}
INSERT* run_next(EHEAD* list, INSERT* ch) {
    // The walk ends at list->last even when its next pointer leads on, and at the first node that
    // breaks the run; a later node of the same id is not reached.
    if (!ch || ch == list->last || !in_run(ch->next, ch)) return nullptr;
    return as_insert(ch->next);
}
INSERT* run_prev(EHEAD* list, INSERT* ch) {
    if (!ch || ch == list->first || !in_run(ch->prev, ch)) return nullptr;
    return as_insert(ch->prev);
}

double abs_xscale(const INSERT* i) { return std::fabs(static_cast<double>(i->xscale)); }

// The first node of the list that is a selected INSERT of the id.
INSERT* first_of_id(EHEAD* list, uint32_t id) {
    int left = list->no;
    for (ENODE* e = list->first; e && left > 0; e = e->next, --left)
        if (e->type == ET_INSERT && (e->flags & EF_SEL_MASK) == 1 && as_insert(e)->group == id) return as_insert(e);
    return nullptr;
}

int draw_run(EHEAD* list, uint32_t id, uint32_t flags, Dc* dc, bool unselect) {
    if (!list) return 0;
    int n = 0;
    INSERT* next = nullptr;
    for (INSERT* c = first_of_id(list, id); c; c = next) {
        next = run_next(list, c);
        if (unselect) c->flags &= ~static_cast<uint32_t>(EF_SEL_MASK);
        sel_draw_entity(c, flags, dc);
        ++n;
    }
    return n;
}

uint32_t erase_flags() { return (bg_color & 0xFFFFFF) | DRAWF_DRAW; }

// The own English font file open during one run.
struct OpenFont {
    int index = -1;
    int fd = -1;
    void close() {
        if (fd >= 0) ::close(fd);
        if (font_fd == fd) font_fd = -1;
        fd = -1;
        index = -1;
    }
    ~OpenFont() { close(); }
};

// Moves the pen past an English glyph of an own font by its kerning profile
// (the glyph's trailer is in glyph_trailer).
void kern_own_glyph(INSERT* c, double* pen, double b) {
    const GlyphTrailer& t = glyph_trailer;
    const double xs = abs_xscale(c);
    const int k = tightest_slice(kern_prev_right, t.left);
    // Takes the previous extent back out of the pen and sets the two profiles edge to edge at
    // slice k, leaving the spacing b between them. In 1/10000 of the x scale: right 8000, left 500
    // and extent 9000 give -1500, so a scale of 10 moves the character 1.5 to the left.
    c->x += (kern_prev_right[k] - t.left[k] - kern_prev_extent) * xs * 0.0001;
    const int i = widest_slice(t.right);
    std::memcpy(kern_prev_right, t.right, sizeof kern_prev_right);
    kern_prev_extent = t.right[i];
    *pen = c->x + (kern_prev_extent * 0.0001 + b) * xs;
}

}  // namespace

int draw_string_run(EHEAD* list, uint32_t id, uint32_t flags, Dc* dc) { return draw_run(list, id, flags, dc, false); }

int draw_string_run_unselect(EHEAD* list, uint32_t id, uint32_t flags, Dc* dc) {
    return draw_run(list, id, flags, dc, true);
}

// Measured from ch->x and not from the old pen, so a shift made to the character carries on: x 20,
// scale 5, u 5 and b 0.2 put the pen at 26.
void fixed_advance(const INSERT* ch, double* pen, double a, double b, double u) {
    *pen = ch->x + abs_xscale(ch) + u * (ch->code < CHAR_CHINESE_FIRST ? b : a);
}

// Applies only when both kinds occur in the run and each keeps one height within 0.0001; otherwise
// y is the first character's and the result 0. With English height 4, other height 5 and first y
// 10, English characters go to 10.5, half the height difference up.
int english_height_offset(EHEAD* list, INSERT* first, double* y) {
    *y = first->y;
    if (!eng_adjust_height) return 0;
    double en = -1.0, other = -1.0;
    for (INSERT* c = first; c; c = run_next(list, c)) {
        double& ref = is_english_code(c->code) ? en : other;
        const double ys = std::fabs(static_cast<double>(c->yscale));
        if (ref < 0.0)
            ref = ys;
        else if (std::fabs(ref - ys) > 0.0001)
            return 0;
    }
    if (en < 0.0 || other < 0.0) return 0;
    *y = first->y + (other - en) / 2.0;
    return 1;
}

// Gives 0 when ch ends the run and CHAR_CHINESE_FIRST when only blanks follow; so the caller's <
// test by itself gives a final blank the English width, but not a blank followed by blanks.
unsigned next_nonblank_run_code(EHEAD* list, INSERT* ch) {
    INSERT* c = run_next(list, ch);
    if (!c) return 0;
    for (; c; c = run_next(list, c))
        if (c->code != kBlank) return c->code;
    return CHAR_CHINESE_FIRST;
}

INSERT* prev_nonblank_char(EHEAD* list, INSERT* ch) {
    for (INSERT* c = run_prev(list, ch); c; c = run_prev(list, c))
        if (c->code != kBlank) return c;
    return nullptr;
}

INSERT* next_nonblank_node(EHEAD* list, INSERT* ch) {
    for (INSERT* c = run_next(list, ch); c; c = run_next(list, c))
        if (c->code != kBlank) return c;
    return nullptr;
}

int relayout_string_horizontal(EHEAD* list, INSERT* first, double a, double b, int fixed, double u_fixed,
                               int keep_y) {
    if (!list || !first) return 0;
    reset_kern_profile();
    double pen = first->x;
    const double y0 = first->y;
    double y_en = y0;
    const bool adjust = english_height_offset(list, first, &y_en) == 1;
    unsigned prev_code = kNoCode;  // the previous non-blank code
    OpenFont font;
    // The open file is read through font_fd; it is back before the file
    // closes, however the run ends.
    const HookGuard<int> fd_back(font_fd);
    int placed = 0;
    INSERT* prev_node = nullptr;
    for (INSERT* c = first; c; prev_node = c, c = run_next(list, c)) {
        const unsigned code = c->code;
        const double u = fixed ? u_fixed : abs_xscale(c);
        c->x = pen;
        if (!keep_y) c->y = adjust && is_english_code(code) ? y_en : y0;
        c->xscale = std::fabs(c->xscale);
        c->yscale = std::fabs(c->yscale);
        c->angle = 0.0f;
        insert_check_shape(c);
        ++placed;

        if (code >= CHAR_CHINESE_FIRST) {
            reset_kern_profile();
            fixed_advance(c, &pen, a, b, u);
        } else if (code == kBlank) {
            reset_kern_profile();
            const bool after_english = prev_code != kNoCode && prev_code < CHAR_CHINESE_FIRST;
            if (after_english || next_nonblank_run_code(list, c) < CHAR_CHINESE_FIRST) {
                pen += (eng_space_width + b) * abs_xscale(c);
            } else {
                // A blank in Chinese text is as wide as a character near it, first the one before,
                // then the one after, at last itself: scale 5 and a 0.2 advance 6.
                const INSERT* w = prev_nonblank_char(list, c);
                if (!w) w = next_nonblank_node(list, c);
                if (!w) w = c;
                pen += abs_xscale(w) * (1.0 + a);
            }
        } else {
            const BLOCK* blk = resolve_block(c->block);
            const int entry = blk && blk->font[0] ? en_font_catalog.FindByName(blk->font) : -1;
            const int kind = entry >= 0 ? en_font_catalog.GetTtfKind(entry) : 0;
            if (entry < 0) {
                reset_kern_profile();
                fixed_advance(c, &pen, a, b, u);
            } else if (kind != 0) {
                int face = -1, dir = 0;
                en_font_catalog.GetTtfInfo(entry, &face, &dir);
                const double k =
                    ttf_pair_kerning(en_font_catalog.GetPathBuf(entry), prev_code, code, face, dir);
                // The spacing goes in front here, since the pen is left at the bare right edge of
                // the box; measure_entity must follow both shifts or box[2] would be stale.
                if (prev_code != kNoCode) c->x += abs_xscale(c) * b;
                c->x += k * abs_xscale(c);
                measure_entity(c);
                pen = c->box[2];
            } else {
                if (font.index != entry) font.close();
                if (font.fd < 0) {
                    font.fd = ::open(en_font_catalog.GetPathBuf(entry), O_RDONLY | O_CLOEXEC);
                    if (font.fd < 0) break;  // the rest stays where it was
                    font.index = entry;
                }
                const int scrambled = en_font_catalog.IsScrambled(entry);
                font_fd = font.fd;
                const uint32_t offset = read_sbcs_index_entry(code, scrambled);
                // Offset 0, a failed seek or a failed read leaves walked false, because
                // kern_own_glyph needs the glyph_trailer of this very glyph.
                bool walked = false;
                if (offset > 0 && lseek(font.fd, offset, SEEK_SET) == static_cast<off_t>(offset))
                    walked = skip_glyph_stream(scrambled) >= 0;
                if (prev_code != kNoCode && prev_code >= CHAR_CHINESE_FIRST) {
                    // The Chinese spacing added after the Chinese character
                    // gives way to the English one.
                    reset_kern_profile();
                    // For example u 5, a 0.4 and b 0.1 move x back by 1.5; without fixed spacing,
                    // a's share is taken at the preceding node's scale.
                    if (fixed)
                        c->x += (b - a) * u;
                    else
                        c->x = c->x - abs_xscale(prev_node ? prev_node : c) * a + u * b;
                }
                if (walked) {
                    kern_own_glyph(c, &pen, b);
                } else {
                    // No glyph in the file: the cell advance.
                    reset_kern_profile();
                    fixed_advance(c, &pen, a, b, u);
                }
            }
        }
        // Blanks leave prev_code alone, so spacing and kerning look past them to the last real
        // character.
        if (code != kBlank) prev_code = code;
    }
    return placed;
}

int relayout_string_vertical(EHEAD* list, INSERT* first, double s) {
    if (!list || !first) return 0;
    int n = 0;
    double y = first->y;
    for (INSERT* c = first; c; c = run_next(list, c), ++n) {
        if (c != first) y -= (1.0 + s) * std::fabs(static_cast<double>(c->yscale));
        // Taken before x and y change, as the box is shifted by the same amounts instead of being
        // measured anew.
        const double dx = first->x - c->x, dy = y - c->y;
        c->x = first->x;
        c->y = y;
        c->box[0] = static_cast<float>(c->box[0] + dx);
        c->box[2] = static_cast<float>(c->box[2] + dx);
        c->box[1] = static_cast<float>(c->box[1] + dy);
        c->box[3] = static_cast<float>(c->box[3] + dy);
    }
    return n;
}

namespace {

template <class Lay>
void relayout_selected(EHEAD* list, Dc* dc, Lay lay) {
    if (!list) return;
    int left = list->no;
    for (ENODE* e = list->first; e && left > 0; e = e->next, --left) {
        if (e->type != ET_INSERT || (e->flags & EF_SEL_MASK) != 1) continue;
        INSERT* first = as_insert(e);
        const uint32_t id = first->group;
        draw_string_run(list, id, erase_flags(), dc);
        lay(first);
        draw_string_run_unselect(list, id, kDrawNormalExt, dc);
    }
    unselect_all(list);
}

}  // namespace

void relayout_selected_horizontal(EHEAD* list, Dc* dc) {
    relayout_selected(list, dc, [&](INSERT* first) {
        relayout_string_horizontal(list, first, char_spacing, eng_char_spacing, cfg_sentence_fix_space, text_width,
                                   0);
    });
}

void relayout_selected_vertical(EHEAD* list, Dc* dc) {
    // char_spacing is a share of the width, but a column steps by height: spacing 0.2, width 4 and
    // height 5 give 0.16, so a character of height 5 steps 5.8, a gap of 0.8 = 0.2 x 4. A height
    // near 0 gives no spacing instead of a division by it.
    const double s = text_height > 1e-12 ? char_spacing * text_width / text_height : 0.0;
    relayout_selected(list, dc, [&](INSERT* first) { relayout_string_vertical(list, first, s); });
}

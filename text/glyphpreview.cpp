/*
 * Picks one glyph of a catalogue font and draws it scaled into a rectangle of a device context.
 * The preview functions build an ordered list of codes to try; a TrueType entry is then drawn
 * through callbacks given to a TtfReader, while another font file is opened, its index looked up
 * and the glyph's stream passed shape by shape to draw_shape. Both ways draw through the
 * program-wide view mapping, so begin_preview_view and end_preview_view must stay paired round the
 * drawing. The own-font readers also depend on the position of fd, which has to stand at the glyph
 * before each measuring or drawing pass.
 */
#include "text/glyphpreview.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/fontcat.h"
#include "core/gbswitch.h"
#include "core/linetype.h"
#include "core/transform.h"
#include "platform/bytes.h"
#include "platform/hookguard.h"
#include "text/fontfile.h"
#include "text/fontscramble.h"
#include "text/preview.h"
#include "text/ttfreader.h"
#include "view/mapping.h"
#include "view/rubberband.h"

namespace {

constexpr unsigned kDefaultChinese = 0xA672;

unsigned default_chinese_code() {
    return gb_big5_switch.IsOn() ? gb_big5_switch.Big5ToGbCode(kDefaultChinese) : kDefaultChinese;
}

// Draws one shape of a glyph stream (cell units, mapped by the view).
void draw_shape(ENODE* e, uint32_t, void* target) {
    Dc* dc = static_cast<Dc*>(target);
    const SNODE* s = static_cast<const SNODE*>(e);
    if (e->type == ET_CIRCLE) {
        const CNODE* c = static_cast<const CNODE*>(e);
        preview_circle(c->cp.x, c->cp.y, c->rad, dc);
        return;
    }
    if (e->type == ET_POINT) {
        preview_point(s->sp.x, s->sp.y, dc);
        return;
    }
    // Lines, arcs and curves are told apart by the trace, which calls the matching function of the
    // sink; circles and points are drawn above and never reach it.
    auto sink = seg_sink([&](DPT sp, DPT ep) { preview_line(sp.x, sp.y, ep.x, ep.y, dc); },
                         [&](int type, DPT sp, DPT ep, DPT cp) {
                             preview_arc(sp, ep, cp, type == ET_ARC_CW ? 1 : 0, dc);
                         },
                         [&](DPT sp, DPT ep, DPT cp) {
                             // A three-point curve flattened into a polyline.
                             DPT pts[17];
                             // Sixteen equal steps of t give 17 points, and t = 0 and t = 1 fall
                             // exactly on sp and ep. Halfway, at i = 8, the point is a quarter of
                             // sp, half of cp and a quarter of ep.
                             for (int i = 0; i <= 16; ++i) {
                                 const double t = i / 16.0, u = 1 - t;
                                 pts[i] = DPT{u * u * sp.x + 2 * u * t * cp.x + t * t * ep.x,
                                              u * u * sp.y + 2 * u * t * cp.y + t * t * ep.y};
                             }
                             preview_polyline(17, pts, dc);
                         },
                         [&](DPT sp, DPT ep, DPT cp, DPT cp2) { preview_bezier4(sp, ep, cp, cp2, dc); });
    trace_entity(e, sink);
}

// The glyph at the file position drawn into the world box of the rectangle.
void draw_glyph_in_box(Dc* dc, int fd, const RECT& r, double x, double y, double w, double h, int scrambled) {
    // The background is filled from the device rectangle itself, so it does not depend on the view
    // set up below.
    fill_preview_background(&r, dc);
    SavedView saved;
    begin_preview_view(r, x, y, x + w, y + h, &saved);
    set_preview_pen(rb_color);
    XFORM id;
    xform_identity(&id);
    read_glyph_xform(fd, scrambled, &id, 0, dc, &draw_shape);
    end_preview_view(saved);
}

// Declared ahead because measure_glyph uses it before its definition; draw_symbol_preview calls it
// too, with a box stored in the file.
bool preview_box(double x0, double y0, double x1, double y1, double* x, double* y, double* w, double* h);

// The preview box of the glyph at the file position (cell units): a tenth
// of its size round it, a thin glyph widened; false when nothing usable.
bool measure_glyph(int fd, int scrambled, double* x, double* y, double* w, double* h) {
    // Measuring reads the stream to find its extent, so the position is remembered here and put
    // back afterwards for the caller.
    const off_t at = lseek(fd, 0, SEEK_CUR);
    EHEAD ents;
    ehead_init(&ents);
    int r;
    {
        // read_glyph_entities takes no descriptor: the file reaches it through the global font_fd,
        // set for this block.
        const HookGuard<int> reading(font_fd, fd);
        r = read_glyph_entities(&ents, scrambled);
    }
    lseek(fd, at, SEEK_SET);
    // The box starts inside out, so unless the extent call fills it in, the x1 >= x0 test fails
    // and the glyph counts as unusable.
    double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
    const bool got = r >= 0 && ents.no > 0 && ext_of_ehead(&ents, &x0, &y0, &x1, &y1, 1) > 0 && x1 >= x0 && y1 >= y0;
    ehead_free(&ents);
    return got && preview_box(x0, y0, x1, y1, x, y, w, h);
}

// The preview box of a glyph whose ink spans (x0, y0)-(x1, y1): a tenth of
// its size round it, a thin glyph widened; false when it is unusable.
bool preview_box(double x0, double y0, double x1, double y1, double* x, double* y, double* w, double* h) {
    // Written as a negated test so that a NaN coordinate, for which each comparison is false, is
    // refused as well.
    if (!(x1 >= x0 && y1 >= y0)) return false;
    double mx = (x1 - x0) * 0.1, my = (y1 - y0) * 0.1;
    // Twelve tenths are the ink plus a tenth on either side: ink from 0 to 1 gives mx = 0.1, a box
    // start of -0.1 and a width of 1.2.
    if (mx >= 1e-6) {
        *w = 12 * mx;
    } else {
        // A stroke with no width borrows the margin of its height. A vertical bar at x = 0.5, 1
        // high, gets mx = 0.1 and a box from 0.4 to 0.6, so it stays centred.
        mx = my;
        *w = 2 * my;
    }
    if (my >= 1e-6) {
        *h = 12 * my;
    } else {
        // The same the other way round for a flat stroke. If both sizes are near zero both margins
        // stay near zero, and the test at the end refuses the box.
        my = mx;
        *h = 2 * mx;
    }
    *x = x0 - mx;
    *y = y0 - my;
    // The outputs have been written by now even when the answer is false, so callers must look at
    // the result before using them.
    return *w >= 1e-6 && *h >= 1e-6 && *w <= 1e30 && *h <= 1e30;
}

// Draws an own-font glyph of the code when the file has one; true when drawn.
bool draw_own(Dc* dc, int fd, int scrambled, const RECT& r, unsigned code, bool chinese) {
    uint32_t off;
    {
        const HookGuard<int> reading(font_fd, fd);
        off = chinese ? read_dbcs_index_entry(code, scrambled) : read_sbcs_index_entry(code, scrambled);
    }
    // An entry of 0 means that the font has no glyph for the code; nothing has been drawn yet, and
    // the caller may go on to the next code.
    if (off == 0) return false;
    lseek(fd, off, SEEK_SET);
    // A double-byte glyph is shown in its whole cell, 0 to 1 with a tenth round it, and is not
    // measured: its size and place within the cell remain visible.
    if (chinese) {
        draw_glyph_in_box(dc, fd, r, -0.1, -0.1, 1.2, 1.2, scrambled);
        return true;
    }
    double x, y, w, h;
    if (!measure_glyph(fd, scrambled, &x, &y, &w, &h)) return false;
    // The stream is decoded twice, once for its extent and once for drawing, so the second pass
    // has to begin at the glyph's offset again.
    lseek(fd, off, SEEK_SET);
    draw_glyph_in_box(dc, fd, r, x, y, w, h, scrambled);
    return true;
}

}  // namespace

// The values are saved by position, so their order here must match the order of the fields in
// SavedView. As the mapping is global, whatever else draws before end_preview_view uses the
// preview's scale too.
void begin_preview_view(const RECT& r, double x0, double y0, double x1, double y1, SavedView* s,
                        double margin_percent) {
    *s = SavedView{view_left,  view_bottom, view_right, view_top,  mm_per_px_x, mm_per_px_y,
                   view_dev_w, view_dev_h,  dev_org_x,  dev_top_y, dev_right_x, dev_org_y,
                   pick_aperture, marker_size};
    // The margin is added on both sides: a box 2 wide with 5 percent grows by 0.1 at each end, to
    // 2.2.
    const double mx = (x1 - x0) * margin_percent / 100.0, my = (y1 - y0) * margin_percent / 100.0;
    dev_org_x = r.left;
    dev_top_y = r.top;
    dev_right_x = r.right;
    dev_org_y = r.bottom;
    // An empty or inverted rectangle still counts as one pixel, which keeps the device size from
    // being zero or negative.
    view_dev_w = std::max(1, static_cast<int>(r.right - r.left));
    view_dev_h = std::max(1, static_cast<int>(r.bottom - r.top));
    set_view_window(x0 - mx, y0 - my, x1 + mx, y1 + my);
}

// Puts the saved numbers back directly instead of working the window out again, so the mapping
// returns exactly as it was.
void end_preview_view(const SavedView& s) {
    view_left = s.left;
    view_bottom = s.bottom;
    view_right = s.right;
    view_top = s.top;
    mm_per_px_x = s.mm_x;
    mm_per_px_y = s.mm_y;
    view_dev_w = s.dev_w;
    view_dev_h = s.dev_h;
    dev_org_x = s.org_x;
    dev_top_y = s.top_y;
    dev_right_x = s.right_x;
    dev_org_y = s.org_y;
    pick_aperture = s.aperture;
    marker_size = s.marker;
    // The line type scale has no field in SavedView; it is set from mm_per_px_x, so this must
    // follow the restoring of that value.
    ltype_table.SetScale(mm_per_px_x);
}

int ttf_glyph_preview(Dc* dc, const RECT& r, int, const std::string& path, unsigned code, int face_index,
                      int dir_offset) {
    fill_preview_background(&r, dc);
    // The pen position shared by the three callbacks: a move only sets it, while a line or curve
    // starts from it and leaves it at its own end.
    DPT cur{0, 0};
    TtfReader t = face_index >= 0 ? TtfReader(face_index, static_cast<uint32_t>(dir_offset)) : TtfReader();
    if (t.OpenWithCallbacks(
            path, [&](double x, double y) { cur = DPT{x, y}; },
            [&](double x, double y) {
                preview_line(cur.x, cur.y, x, y, dc);
                cur = DPT{x, y};
            },
            [&](double ax, double ay, double bx, double by, double x, double y) {
                // The callback receives both control points before the end point, but
                // preview_bezier4 wants start, end and then the controls.
                preview_bezier4(cur, DPT{x, y}, DPT{ax, ay}, DPT{bx, by}, dc);
                cur = DPT{x, y};
            }) != 0)
        return 0;
    // With a size of 1 by 1 the glyph box comes out in cell units, comparable with the limits
    // below.
    t.SetSize(1.0, 1.0);
    double b[4];
    // The returns up to here come before the view is changed, so there is nothing to restore; the
    // rectangle is left with its background only.
    if (!t.GlyphBox(code, &b[0], &b[1], &b[2], &b[3])) return 0;
    // The cell with a tenth round it, widened to the glyph where it reaches out.
    double x0 = -0.1, y0 = -0.1, x1 = 1.1, y1 = 1.1;
    // Each side moves only when the glyph passes it, and then leaves 0.05 spare: a left edge at
    // -0.3 gives x0 = -0.35, one at -0.08 leaves x0 at -0.1.
    if (b[0] < x0) x0 = b[0] - 0.05;
    if (b[1] < y0) y0 = b[1] - 0.05;
    if (b[2] > x1) x1 = b[2] + 0.05;
    if (b[3] > y1) y1 = b[3] + 0.05;
    SavedView saved;
    begin_preview_view(r, x0, y0, x1, y1, &saved);
    set_preview_pen(rb_color);
    const int res = t.DrawGlyph(code);
    end_preview_view(saved);
    return res == 1 ? static_cast<int>(code) : res;
}

int preview_ch_glyph(Dc* dc, FontCatalog* cat, int index, const RECT& r, int code, int exact) {
    if (code == 0 || !cat) {
        fill_preview_background(&r, dc);
        return 0;
    }
    const unsigned def = default_chinese_code();
    const unsigned want = code < 0 ? def : static_cast<unsigned>(code);
    // The codes to try: the one asked for, then the default, then the
    // first of the font.
    std::vector<unsigned> tries = {want};
    if (!exact) {
        tries.push_back(def);
        const bool gb = gb_big5_switch.IsOn();
        // The steps skip low bytes outside the encoding's ranges. In GB mode 0xA1FE is followed by
        // 0xA2A1; otherwise 0xA47E is followed by 0xA4A1, and 0xA4FE by 0xA540.
        for (unsigned c = gb ? 0xA1A1 : 0xA440; c < 0xAFFF;) {
            tries.push_back(c);
            const unsigned lo = c & 0xFF;
            if (gb)
                c = lo == 0xFE ? ((c & 0xFF00) + 0x1A1) : c + 1;
            else
                c = lo == 0x7E ? c + (0xA1 - 0x7E) : lo == 0xFE ? ((c & 0xFF00) + 0x140) : c + 1;
        }
    }
    if (cat->GetTtfKind(index) != 0) {
        int face = -1, off = 0;
        cat->GetTtfInfo(index, &face, &off);
        const std::string path = cat->GetPathBuf(index);
        // Each try opens the font file anew, so the search stops after 42 codes: the one asked
        // for, the default and the first 40 of the scan. The own-font search below keeps one file
        // open and goes through the whole list.
        for (size_t i = 0; i < tries.size() && (exact || i < 42); ++i)
            if (ttf_glyph_preview(dc, r, 0, path, tries[i], face, off) == static_cast<int>(tries[i])) return tries[i];
        fill_preview_background(&r, dc);
        // With nothing drawn the inexact mode still returns the default code, so that result alone
        // does not show whether the box holds a glyph.
        return exact ? 0 : static_cast<int>(def);
    }
    const int fd = ::open(cat->GetPathBuf(index), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fill_preview_background(&r, dc);
        // A file that cannot be opened returns the wanted code, in exact mode too, unlike a font
        // that merely lacks the glyph.
        return static_cast<int>(want);
    }
    const int scrambled = cat->IsScrambled(index);
    int drawn = -1;
    for (unsigned c : tries)
        if (draw_own(dc, fd, scrambled, r, c, true)) {
            // Leaves the loop rather than the function, so that the file is closed in one place
            // whether or not a glyph was found.
            drawn = static_cast<int>(c);
            break;
        }
    ::close(fd);
    if (drawn >= 0) return drawn;
    fill_preview_background(&r, dc);
    return exact ? 0 : static_cast<int>(def);
}

int preview_en_glyph(Dc* dc, FontCatalog* cat, int index, const RECT& r, int code, int exact) {
    if (code == 0 || !cat) {
        fill_preview_background(&r, dc);
        return 0;
    }
    // The code asked for always comes first, so the later entries matter only when it cannot be
    // drawn.
    std::vector<unsigned> tries = {static_cast<unsigned>(code)};
    if (!exact) {
        tries.push_back(65);
        const unsigned start = code <= 32 ? 65u : static_cast<unsigned>(code);
        unsigned c = start;
        do {
            c = c >= 127 ? 33 : c + 1;
            tries.push_back(c);
        } while (c != start);
    }
    if (cat->GetTtfKind(index) != 0) {
        int face = -1, off = 0;
        cat->GetTtfInfo(index, &face, &off);
        const std::string path = cat->GetPathBuf(index);
        // The result is compared with the code asked for because ttf_glyph_preview returns that
        // code only after a successful drawing.
        for (unsigned c : tries)
            if (ttf_glyph_preview(dc, r, 1, path, c, face, off) == static_cast<int>(c)) return static_cast<int>(c);
        fill_preview_background(&r, dc);
        return exact ? 0 : 65;
    }
    const int fd = ::open(cat->GetPathBuf(index), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fill_preview_background(&r, dc);
        return code;
    }
    const int scrambled = cat->IsScrambled(index);
    int drawn = -1;
    for (unsigned c : tries)
        if (draw_own(dc, fd, scrambled, r, c, false)) {
            drawn = static_cast<int>(c);
            break;
        }
    ::close(fd);
    if (drawn >= 0) return drawn;
    fill_preview_background(&r, dc);
    return exact ? 0 : 65;
}

int draw_symbol_preview(Dc* dc, FontCatalog* cat, int index, const RECT& r, int start, int exact) {
    if (!cat) {
        fill_preview_background(&r, dc);
        return 0;
    }
    // A start above 256 also becomes 1. The loop below relies on this range: it ends only on
    // meeting the start again.
    if (start <= 0 || start > 256) start = 1;
    // The numbers from the start, wrapping after 256, until it comes round.
    std::vector<int> tries;
    // From 255 the order is 255, 256, 1, 2 and so on to 254, each number once; exact mode stops
    // after the first.
    for (int n = start;;) {
        tries.push_back(n);
        if (exact) break;
        n = n >= 256 ? 1 : n + 1;
        if (n == start) break;
    }
    if (cat->GetTtfKind(index) != 0) {
        int face = -1, off = 0;
        cat->GetTtfInfo(index, &face, &off);
        const std::string path = cat->GetPathBuf(index);
        for (int n : tries)
            if (ttf_glyph_preview(dc, r, 2, path, static_cast<unsigned>(n), face, off) == n) return n;
        fill_preview_background(&r, dc);
        return exact ? 0 : 1;
    }
    const int fd = ::open(cat->GetPathBuf(index), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fill_preview_background(&r, dc);
        return start;
    }
    const int scrambled = cat->IsScrambled(index);
    for (int n : tries) {
        uint32_t glyph;
        {
            const HookGuard<int> reading(font_fd, fd);
            // Symbols count from 1 but the index from 0, so symbol 1 is looked up as code 0. The
            // TrueType branch passes the number unchanged.
            glyph = read_sbcs_index_entry(static_cast<unsigned>(n - 1), scrambled);
        }
        if (glyph == 0) continue;
        // The stored box of symbol n (always kept scrambled with the key).
        uint8_t key = 0, raw[8];
        bool drawn = false;
        // The boxes lie one after another, 8 bytes each, so symbol 3 is 16 bytes past the start of
        // the table. Reading by position leaves the offset of fd alone.
        if (::pread(fd, &key, 1, FONT_KEY_OFFSET) == 1 &&
            ::pread(fd, raw, sizeof raw, SYMBOL_BOX_OFFSET + 8 * (n - 1)) == static_cast<ssize_t>(sizeof raw)) {
            // The scramble position is the box's byte offset in the table plus the key: symbol 3
            // with a key of 5 gives 24 + 5 - 8 = 21.
            descramble_bytes(raw, 8 * n + key - 8, font_scramble_table, sizeof raw);
            ByteReader b(raw, sizeof raw);
            // The four numbers are read in stored order, left, bottom, right, top, so these
            // declarations must not be rearranged. They are ten-thousandths of the cell: 2500
            // becomes 0.25.
            const double x0 = b.i16() / 10000.0, y0 = b.i16() / 10000.0;
            const double x1 = b.i16() / 10000.0, y1 = b.i16() / 10000.0;
            double x, y, w, h;
            if (preview_box(x0, y0, x1, y1, &x, &y, &w, &h) && lseek(fd, glyph, SEEK_SET) == static_cast<off_t>(glyph)) {
                draw_glyph_in_box(dc, fd, r, x, y, w, h, scrambled);
                drawn = true;
            }
        }
        // A symbol with an index entry ends the search even if its box cannot be used; the
        // rectangle is then cleared and the number still returned.
        if (!drawn) fill_preview_background(&r, dc);
        ::close(fd);
        return n;
    }
    ::close(fd);
    fill_preview_background(&r, dc);
    return exact ? 0 : 1;
}

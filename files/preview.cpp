/*
 * Draws a small picture of a drawing file into a rectangle of a device context. draw_file_preview
 * settles the format and checks the header before it reads the whole file. A .WRD drawing is
 * swapped in for the document, measured, drawn entity by entity and swapped back; a .CPF file goes
 * through cpf_pass twice, first to measure and then to draw. Both paths fit the view to the
 * extents gathered in the shared ext_ values and restore the saved view afterwards.
 */
#include "files/preview.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/entity_ops.h"
#include "core/layer.h"
#include "core/transform.h"
#include "files/cpfskip.h"
#include "files/wrdfile.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/qt/dc.h"
#include "text/glyphpreview.h"
#include "text/preview.h"
#include "view/attrs.h"
#include "view/mapping.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxChords = 720;
constexpr double kMarginPercent = 10.0;

// A null transform leaves the point as it is, which is how top-level entities are drawn. With a,
// b, c, d = 0, 1, -1, 0 and e, f = 5, 0 the point (1, 0) goes to (5, 1).
DPT apply(const XFORM* x, DPT p) {
    if (!x) return p;
    return DPT{x->a * p.x + x->c * p.y + x->e, x->b * p.x + x->d * p.y + x->f};
}

// The pen of an entity: its palette colour, the layer's for "by layer";
// colour 254 keeps the pen as it is.
void entity_pen(const ENODE* e) {
    int c = e->color;
    if (c == 254) return;
    if (c == 255) c = layer_table.GetColor(e->layer);
    // The clamp keeps a layer's colour within 0 to 255, and the mask keeps the low 24 bits of the
    // palette entry.
    set_preview_pen(color_palette[std::clamp(c, 0, 255)] & 0xFFFFFF);
}

bool shown(const ENODE* e) { return layer_table.GetState(e->layer) != LAYER_OFF; }

// An arc through a transform: chords whose ends are transformed.
void arc_chords(int type, DPT s, DPT e, DPT c, const XFORM* x, bool full, Dc* dc) {
    const double r = std::hypot(s.x - c.x, s.y - c.y);
    // Written this way round so that a NaN radius is turned away as well as zero.
    if (!(r > 0)) return;
    double a0 = std::atan2(s.y - c.y, s.x - c.x);
    double a1 = std::atan2(e.y - c.y, e.x - c.x);
    double sweep;
    if (full) {
        sweep = 2 * kPi;
    } else if (type == ET_ARC_CW) {
        // Clockwise from 0 to 90 degrees: 0 - 90 = -90, plus 360 is 270, stored as -270. Equal
        // start and end angles give a full turn.
        sweep = a0 - a1;
        if (sweep <= 1e-8) sweep += 2 * kPi;
        sweep = -sweep;
    } else {
        sweep = a1 - a0;
        if (sweep <= 1e-8) sweep += 2 * kPi;
    }
    // The root of the determinant is the mean scale of the transform: factors of 2 and 8 count as
    // 4.
    const double scale = x ? std::sqrt(std::fabs(x->a * x->d - x->b * x->c)) : 1.0;
    const double px = mm_per_px_x > 0 ? mm_per_px_x : 1.0;
    // A full turn takes about as many chords as the radius has pixels, plus 24: a radius of 100
    // pixels gives about 124, a quarter of it 31.
    const double step = 2 * kPi / (r * scale / px + 24);
    // Clamped before the conversion: a large arc in a small picture asks for
    // more chords than an int counts.
    const double chords = std::ceil(std::fabs(sweep) / step);
    // A NaN count fails both comparisons and ends as one chord.
    const int n = chords > kMaxChords ? kMaxChords : chords >= 1 ? static_cast<int>(chords) : 1;
    DPT prev = apply(x, s);
    for (int i = 1; i <= n; ++i) {
        const double a = a0 + sweep * i / n;
        // The points are worked out on the untransformed circle and then moved, so mirroring and
        // uneven scales need no change of direction or radius.
        const DPT q = apply(x, DPT{c.x + r * std::cos(a), c.y + r * std::sin(a)});
        preview_line(prev.x, prev.y, q.x, q.y, dc);
        prev = q;
    }
    if (!full) {
        // The radius comes from the start point alone, so an end point slightly off that circle is
        // joined by one more chord.
        const DPT end = apply(x, e);
        if (std::hypot(end.x - prev.x, end.y - prev.y) > 1e-8) preview_line(prev.x, prev.y, end.x, end.y, dc);
    }
}

// Declared ahead because draw_shape and draw_list_of call each other.
void draw_list_of(const EHEAD* list, const XFORM* x, int depth, Dc* dc);

// One shape: its geometry; polylines by their segments, instances by the
// members of their definition under the placement.
void draw_shape(const ENODE* e, const XFORM* x, int depth, Dc* dc) {
    const SNODE* s = as_seg(e);
    // Transforming the four control points transforms the whole curve exactly, so no chords are
    // needed here.
    auto curve = [&](DPT sp, DPT ep, DPT c1, DPT c2) {
        preview_bezier4(apply(x, sp), apply(x, ep), apply(x, c1), apply(x, c2), dc);
    };
    auto sink = seg_sink(
        [&](DPT sp, DPT ep) {
            const DPT a = apply(x, sp), b = apply(x, ep);
            preview_line(a.x, a.y, b.x, b.y, dc);
        },
        [&](int type, DPT sp, DPT ep, DPT cp) {
            // An uneven scale turns an arc into part of an ellipse, which preview_arc cannot take
            // from two ends and a centre; chords can follow it.
            if (x)
                arc_chords(type, sp, ep, cp, x, false, dc);
            else
                preview_arc(sp, ep, cp, type == ET_ARC_CW ? 1 : 0, dc);
        },
        [&](DPT sp, DPT ep, DPT cp) {
            DPT c1, c2;
            bezier3_to_bezier4(sp, ep, cp, &c1, &c2);
            curve(sp, ep, c1, c2);
        },
        curve);
    // Kinds that trace_entity hands to the sink are finished here; the switch deals with the
    // others.
    if (trace_entity(e, sink)) return;
    switch (e->type) {
    case ET_POINT: {
        const DPT p = apply(x, s->sp);
        preview_point(p.x, p.y, dc);
        break;
    }
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        if (x) {
            // For a full circle the start point fixes the radius and first angle, and the end
            // point is not looked at.
            const DPT start{c->cp.x + c->rad, c->cp.y};
            arc_chords(ET_ARC_CCW, start, start, c->cp, x, true, dc);
        } else {
            preview_circle(c->cp.x, c->cp.y, c->rad, dc);
        }
        break;
    }
    case ET_PLINE: {
        const PNODE* p = as_pline(e);
        // The segments go straight to draw_shape, so they take the polyline's pen and visibility,
        // not their own. The parts of a dimension go through draw_list_of and use their own.
        for (const ENODE* q = p->segs.first; q; q = q->next) draw_shape(q, x, depth, dc);
        break;
    }
    case ET_INSERT: {
        const INSERT* ins = as_insert(e);
        // The depth grows by one per instance, which ends the recursion when a definition contains
        // itself.
        if (depth >= PREVIEW_MAX_NESTING) break;
        BLOCK* b = resolve_block(ins->block);
        if (!b) break;
        XFORM m;
        insert_xform(ins, &m);
        // Combining the placement with the transform around it takes members of nested instances
        // directly from definition to drawing coordinates.
        if (x) xform_concat(&m, x);
        draw_list_of(&b->members, &m, depth + 1, dc);
        break;
    }
    case ET_DIMENSION: draw_list_of(&as_dim(e)->parts, x, depth, dc); break;
    default: break;
    }
}

void draw_list_of(const EHEAD* list, const XFORM* x, int depth, Dc* dc) {
    const ENODE* e = list->first;
    for (int n = list->no; e && n > 0; --n, e = e->next) {
        // Switching off an instance's layer hides the whole instance, while a member's own layer
        // can hide that member alone.
        if (!shown(e)) continue;
        entity_pen(e);
        draw_shape(e, x, depth, dc);
    }
}

std::string upper_ext(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    // A dot before the last slash belongs to a folder: "a.b/file" has no extension.
    if (!dot || (slash && dot < slash)) return {};
    std::string ext(dot);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return ext;
}

void preview_drawing(const std::string& bytes, const RECT& r, Dc* dc) {
    DetachedDrawing d;
    if (d.read(bytes) != WRD_LOAD_DONE) return;
    // The drawing code reads global tables and lists, so the file's drawing has to stand in the
    // document's place. Every path from here on must reach the second swap, or the user's document
    // would stay exchanged.
    d.swap_with_document();
    bool any = false;
    ext_reset();
    for (const ENODE* e = draw_list.first; e; e = e->next) {
        // Hidden entities are left out of the measuring, so they do not shrink the visible ones.
        if (!shown(e)) continue;
        ext_add_enode(e);
        any = true;
    }
    if (any && std::isfinite(ext_min_x) && std::isfinite(ext_max_x) && ext_min_x <= ext_max_x &&
        ext_min_y <= ext_max_y) {
        double x0 = ext_min_x, y0 = ext_min_y, x1 = ext_max_x, y1 = ext_max_y;
        // A single point or a straight line still gets a window.
        if (x1 - x0 < 1e-6) x0 -= 0.5, x1 += 0.5;
        // A horizontal line at y = 5 gets the range 4.5 to 5.5 and so a height of 1.
        if (y1 - y0 < 1e-6) y0 -= 0.5, y1 += 0.5;
        SavedView saved;
        begin_preview_view(r, x0, y0, x1, y1, &saved, kMarginPercent);
        // Gives a defined pen to entities of colour 254 that come before any other has set one.
        set_preview_pen(0);
        draw_list_of(&draw_list, nullptr, 0, dc);
        end_preview_view(saved);
    }
    d.swap_with_document();
}

// --- the older drawing file ----------------------------------------------------------

struct CpfLayer {
    uint16_t flags;  // bits 0-3 colour, bit 6 shown
};

// One pass over the records of an older drawing file: measuring (dc null)
// or drawing.  0 at the end of the file, -1 not such a file or a record
// kind it does not hold, -2 a record cut short.
bool cpf_header_ok(const std::string& bytes) {
    // The size is tested first because compare throws when its offset lies beyond the end.
    // draw_file_preview passes just the file's head, which therefore has to hold these 256 bytes.
    return bytes.size() >= 256 && bytes.compare(0, 7, "#ZEMRAK") == 0 && bytes.compare(35, 8, "PELTAVIR") == 0;
}

int cpf_pass(const std::string& bytes, Dc* dc) {
    ByteReader r(bytes);
    if (!cpf_header_ok(bytes)) return -1;
    r.seek(256);
    std::vector<CpfLayer> layers;
    bool remap = false;  // after a kind-20 record kinds 21-27 are 1-7
    while (r.pos() < bytes.size()) {
        const uint32_t word = r.u32();
        if (!r.ok()) return -2;
        // The word 0x00010283 reads as kind 1, layer 2, colour 3; bit 7 is set, so a known layer 2
        // supplies the colour instead of the 3.
        int kind = static_cast<int>((word >> 16) & 0xFF);
        const int layer = static_cast<int>((word >> 8) & 0xFF);
        // Done before the kind is tested: kind 21 is a 24-byte record to skip before a kind-20
        // record, and a line after it.
        if (remap && kind >= 21 && kind <= 27) kind -= 20;
        if (kind >= 1 && kind <= 7) {
            // Counts of floats after the start point. Kind 7 has six, which with the start's two
            // fills v exactly; unused places stay 0.
            static const int kFloats[8] = {0, 2, 4, 4, 1, 0, 4, 6};
            float v[8] = {};
            // All floats are read before any test can skip the shape, so the reader already stands
            // at the next record.
            for (int i = 0; i < 2 + kFloats[kind]; ++i) v[i] = r.f32();
            if (!r.ok()) return -2;
            if (!std::all_of(std::begin(v), std::end(v), [](float f) { return std::isfinite(f); }))
                continue;  // nothing to show of it
            {
                // A layer outside the table counts as shown, and its shapes keep their own colour.
                const bool known = layer < static_cast<int>(layers.size());
                if (known && !(layers[layer].flags & 0x40)) continue;
                int colour = static_cast<int>(word & 0x7F);
                if ((word & 0x80) && known) colour = layers[layer].flags & 0x0F;
                const DPT sp{v[0], v[1]};
                const DPT a{v[2], v[3]}, b{v[4], v[5]}, c{v[6], v[7]};
                if (!dc) {
                    switch (kind) {
                    case 1: ext_add_seg(sp, a); break;
                    case 2:
                    // Kinds 2 and 3 store start, end and centre, with kind 2 running clockwise.
                    case 3: ext_add_arc_xy(kind, sp, a, b); break;
                    case 4: ext_add_circle(sp, v[2]); break;
                    case 5: ext_add_pt(sp); break;
                    default:
                        // A curve lies within its control polygon.
                        ext_add_pt(sp);
                        ext_add_pt(a);
                        ext_add_pt(b);
                        if (kind == 7) ext_add_pt(c);
                        break;
                    }
                    continue;
                }
                set_preview_pen(color_palette[colour & 0xFF] & 0xFFFFFF);
                switch (kind) {
                case 1: preview_line(sp.x, sp.y, a.x, a.y, dc); break;
                case 2:
                case 3: preview_arc(sp, a, b, kind == 2 ? 1 : 0, dc); break;
                case 4: preview_circle(sp.x, sp.y, v[2], dc); break;
                case 5: preview_point(sp.x, sp.y, dc); break;
                case 6: {
                    DPT c1, c2;
                    // Kind 6 stores its end before its single control point, unlike kind 7, whose
                    // end comes last.
                    bezier3_to_bezier4(sp, a, b, &c1, &c2);
                    preview_bezier4(sp, a, c1, c2, dc);
                    break;
                }
                default: preview_bezier4(sp, c, a, b, dc); break;  // stored as control 1, control 2, end
                }
            }
            continue;
        }
        switch (kind) {
        case 8:
            if (skip_cpf_block8(r) != 0) return -2;
            break;
        case 9:
            if (skip_cpf_block9(r) != 0) return -2;
            break;
        case 20:
            r.skip(24);
            remap = true;
            break;
        case 21: r.skip(24); break;
        case 128: {
            // The length is not used, but it has to be read to reach the count.
            r.u16();  // the length
            const uint16_t n = r.u16();
            // A later layer table replaces the earlier one, so layer numbers index the latest
            // table from 0.
            layers.clear();
            // The ok() test ends the loop early in a file cut short, whatever count it claims.
            for (int i = 0; i < n && r.ok(); ++i) {
                const uint16_t flags = r.u16();
                r.skip(9);  // the name
                layers.push_back(CpfLayer{flags});
            }
            break;
        }
        // The length of an unknown kind is not known, so the next record cannot be found.
        default: return -1;
        }
        if (!r.ok()) return -2;
    }
    return 0;
}

void preview_cpf(const std::string& bytes, const RECT& r, Dc* dc) {
    ext_reset();
    // Measuring runs through the whole file, so a damaged one is turned away before any of it is
    // drawn.
    if (cpf_pass(bytes, nullptr) < 0) return;
    if (!(std::isfinite(ext_min_x) && std::isfinite(ext_max_x) && ext_min_x <= ext_max_x && ext_min_y <= ext_max_y))
        return;
    double x0 = ext_min_x, y0 = ext_min_y, x1 = ext_max_x, y1 = ext_max_y;
    if (x1 - x0 < 1e-6) x0 -= 0.5, x1 += 0.5;
    if (y1 - y0 < 1e-6) y0 -= 0.5, y1 += 0.5;
    SavedView saved;
    begin_preview_view(r, x0, y0, x1, y1, &saved, kMarginPercent);
    // The result is not needed: the same bytes have just passed the measuring run.
    cpf_pass(bytes, dc);
    end_preview_view(saved);
}

}  // namespace

int draw_file_preview(int kind, const char* path, const RECT* r, Dc* dc) {
    // Painted before any check, so each early return leaves a plain background.
    fill_preview_background(r, dc);
    if (!path || !*path || !r) return 0;
    const std::string ext = upper_ext(path);
    // A known extension overrides the kind passed in; with another extension the caller's kind
    // stands.
    if (ext == ".WRD") kind = 0;
    else if (ext == ".CPF") kind = 1;
    else if (ext == ".TXT" || ext == ".CHN") kind = 2;
    // Only what is drawn is read: the header first, the whole file only
    // when the header is a drawing's and the file is not too large to open.
    std::string bytes;
    if (!read_file_head(path, WRD_HEADER_SIZE, bytes)) return 0;
    // dc is required for the older format because cpf_pass takes a null one as a request to
    // measure.
    const bool drawn = (kind == 0 && check_wrd_header(bytes) == 0) || (kind == 1 && dc && cpf_header_ok(bytes));
    if (!drawn) return 1;
    bool too_large = false;
    // A file over the limit counts as handled with just the background shown; a failed read
    // returns 0.
    if (!read_file_bytes_max(path, bytes, WRD_MAX_FILE_BYTES, &too_large)) return too_large ? 1 : 0;
    if (kind == 0) preview_drawing(bytes, *r, dc);
    else preview_cpf(bytes, *r, dc);
    return 1;
}

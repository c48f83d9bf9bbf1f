/*
 * Works out the geometry of dimensions and turns it into drawing entities or screen output.
 * layout_dimension picks a layout routine by kind, which fills a DIM_LAYOUT with lines, arrows,
 * arcs, the measured value and the text's place. That layout is either drawn directly by
 * dim_layout_draw or made into entities by BuildDimension, which emits the shapes first and then
 * places the text. The layout routines append to the DIM_LAYOUT, so it has to be reset before each
 * use. Sizes and offsets come from the shared dimension settings, and fonts from the shared
 * catalogues.
 */
#include "text/dim.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "commands/dimcfg.h"
#include "core/fontcat.h"
#include "core/gbswitch.h"
#include "core/geom.h"
#include "core/linetype.h"
#include "core/transform.h"
#include "platform/qt/dc.h"
#include "text/layout.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/primitives.h"

namespace {

constexpr double TEXT_GAP = 0.3;          // text distance from its line, in text heights
// Half the base over the length: an arrow 6 long is 2 wide at its base.
constexpr double ARROW_HALF_WIDTH = 0.16666666666666666;
constexpr double SAME_EPS = 1e-6;
constexpr int WIDTH_INDEX_ZERO = 2;       // width table entry of width 0

DPT add(DPT a, DPT b) { return DPT{a.x + b.x, a.y + b.y}; }
DPT sub(DPT a, DPT b) { return DPT{a.x - b.x, a.y - b.y}; }
DPT mul(DPT a, double s) { return DPT{a.x * s, a.y * s}; }
DPT unit(DPT v) {
    DPT u;
    unit_vec(v.x, v.y, &u);
    return u;
}
DPT left_normal(DPT u) { return DPT{-u.y, u.x}; }
DPT right_normal(DPT u) { return DPT{u.y, -u.x}; }

// Room for three lines; a further one is dropped silently, as add_arrow does after two arrows.
void add_line(DIM_LAYOUT* l, DPT a, DPT b) {
    if (l->line_count < 3) l->lines[l->line_count++] = DIM_SEG{a, b};
}
void add_arrow(DIM_LAYOUT* l, DPT tip, DPT toward) {
    if (l->arrow_count < 2) l->arrows[l->arrow_count++] = DIM_ARROW{tip, toward};
}

// A text direction that never reads leftwards.
DPT readable(DPT d) {
    // An exactly vertical direction is left as given, whether it points up or down.
    if (d.x < 0.0) d = mul(d, -1.0);
    return d;
}

// The dimension line AB with its arrows: inside when it is longer than three
// arrow sizes, otherwise lengthened by two arrow sizes each side with the
// arrows pointing in from outside.
void short_rule(DIM_LAYOUT* l, DPT a, DPT b) {
    const double size = cfg_dim_array_size;
    // Measured before the line is lengthened, so the value stays the distance AB.
    l->value = pt_dist(a, b);
    // With arrow size 3, a distance of 10 keeps the arrows inside, while exactly 9 already puts
    // them outside.
    if (3.0 * size < l->value) {
        add_line(l, a, b);
        add_arrow(l, a, b);
        add_arrow(l, b, a);
        return;
    }
    DPT a2, b2;
    // For A at 0, B at 5 and size 3 the line runs from -6 to 11, with the arrow tips still at 0
    // and 5 and their bodies outside.
    pt_beyond(b, a, 2.0 * size, &a2);
    pt_beyond(a2, b, 2.0 * size, &b2);
    add_line(l, a2, b2);
    add_arrow(l, a, a2);
    add_arrow(l, b, b2);
}

// P0 and P1 are the measured points and P2 sets the height of the dimension line. Extension lines
// start the origin offset away from their point and run the other offset past the dimension line.
void layout_horizontal(DIM_LAYOUT* l, const DPT* p) {
    const double o = cfg_dim_offset_orig, e = cfg_dim_offset_above, h = cfg_dim_text_size;
    const double dy = p[2].y - p[1].y;
    double s = std::fabs(dy) < 1e-8 ? 0.0 : (dy > 0.0 ? 1.0 : -1.0);
    const DIM_SEG ext2{{p[1].x, p[1].y + o * s}, {p[1].x, p[2].y + e * s}};
    // The sign was found for P1; it flips when P0 lies across the dimension line. With the line at
    // y 10, P1 at 4 and P0 at 15, the product of -6 and 5 is negative, so P0's extension runs
    // downwards.
    if (dot_sign(0.0, p[1].y - p[2].y, 0.0, p[0].y - p[2].y) < 0) s = -s;
    const DIM_SEG ext1{{p[0].x, p[0].y + o * s}, {p[0].x, p[2].y + e * s}};
    add_line(l, ext1.sp, ext1.ep);
    add_line(l, ext2.sp, ext2.ep);
    // Both ends take P2's y, so the value is the horizontal distance alone, however far apart the
    // points are in y.
    short_rule(l, DPT{p[0].x, p[2].y}, DPT{p[1].x, p[2].y});
    l->text_pos = DPT{(p[0].x + p[1].x) / 2.0, p[2].y + TEXT_GAP * h};
    l->text_angle = 0.0;
}

// The counterpart of layout_horizontal with x and y exchanged: P2's x places the dimension line
// and the value is the vertical distance.
void layout_vertical(DIM_LAYOUT* l, const DPT* p) {
    const double o = cfg_dim_offset_orig, e = cfg_dim_offset_above, h = cfg_dim_text_size;
    const double dx = p[2].x - p[1].x;
    double s = (std::fabs(dx) < 1e-8 || dx > 0.0) ? 1.0 : -1.0;
    const DIM_SEG ext2{{p[1].x + o * s, p[1].y}, {p[2].x + e * s, p[1].y}};
    if (dot_sign(p[1].x - p[2].x, 0.0, p[0].x - p[2].x, 0.0) < 0) s = -s;
    const DIM_SEG ext1{{p[0].x + o * s, p[0].y}, {p[2].x + e * s, p[0].y}};
    add_line(l, ext1.sp, ext1.ep);
    add_line(l, ext2.sp, ext2.ep);
    short_rule(l, DPT{p[2].x, p[0].y}, DPT{p[2].x, p[1].y});
    // Text turned by a quarter reads upwards, so its upper side faces left and the gap is
    // subtracted from x.
    l->text_pos = DPT{p[2].x - TEXT_GAP * h, (p[0].y + p[1].y) / 2.0};
    l->text_angle = GEOM_PI / 2.0;
}

void layout_aligned(DIM_LAYOUT* l, const DPT* p) {
    const double o = cfg_dim_offset_orig, e = cfg_dim_offset_above, h = cfg_dim_text_size;
    DPT a, b, u;
    // The foot of P0 on the line P1P2 becomes the other end of the dimension line. P0 (0,0), P1
    // (10,0) and P2 (10,5) give a = (0,5), b = (10,5) and the value 10.
    if (foot_pt_perp(p[0], p[1], p[2], &a)) {
        u = unit(sub(p[2], p[1]));
        add_line(l, add(p[0], mul(u, o)), add(a, mul(u, e)));
        add_line(l, add(p[1], mul(u, o)), add(p[2], mul(u, e)));
        b = p[2];
    } else {
        u = right_normal(unit(sub(p[1], p[0])));
        const DPT e1s = add(p[0], mul(u, o)), e1e = add(p[0], mul(u, e));
        const DPT e2s = add(p[1], mul(u, o)), e2e = add(p[2], mul(u, e));
        add_line(l, e1s, e1e);
        add_line(l, e2s, e2e);
        a = e1e;
        b = e2s;
    }
    short_rule(l, a, b);
    const DPT d = readable(unit(sub(b, a)));
    l->text_angle = std::atan2(d.y, d.x);
    // Turns the gap upwards when the extension direction points down: u (0,-1) with text height 5
    // moves the text by (0,1.5).
    const double t = u.y > 0.0 ? 1.0 : -1.0;
    l->text_pos = add(DPT{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}, mul(u, TEXT_GAP * h * t));
}

// P0 is the vertex, P1 and P2 lie on the legs, and P3's distance from P0 is the radius of the
// dimension arc. The sign of the turn from P1 to P2 chooses the arc's direction; the value is kept
// in radians without its sign.
void layout_angle(DIM_LAYOUT* l, const DPT* p) {
    const double e = cfg_dim_offset_above, h = cfg_dim_text_size, size = cfg_dim_array_size;
    double value = vec_turn_angle(sub(p[1], p[0]), sub(p[2], p[0]));
    const bool cw = value < 0.0;
    l->arc_dir = cw ? ET_ARC_CW : ET_ARC_CCW;
    l->value = std::fabs(value);
    const double r = pt_dist(p[3], p[0]);
    DPT ends[2], dirs[2];
    for (int k = 0; k < 2; ++k) {
        const DPT leg = p[k + 1];
        dirs[k] = unit(sub(leg, p[0]));
        // A leg point inside the arc is extended outwards past it, one outside is drawn back
        // inwards. With radius 10 and offset 2, a point at 6 gives a line from 6 to 12, one at 15
        // a line from 15 to 8.
        const double f = pt_dist(leg, p[0]) <= r ? 1.0 : -1.0;
        add_line(l, leg, add(p[0], mul(dirs[k], r + e * f)));
        ends[k] = add(p[0], mul(dirs[k], r));
    }
    l->arcs[0] = DIM_ARC{ends[0], ends[1], p[0]};
    l->arc_count = 1;
    // The bodies lie along the arc's tangents, both turned into the arc: forward at the first end,
    // backward at the second.
    add_arrow(l, ends[0], add(ends[0], mul(cw ? right_normal(dirs[0]) : left_normal(dirs[0]), size)));
    add_arrow(l, ends[1], add(ends[1], mul(cw ? left_normal(dirs[1]) : right_normal(dirs[1]), size)));
    DPT m = ends[0], tangent{1.0, 0.0};
    arc_mid_pt(l->arc_dir, ends[0], ends[1], p[0], &m, &tangent);
    tangent = readable(tangent);
    l->text_angle = std::atan2(tangent.y, tangent.x);
    // Upright text below the vertex has its upper side towards the centre, so the gap shortens the
    // radius there. For radius 20 and height 5 the text stands at 21.5 above and 18.5 below.
    const double t = m.y < p[0].y ? -1.0 : 1.0;
    pt_toward(m, p[0], r + TEXT_GAP * h * t, &l->text_pos);
}

// The text direction and point shared by the radius and diameter kinds.
void radial_text(DIM_LAYOUT* l, const DPT* p) {
    // The text stands off P2 along the left normal of its reading direction. As that direction
    // never points left, the normal never points down.
    const double h = cfg_dim_text_size;
    l->value = pt_dist(p[1], p[0]);
    const DPT d = readable(unit(sub(p[1], p[0])));
    l->text_angle = std::atan2(d.y, d.x);
    l->text_pos = add(p[2], mul(left_normal(d), TEXT_GAP * h));
}

// True when P2 lies past P1 as seen from P0. With P0 at 0 and P1 at 10 on a line, P2 at 14 gives a
// negative product and P2 at 6 a positive one.
bool beyond_p1(const DPT* p) { return dot_sign(sub(p[0], p[1]), sub(p[2], p[1])) == -1; }

void layout_radius(DIM_LAYOUT* l, const DPT* p) {
    radial_text(l, p);
    // With the text outside, the line crosses from P0 through P1 to P2; with it inside, the
    // stretch from P1 to P2 is enough.
    add_line(l, beyond_p1(p) ? p[0] : p[1], p[2]);
    add_arrow(l, p[1], p[2]);
}

void layout_diameter(DIM_LAYOUT* l, const DPT* p) {
    radial_text(l, p);
    if (beyond_p1(p)) {
        DPT outer;
        // With the text outside, both arrows stand outside too, so the line needs room beyond P0:
        // for P0 at 0, P1 at 10 and size 3 it starts at -6.
        pt_beyond(p[1], p[0], 2.0 * cfg_dim_array_size, &outer);
        add_line(l, outer, p[2]);
        add_arrow(l, p[0], outer);
        add_arrow(l, p[1], p[2]);
        return;
    }
    // P2 on the segment P0P1 (the commands keep it on the diameter's line;
    // any other text point is drawn the same way).
    add_line(l, p[1], p[2]);
    add_arrow(l, p[1], p[2]);
}

void layout_leader(DIM_LAYOUT* l, const DPT* p) {
    const double a = cfg_dim_array_size;
    l->text_align = 1;
    l->text_angle = 0.0;
    l->value = 0.0;
    add_line(l, p[0], p[1]);
    if (std::fabs(p[1].x - p[2].x) > SAME_EPS || std::fabs(p[1].y - p[2].y) > SAME_EPS) {
        l->text_pos = p[2];
        // A sloping second leg ends in a level run one arrow size long. P1 (10,10), P2 (30,20) and
        // size 3 bend at (27,20). Together with the first leg this fills the three line places.
        if (std::fabs(p[2].y - p[1].y) > SAME_EPS) {
            const DPT bend{p[2].x - a, p[2].y};
            add_line(l, p[1], bend);
            add_line(l, bend, p[2]);
        } else {
            add_line(l, p[1], p[2]);
        }
    } else {
        l->text_pos = p[1];
        if (std::fabs(p[1].y - p[0].y) > SAME_EPS) {
            const DPT bend{p[1].x - a, p[1].y};
            // Without a separate text point, the first leg itself is redirected to the bend and
            // the level run is added after it.
            l->lines[0].ep = bend;
            add_line(l, bend, p[1]);
        }
    }
    // Comes last because the first leg's end may have moved to the bend, and the arrow must lie
    // along the leg as it finally stands.
    add_arrow(l, p[0], l->lines[0].ep);
}

int kind_of_alias(int kind) {
    if (kind >= DIM_HORZ && kind <= DIM_LEADER) return kind;
    // Command ids from ID_DIM_HORZ to ID_DIM_DIA map by distance, the first to 1, so both
    // sequences must keep the same order. The leader's id is tested separately.
    if (kind >= ID_DIM_HORZ && kind <= ID_DIM_DIA) return kind - (ID_DIM_HORZ - 1);
    if (kind == ID_DIM_LEADER) return DIM_LEADER;
    return 0;
}

}  // namespace

int dim_kind(const DIMENSION* d) {
    return d ? static_cast<int>((d->flags & EF_DIM_KIND_MASK) >> EF_DIM_KIND_SHIFT) : 0;
}

void dim_reset(DIM_LAYOUT* l) {
    if (l) *l = DIM_LAYOUT{};
}

void pt_beyond(DPT a, DPT b, double d, DPT* out) {
    if (out) *out = add(b, mul(unit(sub(b, a)), d));
}

// Takes a DIM_ kind or a command id and reads four points for an angle, three for the others. The
// layout's kind is written after success, so on a reset layout it stays 0 for an unknown kind.
int layout_dimension(DIM_LAYOUT* l, int kind, const DPT* pts) {
    if (!l || !pts) return 0;
    const int k = kind_of_alias(kind);
    switch (k) {
    case DIM_HORZ: layout_horizontal(l, pts); break;
    case DIM_VERT: layout_vertical(l, pts); break;
    case DIM_ALIGN: layout_aligned(l, pts); break;
    case DIM_ANGLE: layout_angle(l, pts); break;
    case DIM_RADIUS: layout_radius(l, pts); break;
    case DIM_DIAMETER: layout_diameter(l, pts); break;
    case DIM_LEADER: layout_leader(l, pts); break;
    default: return 0;
    }
    l->kind = k;
    return k;
}

// Builds a triangle that starts and ends at the tip. For tip (0,0), a direction along x and size
// 6, the base corners are (6,1) and (6,-1).
PNODE* new_arrow_pnode(EHEAD* list, DPT tip, DPT toward, double size) {
    const DPT u = unit(sub(toward, tip));
    const DPT base = add(tip, mul(u, size));
    const DPT n = mul(left_normal(u), size * ARROW_HALF_WIDTH);
    PNODE* p = new_pline_at(list, tip);
    if (!p) return nullptr;
    CREAT_SET_PLINE(p, add(base, n));
    CREAT_SET_PLINE(p, sub(base, n));
    CREAT_SET_PLINE(p, tip);
    p->fill = -2;
    p->flags |= EF_HAS_ARCS;  // 0x200 on a polyline: drawn filled even with the fill display off
    measure_entity(p);
    return p;
}

// Lines go in before arcs and arrows; BuildDimension relies on this when it stretches the first
// part of a radius or diameter.
void dim_layout_emit(const DIM_LAYOUT* l, EHEAD* list) {
    if (!l || !list) return;
    for (int i = 0; i < l->line_count; ++i) new_line(list, l->lines[i].sp, l->lines[i].ep);
    for (int i = 0; i < l->arc_count && i < 2; ++i) new_arc(list, l->arc_dir, l->arcs[i].sp, l->arcs[i].ep, l->arcs[i].cp);
    for (int i = 0; i < l->arrow_count; ++i)
        new_arrow_pnode(list, l->arrows[i].tip, l->arrows[i].toward, cfg_dim_array_size);
}

// Sets the catalogues' current entries and the fill for the layout call, then puts them back. A
// configured font that is not found leaves the current one in use.
int dim_text_to_list(EHEAD* list, const char* text) {
    const int ch_saved = ch_font_catalog.GetCurrent();
    const int en_saved = en_font_catalog.GetCurrent();
    const int16_t fill_saved = cur_fill;
    cur_fill = -1;
    if (!cfg_dim_ch_font.empty()) {
        const int i = ch_font_catalog.FindByName(cfg_dim_ch_font.c_str());
        if (i >= 0) ch_font_catalog.Select(i);
    }
    if (!cfg_dim_eng_font.empty()) {
        const int i = en_font_catalog.FindByName(cfg_dim_eng_font.c_str());
        if (i >= 0) en_font_catalog.Select(i);
    }
    const double s = cfg_dim_text_size;
    layout_text_horizontal_str(list, s, s, 0.0, 0.0, 0.2, 0.2, 1, text);
    ch_font_catalog.Select(ch_saved);
    en_font_catalog.Select(en_saved);
    cur_fill = fill_saved;
    return 1;
}

void dim_place_text(DIM_LAYOUT* l, EHEAD* parts, const char* text) {
    if (!l || !parts || !text || !*text) return;
    EHEAD chars;
    ehead_init(&chars);
    dim_text_to_list(&chars, text);
    // The end x serves as the width, which needs the text to start at x 0.
    const double width = text_end_x(&chars);
    XFORM x;
    xform_identity(&x);
    const uint32_t align = l->text_align & 3u;
    // The shift along the baseline comes before the rotation, so the text turns about its anchor.
    // Alignment 0 centres it, a width of 8 moving it by -4; alignment 1 starts it at the anchor.
    if (align == 0) xform_translate(-width / 2.0, 0.0, &x);
    else if (align == 2) xform_translate(-width, 0.0, &x);
    xform_rotate(l->text_angle, &x);
    xform_translate(l->text_pos.x, l->text_pos.y, &x);
    xform_ehead(&chars, &x, 0, l->text_angle);
    measure_ehead(&chars);
    ehead_splice(parts, &chars);
    l->label_width = width;
}

// Fills two bytes, high byte first and with no terminator. In GB mode the code is converted, but
// kept as it is when the conversion gives 0.
void dim_diameter_sign(char out[2]) {
    unsigned code = 0xA358;
    if (gb_big5_switch.IsOn()) {
        const unsigned gb = gb_big5_switch.Big5ToGbCode(code);
        if (gb) code = gb;
    }
    out[0] = static_cast<char>((code >> 8) & 0xFF);
    out[1] = static_cast<char>(code & 0xFF);
}

void dim_default_text(const DIM_LAYOUT* l, char* out, int size) {
    if (!out || size <= 0) return;
    // Terminated at once, so a leader or an unknown kind yields an empty string.
    out[0] = 0;
    if (!l) return;
    char num[64];
    switch (l->kind) {
    case DIM_HORZ:
    case DIM_VERT:
    case DIM_ALIGN:
        format_real(out, static_cast<size_t>(size), cfg_dim_dig_of_len, l->value);
        break;
    case DIM_ANGLE:
        format_real(out, static_cast<size_t>(size), cfg_dim_dig_of_ang, l->value * DIM_DEG_PER_RAD);
        break;
    case DIM_RADIUS:
        format_real(num, sizeof num, cfg_dim_dig_of_len, l->value);
        std::snprintf(out, static_cast<size_t>(size), "R%s", num);
        break;
    case DIM_DIAMETER: {
        char sign[2];
        dim_diameter_sign(sign);
        format_real(num, sizeof num, cfg_dim_dig_of_len, l->value);
        std::snprintf(out, static_cast<size_t>(size), "%c%c%s", sign[0], sign[1], num);
        break;
    }
    default:
        break;
    }
}

// Can be called again after the points change: the old parts are freed and made anew from the
// points stored in the record.
int BuildDimension(DIMENSION* d) {
    if (!d) return 1;
    DIM_LAYOUT l;
    dim_reset(&l);
    ehead_free(&d->parts);
    const int kind = dim_kind(d);
    layout_dimension(&l, kind, d->pts);
    // The default text is stored in the record and not made again while a text is there, so a
    // rebuild after moving points keeps the old wording unless the text is cleared first.
    if (!d->text && l.kind != 0 && l.kind != DIM_LEADER) {
        char buf[96];
        dim_default_text(&l, buf, sizeof buf);
        const size_t n = std::strlen(buf) + 1;
        d->text = static_cast<char*>(zalloc(static_cast<long>(n)));
        if (d->text) std::memcpy(d->text, buf, n);
    }
    const bool pushed = push_attrs_b_layer() == 0;
    cur_ltype = 0;
    width_table.Select(WIDTH_INDEX_ZERO);
    dim_layout_emit(&l, &d->parts);
    dim_place_text(&l, &d->parts, d->text);
    // Runs the line on by half the label's width past P2: a label 8 wide adds 4. This needs
    // label_width, so it follows the text placement.
    if ((kind == DIM_RADIUS || kind == DIM_DIAMETER) && d->parts.first && d->parts.first->type == ET_LINE) {
        SNODE* line = as_seg(d->parts.first);
        DPT end;
        pt_beyond(line->sp, line->ep, l.label_width / 2.0, &end);
        line->ep = end;
    }
    if (pushed) pop_attrs();
    // Measured last, when the parts have their final extent.
    dim_update_box(d);
    return 1;
}

// Copies the points and the text, so the caller keeps its own. The kind must be a DIM_ value,
// because command ids are not translated here. With null points the record is left unbuilt; with a
// null list it is returned without being attached.
DIMENSION* new_dimension(EHEAD* list, int kind, const DPT* pts, const char* text) {
    DIMENSION* d = zalloc_rec<DIMENSION>();
    if (!d) return nullptr;
    d->type = ET_DIMENSION;
    d->layer = static_cast<uint8_t>(cur_layer);
    d->color = static_cast<uint8_t>(cur_color);
    d->ltype = 0;
    d->width = 0.0f;
    d->flags = (static_cast<uint32_t>(kind & 0xFF) << EF_DIM_KIND_SHIFT) | DIM_MADE_FLAG;
    ehead_init(&d->parts);
    const int npts = kind == DIM_ANGLE ? 4 : (kind >= DIM_HORZ && kind <= DIM_LEADER ? 3 : 0);
    if (pts)
        for (int i = 0; i < npts; ++i) d->pts[i] = pts[i];
    if (text) {
        const size_t n = std::strlen(text) + 1;
        d->text = static_cast<char*>(zalloc(static_cast<long>(n)));
        if (!d->text) {
            // The record is not yet in a list, so it is freed here.
            free_enode(d);
            return nullptr;
        }
        std::memcpy(d->text, text, n);
    }
    if (pts) BuildDimension(d);
    if (list) ehead_append(list, d);
    return d;
}

// Computed from the stored points without a layout. Angles come out in degrees, unlike the
// layout's radians, and a leader gives 0.
double dimension_value(const DIMENSION* d, double* out) {
    double v = 0.0;
    if (d) {
        const DPT* p = d->pts;
        switch (dim_kind(d)) {
        case DIM_HORZ: v = std::fabs(p[1].x - p[0].x); break;
        case DIM_VERT: v = std::fabs(p[1].y - p[0].y); break;
        case DIM_ALIGN:
        case DIM_RADIUS:
        case DIM_DIAMETER: v = pt_dist(p[0], p[1]); break;
        case DIM_ANGLE: v = std::fabs(vec_turn_angle(sub(p[1], p[0]), sub(p[2], p[0]))) * DIM_DEG_PER_RAD; break;
        default: break;
        }
    }
    if (out) *out = v;
    return v;
}

// --- screen forms ------------------------------------------------------------------

void draw_arrow(DPT tip, DPT toward, double size, Dc* dc) {
    if (!dc || dc->isNull()) return;
    const DPT u = unit(sub(toward, tip));
    const DPT base = add(tip, mul(u, size));
    const DPT n = mul(left_normal(u), size * ARROW_HALF_WIDTH);
    DevMapper map;
    // The corners are worked out in drawing units and mapped afterwards, so the arrow scales with
    // the view.
    const POINT c[3] = {map.pt(tip), map.pt(add(base, n)), map.pt(sub(base, n))};
    const QPoint q[3] = {QPoint(c[0].x, c[0].y), QPoint(c[1].x, c[1].y), QPoint(c[2].x, c[2].y)};
    const PenSpec old_pen = dc->setPen(PenSpec::solid(1, pen_color));
    const BrushSpec old_brush = dc->setBrush(BrushSpec::solid(pen_color));
    dc->polygon(q, 3);
    dc->setBrush(old_brush);
    dc->setPen(old_pen);
}

// Draws the shapes alone; the text of the layout is not shown here.
void dim_layout_draw(const DIM_LAYOUT* l, Dc* dc) {
    if (!l || !dc || dc->isNull()) return;
    for (int i = 0; i < l->line_count; ++i) draw_line(l->lines[i].sp, l->lines[i].ep, dc);
    for (int i = 0; i < l->arc_count && i < 2; ++i)
        draw_arc(l->arcs[i].sp, l->arcs[i].ep, l->arcs[i].cp, l->arc_dir == ET_ARC_CW ? 1 : 0, dc);
    for (int i = 0; i < l->arrow_count; ++i) draw_arrow(l->arrows[i].tip, l->arrows[i].toward, cfg_dim_array_size, dc);
}

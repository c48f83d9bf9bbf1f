/*
 * Turns text into closed polylines of glyph outlines and puts a rectangular frame around them. A
 * layout, given or picked at random, names a font from a fixed table, whose FreeType face is
 * opened once and cached for the process. For a character, FreeType walks the outline and calls
 * back into a builder, which adds segments to the current polyline and finishes it when the next
 * contour begins or the walk ends. The resulting ink extent sets where the next glyph starts, and
 * the extents together give the frame.
 */
#include "tests/support/shop_sign.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "core/entity_ops.h"
#include "core/transform.h"

namespace sign {

namespace {

// Random text is drawn evenly over the positions of this string, so a repeated character comes up
// more often: a stands here three times, x once.
const char32_t kLatin[] = U"EabcdeghmoqsBDPRMORVANEKoalaQSWxyzfijklnprtuvw0123456789&@%ACFGHIJLTUXYZ";
const char32_t kChinese[] =
    U"招牌木雕刻字店鋪金銀龍鳳福壽喜財門口茶館飯廳書局藥行酒樓中華民國臺灣高雄新竹永和豆漿"
    U"春夏秋冬東西南北山水日月風雲花鳥魚蟲天地人和興旺發達吉祥如意家庭廚房電器五金行牙醫診所"
    U"美髮沙龍麵包烘焙咖啡廣告設計印刷工作室汽車修理保養機械加工廠電腦維修服務中心歡迎光臨營業";

// font_named hands out pointers into this table, so its entries must stay in place for the whole
// process.
const Font kFonts[] = {
    {"DejaVu Sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, kLatin},
    {"DejaVu Sans Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0, kLatin},
    {"DejaVu Serif", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 0, kLatin},
    {"DejaVu Sans Mono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 0, kLatin},
    {"AR PL UMing", "/usr/share/fonts/truetype/arphic/uming.ttc", 0, kChinese},
    {"AR PL Mingti", "/usr/share/fonts/truetype/arphic-bsmi00lp/bsmi00lp.ttf", 0, kChinese},
    {"Noto Sans CJK", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0, kChinese},
    {"Noto Serif CJK", "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", 0, kChinese},
    {"WenQuanYi Zen Hei", "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0, kChinese},
};

// One FreeType library and the faces opened so far, kept for the process.
struct Faces {
    FT_Library lib = nullptr;
    std::map<std::string, FT_Face> open;
    Faces() {
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    }
    FT_Face get(const Font& f) {
        // The face index is part of the key because one collection file can hold several faces.
        const std::string key = std::string(f.path) + "#" + std::to_string(f.face);
        auto it = open.find(key);
        if (it != open.end()) return it->second;
        FT_Face face = nullptr;
        if (!lib || FT_New_Face(lib, f.path, f.face, &face) != 0) face = nullptr;
        // A failed open is stored as null too, so a missing or unreadable font is tried once and
        // then answered from the map.
        open[key] = face;
        return face;
    }
};
Faces& faces() {
    static Faces f;
    return f;
}

// Widens box by a cubic's exact extent: its ends and the points where its
// derivative vanishes on either axis.
void add_cubic_extent(double box[4], DPT p0, DPT c1, DPT c2, DPT p3) {
    auto add = [&](double x, double y) {
        box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
    };
    add(p0.x, p0.y);
    add(p3.x, p3.y);
    auto at = [](double a, double b, double c, double d, double t) {
        const double u = 1 - t;
        return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
    };
    // On each axis the derivative is the quadratic qa t^2 + qb t + qc. With coordinates 0, 1, 1, 0
    // these are 0, -2 and 1, so disc is 4, q is 2, and qc / q gives t = 0.5, where the curve
    // reaches 0.75 although its control points reach 1.
    for (int axis = 0; axis < 2; ++axis) {
        const double a = axis ? p0.y : p0.x, b = axis ? c1.y : c1.x, c = axis ? c2.y : c2.x, d = axis ? p3.y : p3.x;
        // The derivative over 3: (b-a)(1-t)^2 + 2(c-b)(1-t)t + (d-c)t^2.
        const double qa = (b - a) - 2 * (c - b) + (d - c), qb = 2 * ((c - b) - (b - a)), qc = b - a;
        double ts[2];
        int n = 0;
        // Roots by the form that keeps their precision: a curve converted
        // from a quadratic has qa zero but for rounding.
        const double disc = qb * qb - 4 * qa * qc;
        if (disc >= 0) {
            const double q = -0.5 * (qb + std::copysign(std::sqrt(disc), qb));
            if (q != 0) ts[n++] = qc / q;
            if (qa != 0) ts[n++] = q / qa;
        }
        for (int i = 0; i < n; ++i) {
            // The ends are in the box already, and the negated test also drops a NaN.
            if (!(ts[i] > 0 && ts[i] < 1)) continue;
            const double t = ts[i];
            add(at(p0.x, c1.x, c2.x, p3.x, t), at(p0.y, c1.y, c2.y, p3.y, t));
        }
    }
}

struct Builder {
    EHEAD* list;
    double scale;
    DPT at;
    bool arcs;
    // The outline being built, still linked in list; null between outlines.
    PNODE* cur = nullptr;
    DPT last{0, 0};
    int drawn = 0;
    // The extent of the outlines as drawn when curves were made arcs: the
    // arcs reach past the curves' own box by as much as the fit allows.
    double arc_box[4] = {1e300, 1e300, -1e300, -1e300};
    // The extent of the curves as drawn (FreeType's box of an unscaled
    // outline is in whole font units, up to one unit inside the curves).
    double curve_box[4] = {1e300, 1e300, -1e300, -1e300};
    DPT map(const FT_Vector* v) const { return {at.x + v->x * scale, at.y + v->y * scale}; }
    // Finishes the outline in progress. FreeType has no callback for the end of a contour, so
    // move_to calls this before starting the next one and add_glyph calls it once more for the
    // last. With no outline open it does nothing.
    void close() {
        if (!cur) return;
        if (cur->segs.no > 0 && (std::fabs(cur->ep.x - cur->sp.x) > 1e-9 || std::fabs(cur->ep.y - cur->sp.y) > 1e-9))
            CREAT_SET_PLINE(cur, cur->sp);
        // Taken out of the list first, since the outline may be freed or replaced by its arc
        // version; what is kept goes back at the end of the list.
        ehead_unlink(list, cur);
        PNODE* keep = nullptr;
        if (cur->segs.no > 1) {
            if (arcs) {
                EHEAD pieces;
                ehead_init(&pieces);
                // If the conversion fails, keep stays null, and the outline is left out and not
                // counted in drawn.
                if (pnode2ehead_a(&pieces, cur) == 0) keep = pline_from_ehead(&pieces);
                ehead_free(&pieces);
                free_enode(cur);
            } else {
                keep = cur;
            }
        } else {
            free_enode(cur);
        }
        cur = nullptr;
        if (!keep) return;
        keep->flags |= EF_CLOSED;
        keep->flags = (keep->flags & ~EF_SEL_MASK) | EF_SELECTED;
        measure_entity(keep);
        if (arcs) {
            const EBOX e = entity_box_walked(keep, CURVE_STEPS_ADAPTIVE);
            arc_box[0] = std::min(arc_box[0], e.min_x);
            arc_box[1] = std::min(arc_box[1], e.min_y);
            arc_box[2] = std::max(arc_box[2], e.max_x);
            arc_box[3] = std::max(arc_box[3], e.max_y);
        }
        ehead_append(list, keep);
        ++drawn;
    }
};

}  // namespace

std::vector<Font> installed_fonts() {
    std::vector<Font> v;
    for (const Font& f : kFonts)
        if (std::filesystem::exists(f.path) && faces().get(f)) v.push_back(f);
    return v;
}

const Font* font_named(const char* name) {
    for (const Font& f : kFonts)
        if (std::string(f.name) == name) return std::filesystem::exists(f.path) && faces().get(f) ? &f : nullptr;
    return nullptr;
}

bool add_glyph(EHEAD* list, const Font& f, char32_t code, double h, DPT at, bool arcs, double box[4]) {
    FT_Face face = faces().get(f);
    if (!face) return false;
    const FT_UInt gi = FT_Get_Char_Index(face, code);
    if (gi == 0) return false;
    if (FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_contours == 0) return false;
    // NO_SCALE leaves coordinates in font units, so h over units_per_EM is the whole scale: at
    // 2048 units and h 10, x = 1024 lands 5 from at.x.
    Builder b{list, h / face->units_per_EM, at, arcs};
    // Zero-initialised so that shift and delta are 0 and FreeType passes coordinates on unchanged.
    // The callbacks capture nothing, which lets them become plain function pointers, and reach the
    // builder through the user pointer.
    FT_Outline_Funcs fn{};
    fn.move_to = [](const FT_Vector* to, void* u) -> int {
        auto* b = static_cast<Builder*>(u);
        b->close();
        b->last = b->map(to);
        b->cur = new_pline_at(b->list, b->last);
        add_cubic_extent(b->curve_box, b->last, b->last, b->last, b->last);
        return 0;
    };
    fn.line_to = [](const FT_Vector* to, void* u) -> int {
        auto* b = static_cast<Builder*>(u);
        const DPT p = b->map(to);
        if (std::fabs(p.x - b->last.x) + std::fabs(p.y - b->last.y) > 0) CREAT_SET_PLINE(b->cur, p);
        add_cubic_extent(b->curve_box, p, p, p, p);
        b->last = p;
        return 0;
    };
    fn.conic_to = [](const FT_Vector* c, const FT_Vector* to, void* u) -> int {
        auto* b = static_cast<Builder*>(u);
        const DPT q = b->map(c), p = b->map(to), s = b->last;
        // Raises the quadratic to the same curve as a cubic: from (0,0) over (3,3) to (6,0) the
        // controls become (2,2) and (4,2).
        const DPT c1{s.x + 2.0 / 3 * (q.x - s.x), s.y + 2.0 / 3 * (q.y - s.y)};
        const DPT c2{p.x + 2.0 / 3 * (q.x - p.x), p.y + 2.0 / 3 * (q.y - p.y)};
        CREAT_SET_PBEZ4(b->cur, p, c1, c2);
        add_cubic_extent(b->curve_box, s, c1, c2, p);
        b->last = p;
        return 0;
    };
    fn.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u) -> int {
        auto* b = static_cast<Builder*>(u);
        const DPT p = b->map(to);
        CREAT_SET_PBEZ4(b->cur, p, b->map(c1), b->map(c2));
        add_cubic_extent(b->curve_box, b->last, b->map(c1), b->map(c2), p);
        b->last = p;
        return 0;
    };
    if (FT_Outline_Decompose(&face->glyph->outline, &fn, &b) != 0) {
        b.close();
        return false;
    }
    b.close();
    if (b.drawn == 0) return false;
    if (box && arcs) {
        for (int k = 0; k < 2; ++k) box[k] = std::min(box[k], b.arc_box[k]);
        for (int k = 2; k < 4; ++k) box[k] = std::max(box[k], b.arc_box[k]);
    } else if (box) {
        for (int k = 0; k < 2; ++k) box[k] = std::min(box[k], b.curve_box[k]);
        for (int k = 2; k < 4; ++k) box[k] = std::max(box[k], b.curve_box[k]);
    }
    return true;
}

void add_frame(EHEAD* list, double x0, double y0, double x1, double y1, double r) {
    PNODE* p;
    if (r <= 0) {
        p = new_pline_at(list, {x0, y0});
        CREAT_SET_PLINE(p, {x1, y0});
        CREAT_SET_PLINE(p, {x1, y1});
        CREAT_SET_PLINE(p, {x0, y1});
        CREAT_SET_PLINE(p, {x0, y0});
    } else {
        // Runs counter-clockwise from the bottom side. For a frame from (0,0) to (100,50) with r 5
        // the first side goes from (5,0) to (95,0) and the first arc to (100,5) about (95,5). r
        // must be at most half the shorter side; draw sees to that before calling.
        p = new_pline_at(list, {x0 + r, y0});
        CREAT_SET_PLINE(p, {x1 - r, y0});
        CREAT_SET_PARC(p, ET_ARC_CCW, {x1, y0 + r}, {x1 - r, y0 + r});
        CREAT_SET_PLINE(p, {x1, y1 - r});
        CREAT_SET_PARC(p, ET_ARC_CCW, {x1 - r, y1}, {x1 - r, y1 - r});
        CREAT_SET_PLINE(p, {x0 + r, y1});
        CREAT_SET_PARC(p, ET_ARC_CCW, {x0, y1 - r}, {x0 + r, y1 - r});
        CREAT_SET_PLINE(p, {x0, y0 + r});
        CREAT_SET_PARC(p, ET_ARC_CCW, {x0 + r, y0}, {x0 + r, y0 + r});
    }
    p->flags |= EF_CLOSED;
    p->flags = (p->flags & ~EF_SEL_MASK) | EF_SELECTED;
    measure_entity(p);
}

bool draw(EHEAD* list, const Layout& s, Drawn* out) {
    const Font* f = font_named(s.font.c_str());
    if (!f) return false;
    FT_Face face = faces().get(*f);
    Drawn d;
    double all[4] = {1e300, 1e300, -1e300, -1e300};
    // Baseline to baseline: height 10 and row_gap 2 give 15.5, and later rows lie lower.
    const double pitch = 1.35 * s.height + s.row_gap;
    double x = s.origin.x;
    int in_row = 0, row = 0;
    for (char32_t c : s.text) {
        // Tested before a glyph is placed, so a full last row opens no empty one. Skipped
        // characters do not count towards the row.
        if (s.per_row > 0 && in_row == s.per_row) {
            in_row = 0;
            ++row;
            x = s.origin.x;
        }
        const FT_UInt gi = FT_Get_Char_Index(face, c);
        if (gi == 0 || FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
            face->glyph->outline.n_contours == 0)
            continue;
        FT_BBox bb;
        FT_Outline_Get_BBox(&face->glyph->outline, &bb);
        const double scale = s.height / face->units_per_EM;
        // The glyph's ink starts where the last one's ended, a gap on.
        const DPT at{x - bb.xMin * scale, s.origin.y - row * pitch};
        double box[4] = {1e300, 1e300, -1e300, -1e300};
        if (!add_glyph(list, *f, c, s.height, at, s.arcs, box)) continue;
        for (int k = 0; k < 2; ++k) all[k] = std::min(all[k], box[k]);
        for (int k = 2; k < 4; ++k) all[k] = std::max(all[k], box[k]);
        x = box[2] + s.gap;
        ++in_row;
        ++d.glyphs;
    }
    if (d.glyphs == 0) return false;
    const double c = s.clear;
    std::copy(all, all + 4, d.box);
    d.frame[0] = all[0] - c;
    d.frame[1] = all[1] - c;
    d.frame[2] = all[2] + c;
    d.frame[3] = all[3] + c;
    // Corners no rounder than leaves the frame straight sides: a radius
    // past half a side would make its outline cross itself.
    d.corner = std::min(s.corner, 0.45 * std::min(d.frame[2] - d.frame[0], d.frame[3] - d.frame[1]));
    // For a frame 20 by 10 a requested corner of 8 has been cut to 4.5 here.
    add_frame(list, d.frame[0], d.frame[1], d.frame[2], d.frame[3], d.corner);
    if (out) *out = d;
    return true;
}

// The layout depends on the order of the draws as well as on rng and the installed fonts, so
// adding or moving a draw changes what a seed produces. max_chars must be at least 1. With no font
// installed the returned layout has an empty font name, which draw refuses.
Layout random_layout(std::mt19937& rng, int max_chars) {
    auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto logu = [&](double lo, double hi) { return std::exp(uni(std::log(lo), std::log(hi))); };
    auto chance = [&](double p) { return uni(0, 1) < p; };
    const std::vector<Font> fonts = installed_fonts();
    Layout s;
    if (fonts.empty()) return s;
    const Font& f = fonts[std::uniform_int_distribution<size_t>(0, fonts.size() - 1)(rng)];
    s.font = f.name;
    const std::u32string pool = f.sample;
    // Evenly spread in the logarithm, so short texts are favoured: with max_chars 10 a single
    // character comes up about 29 times in 100.
    const int n = std::clamp(static_cast<int>(logu(1, max_chars + 0.999)), 1, max_chars);
    for (int i = 0; i < n; ++i) s.text += pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(rng)];
    s.height = logu(3, 100);
    s.gap = s.height * logu(0.02, 0.5);
    // A block holds at most n / 2 a row and so is laid out for two rows or more: 9 characters go 2
    // to 4 a row.
    s.per_row = n > 3 && chance(0.5) ? std::uniform_int_distribution<int>(2, std::max(2, n / 2))(rng) : 0;
    s.row_gap = s.height * logu(0.05, 0.6);
    s.clear = chance(0.25) ? logu(1e-5, 1e-3) : logu(1e-3, 20);
    // Corners no rounder than keeps the corner clear of the ink box's.
    const double most = s.clear / 0.3;
    // The corner of the ink box lies sqrt(2) * (r - clear) from the arc's centre, which must not
    // pass r: clear 3 allows r 10, and 1.414 * 7 is 9.9.
    s.corner = chance(0.3) ? 0 : std::min(chance(0.3) ? logu(1e-5, 1e-3) : logu(1e-3, 10), most);
    s.arcs = chance(0.5);
    s.origin = chance(0.5) ? DPT{uni(-5, 5), uni(-5, 5)} : DPT{uni(-1000, 1000), uni(-1000, 1000)};
    return s;
}

std::string describe(const Layout& s) {
    char b[320];
    std::snprintf(b, sizeof b,
                  "%zu characters of %s, %.9g high, %.9g apart, %d a row (rows %.9g apart), from (%.9g,%.9g), frame "
                  "%.9g clear with corners %.9g, %s",
                  s.text.size(), s.font.c_str(), s.height, s.gap, s.per_row, s.row_gap, s.origin.x, s.origin.y, s.clear,
                  s.corner, s.arcs ? "curves made arcs" : "curves as drawn");
    std::string t = b;
    if (s.text.size() <= 40) {
        t += ": \"";
        // UTF-8 by hand, in up to three bytes, which reaches code points below 0x10000: U+6728
        // becomes E6 9C A8.
        for (char32_t c : s.text) {
            if (c < 0x80) t += static_cast<char>(c);
            else if (c < 0x800) t += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            else
                t += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (c & 0x3F))};
        }
        t += "\"";
    }
    return t;
}

}  // namespace sign

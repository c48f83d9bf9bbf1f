// The too-narrow test of the zigzag pocket (toolpath/narrow.h) against a
// plain reading of its rule: every middle point of every shape of the
// tool's reach tried against every region, each outline read afresh for
// each point.  Seeded drawings of nested shapes (squares, circles, stars,
// squares of shallow arcs, round-ended slots, curve blobs, crescents,
// letters with and without curves) with gaps about the tool's width; the reach is the drawing
// offset inwards as the pocket offsets it, turned as the pocket turns it,
// or points put level with the ends of the outlines' segments on their
// left, where rounding decides.  MV_NARROW_RUNS sets the number of
// drawings (default 40), MV_NARROW_SEED the first seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/island.h"
#include "core/offset_join.h"
#include "core/offsets.h"
#include "core/transform.h"
#include "tests/support/glyph_outline.h"
#include "tests/support/seeded_pick.h"
#include "text/ttfreader.h"
#include "toolpath/cutorder.h"
#include "toolpath/islandattach.h"
#include "toolpath/narrow.h"

namespace fs = std::filesystem;

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr double kPi = 3.14159265358979323846;

// --- the plain reading ------------------------------------------------------------

// The arc's ends at the heights of its points as they stand (y_from at a0,
// y_to at a0 + sw), so that a ray level with the point where two segments
// meet is counted once.
int plain_arc_crossings(DPT p, DPT c, double r, double a0, double sw, double y_from, double y_to) {
    double cuts[3];
    int n = 0;
    cuts[n++] = a0;
    for (double t : {GEOM_PI / 2, 3 * GEOM_PI / 2}) {
        double a = t;
        while (a <= a0) a += GEOM_2PI;
        while (a - GEOM_2PI > a0) a -= GEOM_2PI;
        if (a < a0 + sw) cuts[n++] = a;
    }
    if (n == 3 && cuts[2] < cuts[1]) std::swap(cuts[1], cuts[2]);
    int hits = 0;
    for (int i = 0; i < n; ++i) {
        const double b0 = cuts[i], b1 = i + 1 < n ? cuts[i + 1] : a0 + sw;
        const double y0 = i == 0 ? y_from : c.y + r * std::sin(b0);
        const double y1 = i + 1 == n ? y_to : c.y + r * std::sin(b1);
        if (!(std::min(y0, y1) <= p.y && p.y < std::max(y0, y1))) continue;
        const double h = std::clamp((p.y - c.y) / r, -1.0, 1.0);
        const double w = r * std::sqrt(std::max(0.0, 1 - h * h));
        const double x = std::cos((b0 + b1) / 2) >= 0 ? c.x + w : c.x - w;
        if (x > p.x) ++hits;
    }
    return hits;
}

bool plain_inside(const ENODE* e, DPT p) {
    if (e->type == ET_CIRCLE) return pt_dist(p, as_circle(e)->cp) < as_circle(e)->rad;
    if (e->type != ET_PLINE) return false;
    const PNODE* pl = as_pline(e);
    const ENODE* s = pl->segs.first;
    for (int i = 0; s && i < pl->segs.no; ++i, s = s->next)
        if (s->type == ET_BEZIER3 || s->type == ET_BEZIER4) return point_in_closed_shape(e, p) != 0;
    int hits = 0;
    s = pl->segs.first;
    for (int i = 0; s && i < pl->segs.no; ++i, s = s->next) {
        const SNODE* g = as_seg(s);
        const double sw = s->type == ET_ARC_CW || s->type == ET_ARC_CCW ? arc_sweep(s->type, g->sp, g->ep, g->cp) : 0;
        if (sw > 0) {
            const double r = pt_dist(g->sp, g->cp);
            const DPT from = s->type == ET_ARC_CCW ? g->sp : g->ep, to = s->type == ET_ARC_CCW ? g->ep : g->sp;
            hits += plain_arc_crossings(p, g->cp, r, std::atan2(from.y - g->cp.y, from.x - g->cp.x), sw, from.y, to.y);
        } else {
            const DPT a = g->sp, b = g->ep;
            if ((a.y <= p.y) == (b.y <= p.y)) continue;
            if (a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x) > p.x) ++hits;
        }
    }
    return hits % 2 == 1;
}

std::vector<DPT> plain_middles(const ENODE* e) {
    std::vector<DPT> out;
    if (e->type == ET_CIRCLE) {
        out.push_back(DPT{as_circle(e)->cp.x + as_circle(e)->rad, as_circle(e)->cp.y});
    } else if (e->type == ET_PLINE) {
        const PNODE* pl = as_pline(e);
        const ENODE* s = pl->segs.first;
        for (int i = 0; s && i < pl->segs.no; ++i, s = s->next) {
            const SNODE* g = as_seg(s);
            DPT m;
            if ((s->type == ET_ARC_CW || s->type == ET_ARC_CCW) && arc_mid_pt(s->type, g->sp, g->ep, g->cp, &m, nullptr))
                out.push_back(m);
            else
                out.push_back(DPT{(g->sp.x + g->ep.x) / 2, (g->sp.y + g->ep.y) / 2});
        }
    }
    return out;
}

bool plain_holds(const CONTOUR* c, const EHEAD& room) {
    for (const ENODE* e = room.first; e; e = e->next)
        for (DPT at : plain_middles(e)) {
            if (!plain_inside(c->source, at)) continue;
            bool in_hole = false;
            for (const CONTOUR* h = c->children.first; h && !in_hole; h = h->next)
                if (!(h->flags & CF_OUTER) && plain_inside(h->source, at)) in_hole = true;
            if (!in_hole) return true;
        }
    return false;
}

int plain_count_narrow(const CHEAD* level, const EHEAD& room) {
    int n = 0;
    for (const CONTOUR* c = level->first; c; c = c->next) {
        if ((c->flags & CF_OUTER) && !plain_holds(c, room)) ++n;
        n += plain_count_narrow(&c->children, room);
    }
    return n;
}

// --- drawings ---------------------------------------------------------------------

using seeded::Rng;

double pick(Rng& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

void close_shape(PNODE* p) {
    p->flags |= EF_CLOSED | EF_SELECTED;
    measure_entity(p);
}

// Shapes about a centre within radius R; each returns the radius of the
// disc about the centre it leaves whole inside (0 for one that holds
// nothing).
double add_square(EHEAD* list, DPT c, double R, Rng& rng) {
    const double a = R / std::sqrt(2.0), t = pick(rng, -0.3, 0.3);
    PNODE* p = nullptr;
    for (int k = 0; k <= 4; ++k) {
        const double ang = t + kPi / 4 + k * kPi / 2;
        const DPT q{c.x + R * std::cos(ang), c.y + R * std::sin(ang)};
        if (k == 0) p = new_pline_at(list, q);
        else CREAT_SET_PLINE(p, q);
    }
    close_shape(p);
    return a;
}

double add_circle(EHEAD* list, DPT c, double R, Rng&) {
    CNODE* e = new_circle(list, c, R);
    e->flags |= EF_SELECTED;
    measure_entity(e);
    return R;
}

double add_star(EHEAD* list, DPT c, double R, Rng& rng) {
    const int n = seeded::pick_int(rng, 4, 9);
    const double k = pick(rng, 0.55, 0.9), t = pick(rng, 0, kPi);
    PNODE* p = nullptr;
    for (int i = 0; i <= 2 * n; ++i) {
        const double r = i % 2 ? k * R : R, ang = t + i * kPi / n;
        const DPT q{c.x + r * std::cos(ang), c.y + r * std::sin(ang)};
        if (i == 0) p = new_pline_at(list, q);
        else CREAT_SET_PLINE(p, q);
    }
    close_shape(p);
    return k * R * std::cos(kPi / n);
}

// A square whose sides are shallow arcs of radii up to ten thousand times
// its size, bulging out or in.
double add_bulged_square(EHEAD* list, DPT c, double R, Rng& rng) {
    const double a = 0.95 * R / std::sqrt(2.0);
    const double r = a * std::pow(10.0, pick(rng, 0.3, 4)), dist = std::sqrt(r * r - a * a);
    const bool out = rng() % 2;
    const DPT corner[4] = {{c.x - a, c.y - a}, {c.x + a, c.y - a}, {c.x + a, c.y + a}, {c.x - a, c.y + a}};
    const DPT normal[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    PNODE* p = new_pline_at(list, corner[0]);
    for (int k = 0; k < 4; ++k) {
        const DPT q = corner[(k + 1) % 4], n = normal[k];
        const DPT mid{(corner[k].x + q.x) / 2, (corner[k].y + q.y) / 2};
        const double off = out ? -dist : dist;
        CREAT_SET_PARC(p, out ? ET_ARC_CCW : ET_ARC_CW, q, DPT{mid.x + off * n.x, mid.y + off * n.y});
    }
    close_shape(p);
    return out ? a : a - (r - dist);
}

// A slot with round ends, its width often about the tool's.
double add_slot(EHEAD* list, DPT c, double R, Rng& rng) {
    const double w = std::min(R, rng() % 3 ? pick(rng, 0.8, 1.3) : pick(rng, 0.3, R)), h = w / 2;
    const double len = R - h;
    PNODE* p = new_pline_at(list, {c.x - len, c.y - h});
    CREAT_SET_PLINE(p, {c.x + len, c.y - h});
    CREAT_SET_PARC(p, ET_ARC_CCW, {c.x + len, c.y + h}, {c.x + len, c.y});
    CREAT_SET_PLINE(p, {c.x - len, c.y + h});
    CREAT_SET_PARC(p, ET_ARC_CCW, {c.x - len, c.y - h}, {c.x - len, c.y});
    close_shape(p);
    return 0;
}

// A closed curve of cubic pieces through points about the centre.
double add_blob(EHEAD* list, DPT c, double R, Rng& rng) {
    const int n = seeded::pick_int(rng, 4, 7);
    std::vector<double> r(static_cast<size_t>(n));
    for (double& v : r) v = pick(rng, 0.75, 0.9) * R;
    const double t = pick(rng, 0, kPi), h = 4.0 / 3 * std::tan(kPi / (2 * n));
    auto at = [&](int i, double* ang) {
        *ang = t + 2 * kPi * i / n;
        const double rr = r[static_cast<size_t>(i % n)];
        return DPT{c.x + rr * std::cos(*ang), c.y + rr * std::sin(*ang)};
    };
    double a0, a1;
    PNODE* p = new_pline_at(list, at(0, &a0));
    for (int i = 0; i < n; ++i) {
        const DPT s = at(i, &a0), e = at(i + 1, &a1);
        const double rs = r[static_cast<size_t>(i)], re = r[static_cast<size_t>((i + 1) % n)];
        const DPT c1{s.x - h * rs * std::sin(a0), s.y + h * rs * std::cos(a0)};
        const DPT c2{e.x + h * re * std::sin(a1), e.y - h * re * std::cos(a1)};
        CREAT_SET_PBEZ4(p, e, c1, c2);
    }
    close_shape(p);
    return 0.5 * R;
}

// Two arcs: the part of a circle outside a smaller one shifted against
// it, its tips thinner than any tool.
double add_crescent(EHEAD* list, DPT c, double R, Rng& rng) {
    const double r2 = pick(rng, 0.6, 0.95) * R, dx = pick(rng, 0.1, 0.6) * R;
    const double x = (R * R - r2 * r2 + dx * dx) / (2 * dx), y = std::sqrt(std::max(0.0, R * R - x * x));
    const double t = pick(rng, 0, 2 * kPi), co = std::cos(t), si = std::sin(t);
    auto turn = [&](double px, double py) { return DPT{c.x + px * co - py * si, c.y + px * si + py * co}; };
    PNODE* p = new_pline_at(list, turn(x, y));
    CREAT_SET_PARC(p, ET_ARC_CCW, turn(x, -y), c);
    CREAT_SET_PARC(p, ET_ARC_CW, turn(x, y), turn(dx, 0));
    close_shape(p);
    return 0;
}

// A letter of DejaVu Sans, its curves kept or made arcs.
double add_letter(EHEAD* list, DPT c, double R, Rng& rng) {
    if (!fs::exists(kDejaVu)) return add_circle(list, c, R, rng);
    const unsigned code = static_cast<unsigned>("BOegA8&@R%"[rng() % 10]);
    const double h = R * 1.2;
    if (rng() % 2) {
        add_glyph(list, kDejaVu, code, h, c.x - 0.4 * h, c.y - 0.5 * h);
    } else {
        TtfReader r;
        PNODE* cur = nullptr;
        const double ox = c.x - 0.4 * h, oy = c.y - 0.5 * h;
        auto close = [&] {
            if (cur && cur->segs.no > 0) {
                if (cur->ep.x != cur->sp.x || cur->ep.y != cur->sp.y) CREAT_SET_PLINE(cur, cur->sp);
                close_shape(cur);
            }
            cur = nullptr;
        };
        r.OpenWithCallbacks(
            kDejaVu,
            [&](double px, double py) {
                close();
                cur = new_pline_at(list, {ox + px, oy + py});
            },
            [&](double px, double py) {
                if (cur) CREAT_SET_PLINE(cur, {ox + px, oy + py});
            },
            [&](double x1, double y1, double x2, double y2, double x3, double y3) {
                if (cur) CREAT_SET_PBEZ4(cur, {ox + x3, oy + y3}, {ox + x1, oy + y1}, {ox + x2, oy + y2});
            });
        r.SetSize(h, h);
        r.DrawGlyph(code);
        close();
    }
    for (ENODE* e = list->first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
    return 0;
}

// Cells of nested shapes, gaps between them from a third of the tool's
// width to a few widths (one tool wide exactly now and then).
void add_drawing(EHEAD* list, Rng& rng, double tool) {
    using Add = double (*)(EHEAD*, DPT, double, Rng&);
    const Add holders[] = {add_square, add_circle, add_star, add_blob, add_bulged_square};
    const Add leaves[] = {add_square, add_circle, add_star,     add_blob,
                          add_slot,   add_crescent, add_letter, add_bulged_square};
    const int cols = seeded::pick_int(rng, 1, 5), rows = seeded::pick_int(rng, 1, 4);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const DPT c{i * 30.0 + pick(rng, -1, 1), j * 30.0 + pick(rng, -1, 1)};
            double R = pick(rng, 6, 14);
            const int depth = seeded::pick_int(rng, 1, 4);
            for (int k = 0; k < depth && R > 1; ++k) {
                const bool last = k + 1 == depth;
                const double inner = last ? leaves[rng() % 8](list, c, R, rng) : holders[rng() % 5](list, c, R, rng);
                if (inner <= 0) break;
                const double gap = rng() % 5 == 0 ? tool : pick(rng, 0.3, 3) * tool;
                R = inner - gap;
            }
        }
}

// The region tree of a drawing as the pocket builds it.
bool region_of(EHEAD* list, CHEAD* tree) {
    IslandStatus st = ISLAND_OK;
    return build_island_tree(list, tree, 1, 0, &st) > 0;
}

// The offsets of a tree nested as the pocket nests them.
bool nest(EHEAD* shapes, CHEAD* tree) {
    select_all(shapes);
    IslandStatus st = ISLAND_OK;
    if (build_island_tree(shapes, tree, 0, 0, &st) <= 0) {
        chead_init(tree);
        return false;
    }
    own_sources(tree, shapes);
    orient_contour_tree(tree, nullptr, 1);
    flatten_contour_tree(tree);
    return true;
}

struct Tally {
    int contours = 0, held = 0, narrow = 0, wrong = 0;
};

// Every contour of the tree asked both ways.
void compare_tree(const CHEAD* level, const EHEAD& room, ReachPoints& reach, Tally* t, const std::string& what) {
    for (const CONTOUR* c = level->first; c; c = c->next) {
        const bool want = plain_holds(c, room), got = reach.held_by(c);
        ++t->contours;
        t->held += want;
        if (want != got) {
            ++t->wrong;
            ADD_FAILURE() << what << ": contour with box (" << c->min_x << ", " << c->min_y << ")-(" << c->max_x
                          << ", " << c->max_y << ") held " << got << ", plainly " << want;
        }
        compare_tree(&c->children, room, reach, t, what);
    }
}

// Tiny circles whose middle points stand level with the ends of the
// outlines' segments, left of them, on them and right of them.
void add_level_points(const CHEAD* level, EHEAD* room, Rng& rng) {
    for (const CONTOUR* c = level->first; c; c = c->next) {
        if (c->source && c->source->type == ET_PLINE) {
            const PNODE* pl = as_pline(c->source);
            const ENODE* s = pl->segs.first;
            for (int i = 0; s && i < pl->segs.no; ++i, s = s->next) {
                if (rng() % 3) continue;
                const SNODE* g = as_seg(s);
                const double x = rng() % 4 == 0 ? g->sp.x : g->sp.x + pick(rng, -40, 10), r = 1e-3;
                const double y = rng() % 2 ? g->sp.y : std::nextafter(g->sp.y, rng() % 2 ? 1e300 : -1e300);
                new_circle(room, DPT{x - r, y}, r);
            }
        }
        add_level_points(&c->children, room, rng);
    }
}

}  // namespace

// The counts and every region's answer agree with the plain reading, for
// the drawn regions against their reach and for the turned offsets the
// pocket fills.
TEST(NarrowRegions, AgreeWithThePlainReading) {
    const int runs = seeded::env_count("MV_NARROW_RUNS", 40);
    const unsigned seed0 = static_cast<unsigned>(seeded::env_count("MV_NARROW_SEED", 1));
    oft_corner_arc = 1;
    Tally drawn, offset, level;
    int narrow_total = 0, drawings = 0;
    for (int run = 0; run < runs; ++run) {
        Rng rng(seed0 + static_cast<unsigned>(run));
        const double tool = rng() % 2 ? 1.0 : pick(rng, 0.5, 2);
        const double d = tool / 2;
        EHEAD list;
        ehead_init(&list);
        add_drawing(&list, rng, tool);
        CHEAD region;
        if (!region_of(&list, &region)) {
            ehead_free(&list);
            continue;
        }
        ++drawings;
        const std::string what = "seed " + std::to_string(seed0 + static_cast<unsigned>(run));
        EHEAD room, shapes;
        ehead_init(&room);
        ehead_init(&shapes);
        offset_contour_set(&shapes, &region, -d, 1, nullptr);
        offset_contour_set(&room, &region, -(d + 5e-6), 1, nullptr);
        {
            ReachPoints reach(room);
            const int want = plain_count_narrow(&region, room);
            EXPECT_EQ(reach.count_narrow(&region), want) << what;
            narrow_total += want;
            compare_tree(&region, room, reach, &drawn, what + " drawn");
        }
        // Turned to a hatch angle, the offsets nested and asked.
        XFORM turn;
        xform_identity(&turn);
        xform_rotate(pick(rng, -kPi, kPi), &turn);
        for (EHEAD* l : {&shapes, &room})
            for (ENODE* e = l->first; e; e = e->next) {
                xform_enode(e, &turn, 0);
                measure_entity(e);
            }
        CHEAD tree;
        chead_init(&tree);
        if (shapes.no > 0 && nest(&shapes, &tree)) {
            ReachPoints reach(room);
            compare_tree(&tree, room, reach, &offset, what + " turned");
        }
        free_chead(&tree);
        // Points level with the segments' ends.
        EHEAD points;
        ehead_init(&points);
        add_level_points(&region, &points, rng);
        {
            ReachPoints reach(points);
            EXPECT_EQ(reach.count_narrow(&region), plain_count_narrow(&region, points)) << what;
            compare_tree(&region, points, reach, &level, what + " level points");
        }
        ehead_free(&points);
        ehead_free(&shapes);
        ehead_free(&room);
        free_chead(&region);
        ehead_free(&list);
    }
    EXPECT_GT(drawings, runs / 2);
    EXPECT_GT(narrow_total, 0);
    EXPECT_GT(drawn.held, 0);
    EXPECT_LT(drawn.held, drawn.contours);
    RecordProperty("drawings", drawings);
    std::printf("%d drawings: drawn %d contours (%d held, %d too narrow counted), turned %d (%d held), "
                "level points %d (%d held); %d, %d, %d answers differ\n",
                drawings, drawn.contours, drawn.held, narrow_total, offset.contours, offset.held, level.contours,
                level.held, drawn.wrong, offset.wrong, level.wrong);
}

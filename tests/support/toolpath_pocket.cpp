/*
 * Measures a pocket's cutting records against the walls of its region and collects what the
 * pocket's message boxes said, so that a test can judge one run by numbers. pocket_drawing is the
 * whole route: it empties cut_list and the captured messages, selects the drawing, loads one tool,
 * runs the pocket, then passes the list to check_pocket and reads the messages. The run works on
 * global state (draw_list, cut_list, tool table, pocket settings), so the clearing has to come
 * before it and the message readers after it. check_pocket goes over the cutting pieces for
 * distance and side, then over the ring pieces, the raw records and a raster.
 */
#include "tests/support/toolpath_pocket.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "core/entity.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/support/toolpath_check.h"
#include "toolpath/cutcfg.h"
#include "toolpath/ringpocket.h"
#include "toolpath/tooltable.h"
#include "toolpath/zigzag_pocket.h"

namespace tpcheck {

namespace {

constexpr double kTol = 1e-6;
constexpr double kStep = 0.05;  // sample spacing along the cutting pieces

// The counter rises on every call but only the first five calls add a text, so the counters stay
// full totals while the list of texts stays short.
void note(PocketReport& rep, int& counter, const std::string& what, DPT at, double value) {
    if (counter++ < 5) {
        char buf[200];
        std::snprintf(buf, sizeof buf, "%s at (%.6f, %.6f): %.9g", what.c_str(), at.x, at.y, value);
        rep.bad.push_back(buf);
    }
}

// Pieces bucketed by their boxes, for "who else runs here" questions.
class PieceGrid {
public:
    // Keeps a reference to ps, so the vector must outlive the grid and stay unchanged. The longer
    // side of the common box is split into 256 cells: a box of 100 by 50 gives a cell of 0.390625
    // and 257 by 129 cells. The floor of 1e-3 keeps the divisions valid when all pieces lie at one
    // point.
    explicit PieceGrid(const std::vector<oracle::Piece>& ps) : ps_(ps) {
        double b[4] = {1e300, 1e300, -1e300, -1e300};
        for (const auto& p : ps_) {
            double pb[4];
            oracle::bounds({p}, pb);
            boxes_.push_back({pb[0], pb[1], pb[2], pb[3]});
            b[0] = std::min(b[0], pb[0]);
            b[1] = std::min(b[1], pb[1]);
            b[2] = std::max(b[2], pb[2]);
            b[3] = std::max(b[3], pb[3]);
        }
        if (ps_.empty()) return;
        x0_ = b[0];
        y0_ = b[1];
        cell_ = std::max({(b[2] - b[0]) / 256, (b[3] - b[1]) / 256, 1e-3});
        nx_ = static_cast<int>((b[2] - b[0]) / cell_) + 1;
        ny_ = static_cast<int>((b[3] - b[1]) / cell_) + 1;
        cells_.resize(static_cast<size_t>(nx_) * ny_);
        // A piece is listed in every cell its box overlaps, not only where it runs, so a query
        // reads a single cell and then measures the real distance.
        for (size_t k = 0; k < ps_.size(); ++k) {
            const auto& bx = boxes_[k];
            for (int j = cj(bx[1]); j <= cj(bx[3]); ++j)
                for (int i = ci(bx[0]); i <= ci(bx[2]); ++i) cells_[static_cast<size_t>(j) * nx_ + i].push_back(k);
        }
    }
    // Pieces other than `self` within tol of q.
    int others_at(DPT q, size_t self, double tol) const {
        // Without pieces the constructor returns before cells_ is sized, so the lookup below would
        // read past its end.
        if (ps_.empty()) return 0;
        int n = 0;
        for (size_t k : cells_[static_cast<size_t>(cj(q.y)) * nx_ + ci(q.x)])
            if (k != self && oracle::distance(ps_[k], q) <= tol) ++n;
        return n;
    }

private:
    // Clamping gives points outside the common box a border cell, which keeps the index into
    // cells_ valid for queries off the pieces.
    int ci(double x) const { return std::clamp(static_cast<int>((x - x0_) / cell_), 0, nx_ - 1); }
    int cj(double y) const { return std::clamp(static_cast<int>((y - y0_) / cell_), 0, ny_ - 1); }
    const std::vector<oracle::Piece>& ps_;
    std::vector<std::array<double, 4>> boxes_;
    double x0_ = 0, y0_ = 0, cell_ = 1;
    int nx_ = 1, ny_ = 1;
    std::vector<std::vector<size_t>> cells_;
};

}  // namespace

PocketReport check_pocket(const CUTHEAD& list, DPT3 start, const PocketShape& shape, int inside_pixels) {
    // Empty loops make the full version take the region by even-odd parity of the walls.
    return check_pocket(list, start, shape, {}, nullptr, inside_pixels);
}

PocketReport check_pocket(const CUTHEAD& list, DPT3 start, const PocketShape& shape,
                          const std::vector<oracle::Boundary>& loops, const std::vector<const ENODE*>* drawn,
                          int inside_pixels) {
    PocketReport rep;
    oracle::Distance wall(shape.walls);
    double wb[4];
    oracle::bounds(shape.walls, wb);
    const oracle::Grid inside_grid = oracle::Grid::covering(wb[0], wb[1], wb[2], wb[3], 1.0, inside_pixels);
    const oracle::Region region =
        loops.empty() ? oracle::even_odd(shape.walls, inside_grid) : oracle::nested(loops, inside_grid, drawn);
    // The side is known per raster cell, not per point. floor is used because a cast would turn
    // -0.3 into 0 and take a point left of the raster for one in its first column.
    auto inside = [&](DPT p) {
        const int i = static_cast<int>(std::floor((p.x - inside_grid.x0) / inside_grid.cell));
        const int j = static_cast<int>(std::floor((p.y - inside_grid.y0) / inside_grid.cell));
        return i >= 0 && j >= 0 && i < inside_grid.w && j < inside_grid.h && region.at(i, j);
    };
    // With r = 3 and c = 2, d = 7 gives m = 2 and 3 + 2 * 2 = 7, which passes. d = 8 rounds to m =
    // 3, whose ring lies at 9, so it fails unless an extra step of 1 is listed: then 3 + 2 * 2 + 1
    // = 8.
    auto allowed = [&](double d) {
        const double m = std::floor((d - shape.r) / shape.c + 0.5);
        if (m >= 0 && std::fabs(d - shape.r - m * shape.c) <= kTol) return true;
        // kTol stops a rounding error just under a whole number from losing a level. The level
        // below is tried too because an extra step longer than c pushes the quotient past its own
        // level: r = 3, c = 2 and an extra of 2.5 give d = 5.5, where below is 1 but the ring
        // belongs to level 0.
        const double below = std::floor((d - shape.r) / shape.c + kTol);
        for (double e : shape.extra)
            for (double mm : {below, below - 1})
                if (mm >= 0 && std::fabs(d - shape.r - mm * shape.c - e) <= kTol) return true;
        return false;
    };

    const auto pieces = cut_pieces(list, start);
    std::vector<oracle::Piece> rings, all;
    int n_off = 0, n_close = 0, n_out = 0, n_twice = 0;
    for (const CutPiece& cp : pieces) {
        all.push_back(cp.piece);
        rep.length += oracle::piece_length(cp.piece);
        bool ring = cp.kind != CT_LINE;
        if (!ring) {
            // A line is a ring piece only when both ends and its middle keep one distance to the
            // walls. The middle matters: a link between two points of the same ring has equal ends
            // but usually comes nearer or farther between them.
            const double da = wall(cp.piece.a), db = wall(cp.piece.b);
            const double dm = wall(oracle::piece_point(cp.piece, 0.5));
            ring = std::fabs(da - db) <= kTol && std::fabs(da - dm) <= kTol;
        }
        (ring ? rep.ring_pieces : rep.link_pieces)++;
        if (ring) rings.push_back(cp.piece);
        // Each flag lets a piece be noted once per kind of fault, so the counters count pieces and
        // not samples.
        bool off = false, close = false, out = false;
        double nearest = 1e300;
        for (DPT q : densify(cp, kStep)) {
            const double d = wall(q);
            nearest = std::min(nearest, d);
            rep.min_wall = std::min(rep.min_wall, d);
            if (!close && d < shape.r - kTol) {
                close = true;
                note(rep, n_close, "cutting point nearer the walls than the tool radius", q, d);
            }
            if (!out && !inside(q)) {
                out = true;
                note(rep, n_out, "cutting point outside the region", q, d);
            }
            if (ring && !off && !allowed(d)) {
                off = true;
                note(rep, n_off, "ring piece at no ring distance", q, d);
            }
        }
        // Between two samples the distance can fall by half a step at
        // most: a piece that came that near is measured exactly against
        // every wall.
        if (cp.kind != CT_BEZIER3 && cp.kind != CT_BEZIER4 && nearest < shape.r + kStep / 2 + kTol) {
            // Walls farther than the nearest sample cannot be the nearest.
            const double exact = wall.to_piece(cp.piece, nearest);
            // The exact measure yields a distance without a place, so the text names the start of
            // the piece.
            DPT at = cp.piece.a;
            rep.min_wall = std::min(rep.min_wall, exact);
            // A piece already noted from one of its samples is not counted again here.
            if (!close && exact < shape.r - kTol) {
                close = true;
                note(rep, n_close, "cutting piece nearer the walls than the tool radius", at, exact);
            }
        }
        rep.too_close += close;
        rep.outside += out;
        rep.off_ring += off;
    }
    rep.too_close = n_close;
    rep.outside = n_out;
    rep.off_ring = n_off;

    // Cut twice: another ring piece runs along at two of five points (two
    // rings that only touch meet at one).
    PieceGrid grid(rings);
    for (size_t k = 0; k < rings.size(); ++k) {
        int on = 0;
        DPT at{0, 0};
        // The parameters keep away from 0 and 1, where neighbouring pieces of one ring share a
        // point. Two identical pieces find each other, so one path run twice counts both of them.
        for (double t : {0.2, 0.35, 0.5, 0.65, 0.8}) {
            const DPT q = oracle::piece_point(rings[k], t);
            if (grid.others_at(q, k, kTol) > 0) ++on, at = q;
        }
        if (on >= 2) note(rep, n_twice, "ring piece cut twice", at, on);
    }
    rep.cut_twice = n_twice;

    // The height follows rapid and feed Z records alike, but only a rapid that goes up counts as a
    // lift.
    double z = start.z;
    int i = 0;
    for (const CUTNODE* n = list.first; n && i < list.no; n = n->next, ++i) {
        if (n->kind() == CT_RAPID_Z && n->d.value > z) ++rep.lifts;
        if (n->kind() == CT_RAPID_Z || n->kind() == CT_FEED_Z) z = n->d.value;
    }

    if (shape.cell > 0) {
        oracle::Distance path(all);
        // The raster starts at the corner of the walls' box and rounds its size up: a width of
        // 10.2 at a cell of 0.5 takes 21 columns.
        const oracle::Grid g{wb[0], wb[1], shape.cell, static_cast<int>(std::ceil((wb[2] - wb[0]) / shape.cell)),
                             static_cast<int>(std::ceil((wb[3] - wb[1]) / shape.cell))};
        int n_unc = 0;
        for (int j = 0; j < g.h; ++j)
            for (int ii = 0; ii < g.w; ++ii) {
                const DPT p = g.centre(ii, j);
                // Points outside the region or nearer the walls than r are no place for the tool
                // centre, so they count neither as reachable nor as uncovered.
                if (!inside(p) || wall(p, shape.r) < shape.r) continue;
                ++rep.reachable;
                const double d = path(p, shape.r + 1);
                rep.worst_gap = std::max(rep.worst_gap, d - shape.r);
                if (d > shape.r + 1e-3) {
                    note(rep, n_unc, "reachable point not covered", p, d);
                    if (shape.deep_by > 0 && wall(p, shape.r + shape.deep_by) >= shape.r + shape.deep_by)
                        ++rep.uncovered_deep;
                }
            }
        rep.uncovered = n_unc;
    }
    return rep;
}

Shape circle(double x, double y, double r) { return Shape{true, {x, y}, r, {}}; }
Shape polygon(std::vector<DPT> pts) { return Shape{false, {0, 0}, 0, std::move(pts)}; }
Shape rect(double x1, double y1, double x2, double y2) { return polygon({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}); }

// A polygon needs at least one point, since the first is read unchecked. The outline is drawn back
// to its first point before it is flagged closed and measured, so the measure sees the last side
// too.
void draw(const Shape& s) {
    if (s.circle) {
        new_circle_xy(&draw_list, s.c.x, s.c.y, s.r);
        return;
    }
    PNODE* p = new_pline_at(&draw_list, s.pts[0]);
    for (size_t i = 1; i < s.pts.size(); ++i) CREAT_SET_PLINE(p, s.pts[i]);
    CREAT_SET_PLINE(p, s.pts[0]);
    p->flags |= EF_CLOSED;
    measure_entity(p);
}

void select_drawing() {
    // The whole selection field is cleared first, so that no earlier selection state mixes with
    // the new one.
    for (ENODE* e = draw_list.first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
}

void use_one_tool(double dia) {
    char text[96];
    // Twelve significant digits keep the loaded diameter within the 1e-6 tolerances of the checks,
    // which take the radius from dia itself.
    std::snprintf(text, sizeof text, "[MM]\n1/%.12g/100/50/18000/\n", dia);
    tool_table.LoadText(text);
    cur_tool = 1;
}

const char* name_of(Pocket p) { return p == Pocket::Ring ? "ring pocket" : "zigzag pocket"; }

// The settings are globals and keep their values after the call. The ring pocket ignores
// zigzag_step and angle, the zigzag pocket ignores ratio.
int run_pocket(Pocket kind, double ratio, double zigzag_step, double angle) {
    if (kind == Pocket::Ring) {
        ring_stepover_ratio = ratio;
        return ring_pocket_run(&draw_list, nullptr);
    }
    pocket_angle = angle;
    pocket_stepover = zigzag_step;
    pocket_finish_passes = 0;
    pocket_finish_allowance = 0;
    return build_zigzag_pocket(&draw_list, nullptr);
}

// Reads the first matching box only. The text is turned into UTF-8 so that it can match the
// literals here, and the count must stand at its very start; otherwise n stays -1.
int narrow_count() {
    for (const auto& b : msg_capture().boxes) {
        const std::string t = big5_to_utf8(b.text);
        if (t.find("個圖形太窄") == std::string::npos) continue;
        int n = -1;
        std::sscanf(t.c_str(), "有 %d", &n);
        return n;
    }
    return -1;
}

namespace {

SaidLeft said_with(const char* words) {
    SaidLeft s;
    for (const auto& b : msg_capture().boxes) {
        const std::string t = big5_to_utf8(b.text);
        if (t.find(words) == std::string::npos) continue;
        std::sscanf(t.c_str(), "有 %d", &s.count);
        const size_t a = t.find("約 ");
        // The offset is in bytes: the character takes three in UTF-8 and the space one.
        if (a != std::string::npos) s.area = std::atof(t.c_str() + a + 4);
        const size_t x = t.find("X ");
        const size_t y = t.find("Y ");
        if (x != std::string::npos && y != std::string::npos)
            s.at = DPT{std::atof(t.c_str() + x + 2), std::atof(t.c_str() + y + 2)};
        return s;
    }
    return s;
}

}  // namespace

SaidLeft path_guard_said() { return said_with("段切割路徑會切入圖形"); }
SaidLeft given_up_said() { return said_with("個區域無法算出"); }
SaidLeft reach_left_said() {
    // This message does not begin with a count, so said_with leaves -1 whether or not it was
    // shown. The boxes are searched again to tell the two apart; area and place are already read.
    SaidLeft s = said_with("刀具可及的區域未切割");
    for (const auto& b : msg_capture().boxes)
        if (big5_to_utf8(b.text).find("刀具可及的區域未切割") != std::string::npos) {
            s.count = 1;
            break;
        }
    return s;
}

bool step_refused() {
    for (const auto& b : msg_capture().boxes)
        if (big5_to_utf8(b.text).find("刀具進刀量太小") != std::string::npos) return true;
    return false;
}

// For centre (0, 0), start (5, 0) and end (0, 5.01) the difference is 0.01. The worst value is
// kept even when it lies within tol; full circles are skipped.
OffCircle arcs_off_their_circle(const CUTHEAD& list, DPT3 start, double tol) {
    OffCircle o;
    for (const auto& c : cut_pieces(list, start)) {
        if (c.piece.kind != 2 && c.piece.kind != 3) continue;
        const double d = std::fabs(std::hypot(c.piece.a.x - c.piece.c.x, c.piece.a.y - c.piece.c.y) -
                                   std::hypot(c.piece.b.x - c.piece.c.x, c.piece.b.y - c.piece.c.y));
        if (d > tol) ++o.count;
        if (d > o.worst) o.worst = d, o.at = c.piece.a;
    }
    return o;
}

PocketRun pocket_drawing(Pocket kind, double dia, double ratio, double angle, double cell, double deep_by) {
    free_cut_list(&cut_list);
    reset_cut_state();
    msg_capture().clear();
    select_drawing();
    use_one_tool(dia);
    PocketRun o;
    // Both pockets get the same stepover: dia 6 and ratio 0.4 give 2.4, which is also the ring
    // distance the check expects from a radius of 3.
    o.result = run_pocket(kind, ratio, ratio * dia, angle);
    PocketShape shape{oracle::boundary_of(draw_list), dia / 2, ratio * dia, {}, cell};
    shape.deep_by = deep_by;
    std::vector<oracle::Boundary> loops;
    std::vector<const ENODE*> drawn;
    // loops and drawn are filled together, because the nesting needs the entity at the same index
    // as its loop.
    for (const ENODE* e = draw_list.first; e; e = e == draw_list.last ? nullptr : e->next) {
        loops.push_back(oracle::boundary_of(e));
        drawn.push_back(e);
    }
    o.rep = check_pocket(cut_list, prog_origin, shape, loops, &drawn);
    o.off = arcs_off_their_circle(cut_list, prog_origin, 1e-6);
    o.narrow = narrow_count();
    o.guard = path_guard_said().count;
    o.given_up = given_up_said().count;
    // Takes all three signs together: a failing result, the message, and no cutting length.
    o.refused = o.result != 0 && step_refused() && o.rep.length == 0;
    return o;
}

}  // namespace tpcheck

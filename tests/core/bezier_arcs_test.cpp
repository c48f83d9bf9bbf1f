// Cubic curves to arcs: straight curves, inflection splits, chain continuity
// and closeness to the curve over many random cubics.
#include "core/bezier_arcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "tests/support/seeded_pick.h"

namespace {

DPT P(double x, double y) { return DPT{x, y}; }

struct Chain {
    EHEAD h{0, nullptr, nullptr};
    Chain() = default;
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    ~Chain() { clear(); }
    void clear() {
        while (h.first) {
            ENODE* e = h.first;
            h.first = e->next;
            zfree(e);
        }
        h = EHEAD{0, nullptr, nullptr};
    }
    std::vector<SNODE*> items() const {
        std::vector<SNODE*> v;
        for (ENODE* e = h.first; e; e = e->next) v.push_back(as_seg(e));
        return v;
    }
};

// The cubic itself, evaluated independently of the module's coefficients.
struct Cubic {
    DPT p[4];
    DPT at(double t) const {
        double u = 1 - t;
        double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        return P(b0 * p[0].x + b1 * p[1].x + b2 * p[2].x + b3 * p[3].x,
                 b0 * p[0].y + b1 * p[1].y + b2 * p[2].y + b3 * p[3].y);
    }
    DPT d1(double t) const {
        double u = 1 - t;
        auto c = [&](double a, double b, double cc, double d) {
            return 3 * (u * u * (b - a) + 2 * u * t * (cc - b) + t * t * (d - cc));
        };
        return P(c(p[0].x, p[1].x, p[2].x, p[3].x), c(p[0].y, p[1].y, p[2].y, p[3].y));
    }
    DPT d2(double t) const {
        auto c = [&](double a, double b, double cc, double d) {
            return 6 * ((1 - t) * (cc - 2 * b + a) + t * (d - 2 * cc + b));
        };
        return P(c(p[0].x, p[1].x, p[2].x, p[3].x), c(p[0].y, p[1].y, p[2].y, p[3].y));
    }
    double turn(double t) const {  // sign of the curvature
        DPT a = d1(t), b = d2(t);
        return a.x * b.y - a.y * b.x;
    }
};

// Inflections found by sampling the curvature sign, refined by bisection.
std::vector<double> sampled_inflections(const Cubic& c) {
    std::vector<double> out;
    const int n = 2000;
    double prev = c.turn(0);
    for (int i = 1; i <= n; i++) {
        double t = double(i) / n, cur = c.turn(t);
        if ((prev < 0) != (cur < 0) && prev != 0 && cur != 0) {
            double lo = double(i - 1) / n, hi = t;
            for (int k = 0; k < 50; k++) {
                double mid = (lo + hi) / 2;
                if ((c.turn(mid) < 0) == (prev < 0))
                    lo = mid;
                else
                    hi = mid;
            }
            out.push_back(lo);
        }
        prev = cur;
    }
    return out;
}

// Relative distance of q from the chain: for the element nearest to it, the
// radial difference over the radius (arcs), or the distance over the length
// (lines).
double chain_deviation(const std::vector<SNODE*>& items, DPT q) {
    double best = 1e300;
    for (SNODE* s : items) {
        double d;
        if (s->type == ET_LINE) {
            DPT f;
            double len = std::max(pt_dist(s->sp, s->ep), 1e-9);
            if (foot_on_seg(q, s->sp, s->ep, &f) > 0)
                d = pt_dist(q, f) / len;
            else
                d = std::min(pt_dist(q, s->sp), pt_dist(q, s->ep)) / len;
        } else {
            double r = pt_dist(s->sp, s->cp);
            DPT f;
            if (foot_on_arc(q, s->type, s->sp, s->ep, s->cp, &f) > 0)
                d = std::fabs(pt_dist(q, s->cp) - r) / r;
            else
                d = std::min(pt_dist(q, s->sp), pt_dist(q, s->ep)) / r;
        }
        best = std::min(best, d);
    }
    return best;
}

// The chain is made of lines and arcs, starts at a, ends at b, and each
// element starts where the previous one ends; arcs have equal end radii.
::testing::AssertionResult WellFormed(const std::vector<SNODE*>& items, DPT a, DPT b) {
    if (items.empty()) return ::testing::AssertionFailure() << "empty chain";
    if (pt_dist(items.front()->sp, a) > 1e-9) return ::testing::AssertionFailure() << "does not start at P0";
    if (pt_dist(items.back()->ep, b) > 1e-9) return ::testing::AssertionFailure() << "does not end at P3";
    for (size_t i = 0; i < items.size(); i++) {
        SNODE* s = items[i];
        if (s->type != ET_LINE && s->type != ET_ARC_CW && s->type != ET_ARC_CCW)
            return ::testing::AssertionFailure() << "element " << i << " has type " << int(s->type);
        if (i > 0 && pt_dist(items[i - 1]->ep, s->sp) > 1e-12)
            return ::testing::AssertionFailure() << "gap before element " << i;
        if (s->type != ET_LINE) {
            double r1 = pt_dist(s->sp, s->cp), r2 = pt_dist(s->ep, s->cp);
            if (std::fabs(r1 - r2) > 1e-9 * std::max(1.0, r1))
                return ::testing::AssertionFailure() << "element " << i << " radii " << r1 << ", " << r2;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(BezierArcs, StraightCubicIsOneLine) {
    Chain c;
    EXPECT_EQ(bezier4_to_arcs(&c.h, P(0, 0), P(3, 0.00005), P(7, -0.00009), P(10, 0)), 1);
    auto items = c.items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->type, ET_LINE);
    EXPECT_TRUE(WellFormed(items, P(0, 0), P(10, 0)));

    // Just outside the 0.0001 band the curve goes through the arc fitting.
    c.clear();
    EXPECT_EQ(bezier4_to_arcs(&c.h, P(0, 0), P(3, 0.0002), P(7, 0.0002), P(10, 0)), 2);
    EXPECT_TRUE(WellFormed(c.items(), P(0, 0), P(10, 0)));
}

TEST(BezierArcs, DegenerateAndClosedCurvesAreFitted) {
    Chain c;
    EXPECT_EQ(bezier4_to_arcs(&c.h, P(2, 3), P(2, 3), P(2, 3), P(2, 3)), 2);
    EXPECT_TRUE(WellFormed(c.items(), P(2, 3), P(2, 3)));

    c.clear();
    Cubic loop{{P(0, 0), P(40, 40), P(-40, 40), P(0, 0)}};
    EXPECT_EQ(bezier4_to_arcs(&c.h, loop.p[0], loop.p[1], loop.p[2], loop.p[3]), 2);
    auto items = c.items();
    EXPECT_TRUE(WellFormed(items, P(0, 0), P(0, 0)));
    EXPECT_GE(items.size(), 3u);
    for (int i = 0; i <= 200; i++) EXPECT_LE(chain_deviation(items, loop.at(i / 200.0)), 2 * curve_fit_tol);
}

TEST(BezierArcs, SCurveSplitsAtItsInflection) {
    Chain c;
    ASSERT_EQ(bezier4_to_arcs(&c.h, P(0, 0), P(10, 10), P(20, -10), P(30, 0)), 2);
    auto items = c.items();
    ASSERT_TRUE(WellFormed(items, P(0, 0), P(30, 0)));
    // The inflection at t = 0.5 is the point (15, 0): one element ends there,
    // those before turn clockwise, those after counter-clockwise.
    size_t split = items.size();
    for (size_t i = 0; i < items.size(); i++)
        if (pt_dist(items[i]->ep, P(15, 0)) < 1e-6) split = i;
    ASSERT_LT(split, items.size() - 1);
    for (size_t i = 0; i < items.size(); i++)
        EXPECT_EQ(items[i]->type, i <= split ? ET_ARC_CW : ET_ARC_CCW) << "element " << i;

    // Walking the same curve by its coefficient block.
    double coef[8];
    std::copy(bez_coef, bez_coef + 8, coef);
    std::fill(bez_coef, bez_coef + 8, 0.0);
    double t1 = bezier4_next_inflection(coef, 0.0);
    EXPECT_NEAR(t1, 0.5, 1e-4);
    EXPECT_EQ(bezier4_next_inflection(coef, t1), 1.0);
    EXPECT_EQ(bez_coef[0], coef[0]);
    // kx3 = 30 - 3*10 - (3*10 - 30) ... checked through the curve point.
    DPT m = bezier4_point_at(0.25);
    Cubic s{{P(0, 0), P(10, 10), P(20, -10), P(30, 0)}};
    EXPECT_NEAR(m.x, s.at(0.25).x, 1e-12);
    EXPECT_NEAR(m.y, s.at(0.25).y, 1e-12);
}

TEST(BezierArcs, QuarterCircleNeedsFewArcs) {
    const double k = 0.5522847498 * 50;
    Chain c;
    ASSERT_EQ(bezier4_to_arcs(&c.h, P(50, 0), P(50, k), P(k, 50), P(0, 50)), 2);
    auto items = c.items();
    EXPECT_TRUE(WellFormed(items, P(50, 0), P(0, 50)));
    EXPECT_LE(items.size(), 2u);
    for (SNODE* s : items) {
        EXPECT_EQ(s->type, ET_ARC_CCW);
        EXPECT_LT(pt_dist(s->cp, P(0, 0)), 0.5);
    }
}

TEST(BezierArcs, TighterToleranceFollowsTheCurveCloser) {
    Cubic cu{{P(0, 0), P(5, 60), P(60, 40), P(80, -20)}};
    Chain loose, tight;
    bezier4_to_arcs(&loose.h, cu.p[0], cu.p[1], cu.p[2], cu.p[3]);
    curve_fit_tol = 0.001;
    bezier4_to_arcs(&tight.h, cu.p[0], cu.p[1], cu.p[2], cu.p[3]);
    auto li = loose.items(), ti = tight.items();
    EXPECT_TRUE(WellFormed(ti, cu.p[0], cu.p[3]));
    EXPECT_GT(ti.size(), li.size());
    double worst = 0;
    for (int i = 0; i <= 400; i++) worst = std::max(worst, chain_deviation(ti, cu.at(i / 400.0)));
    EXPECT_LE(worst, 2 * 0.001);
}

// Pieces handed to caller sinks, in order, as the list would hold them.
struct Piece {
    int type;
    DPT sp, ep, cp;
};

TEST(BezierArcs, SinksGetTheListsPiecesUnderTheirOwnTolerance) {
    const Cubic cubics[] = {
        {{P(0, 0), P(5, 60), P(60, 40), P(80, -20)}},
        {{P(0, 0), P(10, 10), P(20, -10), P(30, 0)}},
        {{P(0, 0), P(3, 0.00005), P(7, -0.00009), P(10, 0)}},
        {{P(0, 0), P(40, 40), P(-40, 40), P(0, 0)}},
    };
    const ArcChainSink sink{
        [](DPT a, DPT b, void* ctx) { static_cast<std::vector<Piece>*>(ctx)->push_back({ET_LINE, a, b, P(0, 0)}); },
        [](int kind, DPT a, DPT b, DPT c, void* ctx) {
            static_cast<std::vector<Piece>*>(ctx)->push_back({kind, a, b, c});
        },
        nullptr};
    for (double tol : {0.015, 0.001, 0.2}) {
        for (const Cubic& cu : cubics) {
            SCOPED_TRACE(testing::Message() << "tol " << tol << " from " << cu.p[1].x << "," << cu.p[1].y);
            std::vector<Piece> got;
            ArcChainSink to_got = sink;
            to_got.ctx = &got;
            const double stored = curve_fit_tol;
            int res = bezier4_to_arcs_to(to_got, tol, cu.p[0], cu.p[1], cu.p[2], cu.p[3]);
            EXPECT_EQ(curve_fit_tol, stored);

            Chain c;
            curve_fit_tol = tol;
            EXPECT_EQ(bezier4_to_arcs(&c.h, cu.p[0], cu.p[1], cu.p[2], cu.p[3]), res);
            curve_fit_tol = stored;
            auto items = c.items();
            ASSERT_EQ(got.size(), items.size());
            for (size_t i = 0; i < items.size(); i++) {
                EXPECT_EQ(got[i].type, items[i]->type) << i;
                EXPECT_EQ(pt_dist(got[i].sp, items[i]->sp), 0) << i;
                EXPECT_EQ(pt_dist(got[i].ep, items[i]->ep), 0) << i;
                if (got[i].type != ET_LINE) {
                    EXPECT_EQ(pt_dist(got[i].cp, items[i]->cp), 0) << i;
                }
            }
        }
    }
}

TEST(BezierArcs, CurveEntities) {
    Chain c;
    SNODE* line = new_line(nullptr, P(0, 0), P(1, 1));
    SNODE* arc = new_arc(nullptr, ET_ARC_CCW, P(1, 0), P(0, 1), P(0, 0));
    EXPECT_EQ(curve_to_arcs(&c.h, line), 0);
    EXPECT_EQ(curve_to_arcs(&c.h, arc), 0);
    EXPECT_EQ(curve_to_arcs(&c.h, nullptr), 0);
    EXPECT_EQ(c.h.first, nullptr);
    zfree(line);
    zfree(arc);

    // A three-point curve is raised to the cubic with the same shape.
    SNODE* q = new_bezier3(nullptr, P(0, 0), P(40, 0), P(20, 30));
    EXPECT_EQ(curve_to_arcs(&c.h, q), 1);
    auto items = c.items();
    EXPECT_TRUE(WellFormed(items, P(0, 0), P(40, 0)));
    for (int i = 0; i <= 100; i++) {
        double t = i / 100.0;
        DPT on = P(2 * t * (1 - t) * 20 + t * t * 40, 2 * t * (1 - t) * 30);  // the quadratic
        EXPECT_LE(chain_deviation(items, on), 2 * curve_fit_tol);
    }
    zfree(q);

    c.clear();
    SNODE* b = new_bezier4(nullptr, P(0, 0), P(30, 0), P(0, 20), P(30, 20));  // sp, ep, cp, cp2
    EXPECT_EQ(curve_to_arcs(&c.h, b), 1);
    EXPECT_TRUE(WellFormed(c.items(), P(0, 0), P(30, 0)));
    zfree(b);
}

// 1000 random cubics: well-formed chains, a junction at every inflection,
// and the curve close to its arcs.
TEST(BezierArcs, RandomCubics) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> xy(-100, 100);
    int smooth = 0, within = 0, total_items = 0;
    double worst_smooth = 0;
    for (int trial = 0; trial < 1000; trial++) {
        Cubic cu;
        for (DPT& p : cu.p) p = P(xy(rng), xy(rng));
        Chain c;
        int res = bezier4_to_arcs(&c.h, cu.p[0], cu.p[1], cu.p[2], cu.p[3]);
        auto items = c.items();
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        ASSERT_EQ(res, 2);
        ASSERT_TRUE(WellFormed(items, cu.p[0], cu.p[3]));
        total_items += static_cast<int>(items.size());

        // No arc spans an inflection: each clear inflection is a junction.
        std::vector<double> infl = sampled_inflections(cu);
        for (size_t i = 0; i < infl.size(); i++) {
            double t = infl[i];
            bool isolated = (i == 0 || t - infl[i - 1] > 1e-3) && (i + 1 == infl.size() || infl[i + 1] - t > 1e-3);
            if (t < 1e-3 || t > 1 - 1e-3 || !isolated) continue;
            DPT q = cu.at(t);
            double tol = pt_dist(P(0, 0), cu.d1(t)) * 1e-4 + 1e-9;
            double nearest = 1e300;
            for (SNODE* s : items) nearest = std::min(nearest, pt_dist(s->ep, q));
            EXPECT_LE(nearest, tol) << "inflection at t = " << t;
        }

        // Closeness.  Near a cusp (the speed of the curve almost vanishes)
        // the shortest arc the search makes cannot follow the curve, so the
        // firm bound holds for curves without one.
        double worst = 0;
        for (int i = 0; i <= 200; i++) worst = std::max(worst, chain_deviation(items, cu.at(i / 200.0)));
        if (worst <= curve_fit_tol) within++;
        double lo = 1e300, mean = 0;
        for (int i = 0; i <= 100; i++) {
            double v = pt_dist(P(0, 0), cu.d1(i / 100.0));
            lo = std::min(lo, v);
            mean += v / 101;
        }
        if (lo >= 0.3 * mean) {
            smooth++;
            worst_smooth = std::max(worst_smooth, worst);
            EXPECT_LE(worst, 2 * curve_fit_tol);
        }
    }
    EXPECT_GT(smooth, 400);
    EXPECT_GT(within, 900);  // most curves stay inside the tolerance itself
    EXPECT_LT(total_items, 1000 * 12);
    RecordProperty("worst_smooth_deviation", std::to_string(worst_smooth));
}

// FNV-1a over the bits of a conversion's result, its pieces and the
// coefficients it leaves set.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    void num(double v) { bytes(&v, sizeof v); }
    void pt(DPT p) {
        num(p.x);
        num(p.y);
    }
};

const ArcChainSink kCollect{
    [](DPT a, DPT b, void* ctx) { static_cast<std::vector<Piece>*>(ctx)->push_back({ET_LINE, a, b, P(0, 0)}); },
    [](int kind, DPT a, DPT b, DPT c, void* ctx) { static_cast<std::vector<Piece>*>(ctx)->push_back({kind, a, b, c}); },
    nullptr};

// One conversion: its result, its pieces and bez_coef after it.
struct Converted {
    int res = 0;
    std::vector<Piece> pieces;
    double coef[8] = {};
};
Converted convert(const Cubic& cu, double tol) {
    Converted out;
    ArcChainSink sink = kCollect;
    sink.ctx = &out.pieces;
    out.res = bezier4_to_arcs_to(sink, tol, cu.p[0], cu.p[1], cu.p[2], cu.p[3]);
    std::copy(bez_coef, bez_coef + 8, out.coef);
    return out;
}
::testing::AssertionResult SameBits(const Converted& a, const Converted& b) {
    if (a.res != b.res) return ::testing::AssertionFailure() << "result " << a.res << " against " << b.res;
    if (a.pieces.size() != b.pieces.size())
        return ::testing::AssertionFailure() << a.pieces.size() << " pieces against " << b.pieces.size();
    for (size_t i = 0; i < a.pieces.size(); ++i) {
        const Piece &x = a.pieces[i], &y = b.pieces[i];
        if (x.type != y.type || std::memcmp(&x.sp, &y.sp, sizeof x.sp) || std::memcmp(&x.ep, &y.ep, sizeof x.ep) ||
            std::memcmp(&x.cp, &y.cp, sizeof x.cp))
            return ::testing::AssertionFailure() << "piece " << i << " differs";
    }
    if (std::memcmp(a.coef, b.coef, sizeof a.coef)) return ::testing::AssertionFailure() << "coefficients differ";
    return ::testing::AssertionSuccess();
}

// Cubics of every sort the fitting meets: random ones over a wide and a
// glyph-sized range, nearly straight ones, loops, cusps and closed ones.
std::vector<Cubic> cubic_table() {
    std::vector<Cubic> v = {
        {{P(0, 0), P(5, 60), P(60, 40), P(80, -20)}},    {{P(0, 0), P(10, 10), P(20, -10), P(30, 0)}},
        {{P(0, 0), P(3, 0.00005), P(7, -0.00009), P(10, 0)}}, {{P(0, 0), P(40, 40), P(-40, 40), P(0, 0)}},
        {{P(0, 0), P(30, 0), P(0, 20), P(30, 20)}},     {{P(0, 0), P(10, 10), P(0, 10), P(10, 0)}},
        {{P(0, 0), P(0, 0), P(10, 10), P(10, 10)}},     {{P(1, 1), P(1, 1), P(1, 1), P(1, 1)}},
        {{P(0, 0), P(0, 1e-7), P(5, 5), P(5, 5)}},      {{P(0, 0), P(5, 0), P(10, 0), P(15, 0)}},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> wide(-100, 100), glyph(0, 2.5);
    for (int i = 0; i < 600; ++i) {
        Cubic cu;
        for (DPT& p : cu.p) p = i % 2 ? P(wide(rng), wide(rng)) : P(glyph(rng), glyph(rng));
        if (i % 5 == 0) cu.p[1] = P(cu.p[0].x + (cu.p[3].x - cu.p[0].x) / 3, cu.p[0].y + (cu.p[3].y - cu.p[0].y) / 3 + 1e-3);
        v.push_back(cu);
    }
    return v;
}

// The pieces and the coefficients left set, for a table of cubics under
// three tolerances, against a digest recorded before the fitting was made
// faster: the speed work keeps every bit.
TEST(BezierArcs, PiecesMatchTheirRecordedDigest) {
    Digest d;
    int pieces = 0;
    for (double tol : {0.015, 0.001, 0.2}) {
        for (const Cubic& cu : cubic_table()) {
            const Converted c = convert(cu, tol);
            d.bytes(&c.res, sizeof c.res);
            for (const Piece& p : c.pieces) {
                d.bytes(&p.type, sizeof p.type);
                d.pt(p.sp);
                d.pt(p.ep);
                if (p.type != ET_LINE) d.pt(p.cp);
            }
            for (double k : c.coef) d.num(k);
            pieces += static_cast<int>(c.pieces.size());
        }
    }
    EXPECT_EQ(pieces, 16141);
    EXPECT_EQ(d.h, 13347968183510694874u);
}

// With a memo open, every conversion of a cubic seen before hands back the
// pieces, result and coefficients of fitting it afresh, whatever cubic came
// just before (a cubic taken as a line leaves the coefficients of the one
// before it) and under whatever tolerance; nested memos and closing them
// change nothing.
TEST(BezierArcs, MemoHandsBackWhatFittingGives) {
    std::vector<Cubic> table = cubic_table();
    table.resize(60);
    const double tols[] = {0.015, 0.001};
    std::vector<std::pair<size_t, double>> order;
    for (int pass = 0; pass < 3; ++pass)
        for (size_t k = 0; k < table.size(); ++k) {
            const size_t i = pass == 1 ? table.size() - 1 - k : (k * 7 + static_cast<size_t>(pass)) % table.size();
            order.emplace_back(i, tols[(k + static_cast<size_t>(pass)) % 2]);
        }
    // Fitted afresh in that order, from coefficients of all zeros.
    std::fill(bez_coef, bez_coef + 8, 0.0);
    std::vector<Converted> want;
    for (auto [i, tol] : order) want.push_back(convert(table[i], tol));
    // Call n from the coefficients call n - 1 left.
    auto check = [&](size_t n) {
        if (n == 0)
            std::fill(bez_coef, bez_coef + 8, 0.0);
        else
            std::copy(want[n - 1].coef, want[n - 1].coef + 8, bez_coef);
        return SameBits(convert(table[order[n].first], order[n].second), want[n]);
    };
    {
        CurveArcMemo memo;
        for (size_t n = 0; n < order.size(); ++n) ASSERT_TRUE(check(n)) << "call " << n;
        {
            CurveArcMemo inner;
            for (size_t n = 0; n < order.size(); n += 3) ASSERT_TRUE(check(n)) << "inner call " << n;
        }
        for (size_t n = order.size(); n-- > 0;) ASSERT_TRUE(check(n)) << "call " << n << " again";
    }
    for (size_t n = 0; n < 20; ++n) EXPECT_TRUE(check(n)) << "call " << n << " after";
}

// A memo that keeps more cubics than its first places hold, and so moves
// its keys as it grows, hands back for every cubic what fitting it afresh
// gives, as it keeps them and when they come again.
TEST(BezierArcs, MemoHandsBackWhatFittingGivesAsItGrows) {
    const std::vector<Cubic> table = cubic_table();
    const double tols[] = {0.015, 0.001};
    std::vector<Converted> want;
    for (double tol : tols)
        for (const Cubic& cu : table) {
            std::fill(bez_coef, bez_coef + 8, 0.0);
            want.push_back(convert(cu, tol));
        }
    ASSERT_GT(want.size(), 1000u);
    CurveArcMemo memo;
    for (int pass = 0; pass < 2; ++pass) {
        size_t n = 0;
        for (double tol : tols)
            for (const Cubic& cu : table) {
                std::fill(bez_coef, bez_coef + 8, 0.0);
                ASSERT_TRUE(SameBits(convert(cu, tol), want[n])) << "cubic " << n << (pass ? " again" : "");
                ++n;
            }
    }
}

}  // namespace

namespace {

// The cubic as a polyline whose chords keep within a hundredth of tol of
// it (halved until the curve's middle lies that near the chord's), in a
// grid of cells for the distance of a point from it.
struct DenseCurve {
    std::vector<DPT> pts;
    double cell;
    std::map<std::pair<long, long>, std::vector<size_t>> cells;

    DenseCurve(const Cubic& cu, double tol) : cell(std::max(4 * tol, 1e-3)) {
        pts.push_back(cu.at(0));
        add(cu, 0, 0.5, tol / 100, 0);
        add(cu, 0.5, 1, tol / 100, 0);
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            const long x0 = key(std::min(pts[i].x, pts[i + 1].x)), x1 = key(std::max(pts[i].x, pts[i + 1].x));
            const long y0 = key(std::min(pts[i].y, pts[i + 1].y)), y1 = key(std::max(pts[i].y, pts[i + 1].y));
            for (long x = x0; x <= x1; ++x)
                for (long y = y0; y <= y1; ++y) cells[{x, y}].push_back(i);
        }
    }
    void add(const Cubic& cu, double t0, double t1, double tol, int depth) {
        const DPT a = cu.at(t0), b = cu.at(t1), m = cu.at((t0 + t1) / 2);
        const DPT q1 = cu.at(t0 + (t1 - t0) / 4), q3 = cu.at(t0 + 3 * (t1 - t0) / 4);
        const DPT mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
        if (depth < 40 && (depth < 6 || pt_dist(m, mid) > tol || seg_distance(q1, a, b) > tol || seg_distance(q3, a, b) > tol)) {
            add(cu, t0, (t0 + t1) / 2, tol, depth + 1);
            add(cu, (t0 + t1) / 2, t1, tol, depth + 1);
            return;
        }
        pts.push_back(b);
    }
    static double seg_distance(DPT p, DPT a, DPT b) {
        const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
        const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
        return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
    }
    long key(double v) const { return static_cast<long>(std::floor(v / cell)); }
    // The distance of p from the curve, or the cell size when it lies
    // farther than that.
    double distance(DPT p) const {
        double best = cell;
        for (long x = key(p.x) - 1; x <= key(p.x) + 1; ++x)
            for (long y = key(p.y) - 1; y <= key(p.y) + 1; ++y) {
                const auto it = cells.find({x, y});
                if (it == cells.end()) continue;
                for (size_t i : it->second) best = std::min(best, seg_distance(p, pts[i], pts[i + 1]));
            }
        return best;
    }
};

// The distance of p from a fitted piece: a line, or an arc of kind 2
// (clockwise) or 3 swept from its start to its end.
double piece_distance(const Piece& g, DPT p) {
    if (g.type == ET_LINE) return DenseCurve::seg_distance(p, g.sp, g.ep);
    const double r = pt_dist(g.sp, g.cp), dir = g.type == ET_ARC_CW ? -1 : 1;
    const double a0 = std::atan2(g.sp.y - g.cp.y, g.sp.x - g.cp.x);
    auto around = [&](DPT q) {
        double v = std::fmod(dir * (std::atan2(q.y - g.cp.y, q.x - g.cp.x) - a0), 2 * M_PI);
        return v < 0 ? v + 2 * M_PI : v;
    };
    if (around(p) <= around(g.ep)) return std::fabs(pt_dist(p, g.cp) - r);
    return std::min(pt_dist(p, g.sp), pt_dist(p, g.ep));
}

// Points along a fitted piece, at most step apart and at least 32 of them.
std::vector<DPT> piece_points(const Piece& g, double step) {
    std::vector<DPT> out;
    if (g.type == ET_LINE) {
        const int n = std::max(32, static_cast<int>(pt_dist(g.sp, g.ep) / step));
        for (int i = 0; i <= n; ++i)
            out.push_back(P(g.sp.x + (g.ep.x - g.sp.x) * i / n, g.sp.y + (g.ep.y - g.sp.y) * i / n));
        return out;
    }
    const double r = pt_dist(g.sp, g.cp), dir = g.type == ET_ARC_CW ? -1 : 1;
    const double a0 = std::atan2(g.sp.y - g.cp.y, g.sp.x - g.cp.x);
    double sweep = std::fmod(dir * (std::atan2(g.ep.y - g.cp.y, g.ep.x - g.cp.x) - a0), 2 * M_PI);
    if (sweep < 0) sweep += 2 * M_PI;
    const int n = std::max(32, static_cast<int>(sweep * r / step));
    for (int i = 0; i <= n; ++i) {
        const double a = a0 + dir * sweep * i / n;
        out.push_back(P(g.cp.x + r * std::cos(a), g.cp.y + r * std::sin(a)));
    }
    return out;
}

// The farthest the fitted pieces lie from the cubic, and the cubic from
// them.
struct TwoWay {
    double off = 0, missed = 0;
    DPT off_at{}, missed_at{};
};
TwoWay fitted_within_gap(const Cubic& cu, double tol) {
    std::vector<Piece> got;
    const ArcChainSink sink{
        [](DPT a, DPT b, void* ctx) { static_cast<std::vector<Piece>*>(ctx)->push_back({ET_LINE, a, b, P(0, 0)}); },
        [](int kind, DPT a, DPT b, DPT c, void* ctx) {
            static_cast<std::vector<Piece>*>(ctx)->push_back({kind, a, b, c});
        },
        &got};
    bezier4_to_arcs_within(sink, tol, cu.p[0], cu.p[1], cu.p[2], cu.p[3]);
    const DenseCurve curve(cu, tol);
    TwoWay g;
    for (const Piece& p : got)
        for (const DPT q : piece_points(p, tol / 4)) {
            const double d = curve.distance(q);
            if (d > g.off) g.off = d, g.off_at = q;
        }
    for (const DPT q : curve.pts) {
        double best = 1e300;
        for (const Piece& p : got) best = std::min(best, piece_distance(p, q));
        if (best > g.missed) g.missed = best, g.missed_at = q;
    }
    return g;
}

}  // namespace

// A curve of a spline in a stretched, turned reference, posted to the
// G-code machine (pieces within 0.009 mm, its step of 0.001 mm left for
// the rounding): it turns sharply near (21.213, 18.715) and comes back.  The
// pieces there were two arcs of radius 0.009 round a centre beside the
// turn, a loop that went round the far side of the centre 0.0156 mm off the
// curve, since every sample of the curve lay within 0.009 of their circle.
// Pieces fitted within a tolerance keep within it of the curve, and the
// curve within it of them, at the turn and everywhere.
TEST(BezierArcs, PiecesWithinAToleranceFollowACurveThatTurnsSharplyAndComesBack) {
    struct Case {
        Cubic cu;
        double tol;
    };
    const Case cases[] = {
        {{{P(26.936879533200113, 22.332602982984), P(13.93133416572454, 20.547217205145653),
           P(27.527756197402208, 15.585219037406024), P(16.448941347939371, 21.614014834884522)}},
         0.009},
        {{{P(26.936879533200113, 22.332602982984), P(13.93133416572454, 20.547217205145653),
           P(27.527756197402208, 15.585219037406024), P(16.448941347939371, 21.614014834884522)}},
         0.00625},
        // An exact cusp: the derivative vanishes half way.
        {{{P(0, 0), P(10, 10), P(-4, 10), P(6, 0)}}, 0.009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tol " << c.tol << " from " << c.cu.p[0].x << "," << c.cu.p[0].y);
        const TwoWay g = fitted_within_gap(c.cu, c.tol);
        EXPECT_LE(g.off, c.tol * 1.01) << "a piece off the curve at " << g.off_at.x << "," << g.off_at.y;
        EXPECT_LE(g.missed, c.tol * 1.01) << "the curve off the pieces at " << g.missed_at.x << "," << g.missed_at.y;
    }
}

// Seeded cubics from glyph size to a sign's swash: any control points,
// near-cusps (the middle derivative nearly zero), loops and nearly straight
// ones, fitted within the tolerances the posts ask (0.009 mm for the G-code
// machine's step, 0.00625 mm for the plotter's, 0.0025 mm): every piece
// keeps within the tolerance of the curve and the curve within it of the
// pieces, measured against the curve's own dense polyline, save a twentieth
// of the tolerance: the fitting samples the curve at sixteenths of a piece
// (MV_ARC_FIT_RUNS cubics, 30 by default).
TEST(BezierArcs, SeededPiecesWithinAToleranceKeepToTheCurveBothWays) {
    const int runs = seeded::env_count("MV_ARC_FIT_RUNS", 30);
    seeded::Rng rng(52711);
    std::uniform_real_distribution<double> u(0, 1);
    int failed = 0;
    for (int run = 0; run < runs && failed < 10; ++run) {
        const double size = std::pow(10.0, -0.3 + 2.3 * u(rng)), x0 = 100 * u(rng), y0 = 100 * u(rng);
        auto pt = [&] { return P(x0 + size * u(rng), y0 + size * u(rng)); };
        Cubic cu{{pt(), pt(), pt(), pt()}};
        const int kind = seeded::pick_int(rng, 0, 3);
        if (kind == 1) {
            // P'(1/2) = 3/4 (P3 + P2 - P1 - P0): near zero.
            const double e = size * std::pow(10.0, -5 + 4 * u(rng));
            cu.p[2] = P(cu.p[0].x + cu.p[1].x - cu.p[3].x + e * (u(rng) - 0.5),
                        cu.p[0].y + cu.p[1].y - cu.p[3].y + e * (u(rng) - 0.5));
        } else if (kind == 2) {
            std::swap(cu.p[1], cu.p[2]);  // often crossed: a loop
            cu.p[3] = P(cu.p[0].x + size * 0.1 * u(rng), cu.p[0].y + size * 0.1 * u(rng));
        } else if (kind == 3) {
            const double bend = size * std::pow(10.0, -4 + 3 * u(rng));
            cu.p[1] = P(cu.p[0].x + (cu.p[3].x - cu.p[0].x) / 3, cu.p[0].y + (cu.p[3].y - cu.p[0].y) / 3 + bend);
            cu.p[2] = P(cu.p[0].x + 2 * (cu.p[3].x - cu.p[0].x) / 3, cu.p[0].y + 2 * (cu.p[3].y - cu.p[0].y) / 3);
        }
        for (const double tol : {0.009, 0.00625, 0.0025}) {
            const TwoWay g = fitted_within_gap(cu, tol);
            if (g.off <= tol * 1.05 && g.missed <= tol * 1.05) continue;
            ++failed;
            ADD_FAILURE() << "cubic " << run << " (" << cu.p[0].x << "," << cu.p[0].y << " " << cu.p[1].x << ","
                          << cu.p[1].y << " " << cu.p[2].x << "," << cu.p[2].y << " " << cu.p[3].x << "," << cu.p[3].y
                          << ") tol " << tol << ": off " << g.off << " at " << g.off_at.x << "," << g.off_at.y
                          << ", missed " << g.missed << " at " << g.missed_at.x << "," << g.missed_at.y;
        }
    }
}

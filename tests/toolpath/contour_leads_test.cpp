// Contour cut leads among parts: a lead-in or lead-out never enters any
// part's material, its own or a neighbour's, nor comes nearer than the
// tool radius to an outline but where it joins the loop; where the lead
// asked for does not fit it is shortened or its entry moved along the
// loop, and where none fits the tool goes down on the loop and the
// operator is told once.
//
// The leads are judged by the lead checker of tests/support: which side of
// the drawn outlines a point lies on (a ray's crossings with every line and
// arc, arcs split where they turn in y, so counted exactly), and the exact
// distance of every lead line and arc from every outline piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/island.h"
#include "core/messages.h"
#include "core/offset_join.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/contour_leads.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/toolpath_check.h"
#include "toolpath/contour.h"
#include "toolpath/cutcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/tooltable.h"
#include "view/cmdids.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const char kNoEntry[] = "無法找到適當切入點,切入模式改為直接切入";

using leadcheck::at_text;
using leadcheck::Parts;

// The oracle itself on shapes whose answers are known.
TEST(LeadOracle, SidesAndGapsOfKnownShapes) {
    EHEAD h;
    ehead_init(&h);
    new_rect_xy(&h, 0, 0, 20, 20);
    new_rect_xy(&h, 6, 6, 10, 10);
    new_circle_xy(&h, 15, 15, 3);
    // A half disc of radius 4 standing on y = -10, its arc on top.
    PNODE* p = new_pline_at(&h, {30, -10});
    CREAT_SET_PARC(p, ET_ARC_CCW, {22, -10}, {26, -10});
    CREAT_SET_PLINE(p, {30, -10});
    p->flags |= EF_CLOSED;
    const Parts parts(h);
    struct Case {
        DPT q;
        bool in;
    };
    for (const Case& c : {Case{{1, 1}, true}, Case{{8, 8}, false}, Case{{10, 11}, true}, Case{{15, 15}, false},
                          Case{{15, 17.9}, false}, Case{{15, 18.1}, true}, Case{{-1, 5}, false}, Case{{26, -8}, true},
                          Case{{26, -5.9}, false}, Case{{22.5, -9.99}, true}, Case{{21.9, -10}, false},
                          Case{{18, -8}, false}, Case{{26, -10.01}, false}})
        EXPECT_EQ(parts.in_material(c.q), c.in) << at_text(c.q);
    EXPECT_NEAR(parts.distance({10, 11}), 1, 1e-12);
    EXPECT_NEAR(parts.gap({1, {8, 8}, {8, 12}, {}}), 0, 1e-12);
    EXPECT_NEAR(parts.gap({3, {26, -4}, {26, -4}, {26, 0}}), 2, 1e-12);  // a circle of 4 about (26, 0)
    EXPECT_TRUE(parts.on_loop({1, {-1, 2}, {-1, 18}, {}}, 1, 1e-9));
    EXPECT_FALSE(parts.on_loop({1, {-1, 2}, {-3, 18}, {}}, 1, 1e-9));
    ehead_free(&h);
}

class ContourLeads : public ::testing::Test {
protected:
    void SetUp() override {
        // Tools 1-6: 2, 1, 3, 3.175, 6 and 0.5 mm.
        tool_table.LoadText(
            "[MM]\n1/2/100/50/18000/\n2/1/200/80/12000/\n3/3/300/90/15000/\n4/3.175/300/90/15000/\n"
            "5/6/300/90/15000/\n6/0.5/300/90/15000/\n");
        init_block_list();
        cur_tool = 1;
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_work_plane = 0;
        z_cut_depth = -3;
        oft_corner_arc = 1;
        cut_in_cir_angle = kCutInAngleOff;
        install_toolpath_commands();
        reset_cut_state();
        msg_capture().clear();
    }
    void TearDown() override {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
    }
    static int build() {
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
        return contour_cut_build(&draw_list, nullptr);
    }
    // Where the tool goes down (after each XY rapid) and the first cutting
    // record there.
    struct Entry {
        DPT e;
        int kind = -1;  // the record cut first, -1 none
        DPT to{};
        double len = 0;
    };
    static std::vector<Entry> entries() {
        std::vector<Entry> out;
        bool want = false;
        int i = 0;
        for (const CUTNODE* n = cut_list.first; n && i < cut_list.no; n = n->next, ++i) {
            const int k = static_cast<int>(n->kind());
            if (k == CT_RAPID) {
                out.push_back(Entry{n->d.seg.to});
                want = true;
            } else if (want && (k == CT_LINE || k == CT_ARC_CW || k == CT_ARC_CCW)) {
                out.back().kind = k;
                out.back().to = n->d.seg.to;
                const oracle::Piece p{k == CT_LINE ? 1 : k, n->d.seg.from, n->d.seg.to, n->d.seg.c1};
                out.back().len = oracle::piece_length(p);
                want = false;
            } else if (want && (k == CT_CIRCLE || k == CT_CIRCLE_CW || k == CT_CIRCLE_CCW)) {
                want = false;
            }
        }
        return out;
    }
};

// The two layouts of the report: a plate with a hole of 4 mm and a lead of
// three radii (arc leads, with and without the lead-out), whose hole's lead
// came down at (10, 11) in the plate and arced through it; and two plates 4
// mm apart with a line lead of five radii, whose second plate's lead came
// down at (8, 5) inside the first.  No lead may enter a part or come nearer
// than the tool radius to an outline; the hole keeps a shorter lead inside
// it, and the second plate a full one on another side.
TEST_F(ContourLeads, LeadsOfTheReportStayOutOfTheParts) {
    struct Case {
        const char* name;
        int layout;  // 0 plate with hole, 1 two plates
        int mode;
        double len;
        int passes;
    };
    const Case cases[] = {
        {"hole, arc lead 3", 0, CUTIN_ARC, 3, 1},
        {"hole, arc lead and lead-out 3", 0, CUTIN_ARC_OUT, 3, 1},
        {"hole, arc lead 3, three passes", 0, CUTIN_ARC, 3, 3},
        {"hole, arc lead and lead-out 3, three passes", 0, CUTIN_ARC_OUT, 3, 3},
        {"hole, line lead 3", 0, CUTIN_LINE, 3, 1},
        {"two plates, line lead 5", 1, CUTIN_LINE, 5, 1},
        {"two plates, arc lead 5", 1, CUTIN_ARC, 5, 1},
        {"two plates, arc lead and lead-out 5", 1, CUTIN_ARC_OUT, 5, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        if (k.layout == 0) {
            new_rect_xy(&draw_list, 0, 0, 20, 20);
            new_rect_xy(&draw_list, 6, 6, 10, 10);
        } else {
            new_rect_xy(&draw_list, 0, 0, 10, 10);
            new_rect_xy(&draw_list, 14, 0, 24, 10);
        }
        cfg_cut_in_method = k.mode;
        cfg_cut_in_len = k.len;
        contour_multi_on = k.passes > 1;
        contour_pass_step = 1;
        ASSERT_EQ(build(), 0);
        const Parts parts(draw_list);
        const leadcheck::Report rep = leadcheck::check(parts, cut_list, {prog_origin.x, prog_origin.y}, 1, false);
        for (const std::string& f : rep.faults) ADD_FAILURE() << f;
        if (std::getenv("MV_LEAD_DUMP")) std::printf("%s\n", tpcheck::dump(cut_list).c_str());
        EXPECT_GT(rep.leads, 0);
        const auto all = entries();
        ASSERT_EQ(all.size(), 2u);
        for (const Entry& en : all) {
            EXPECT_FALSE(std::fabs(en.e.x - 10) < 1e-6 && std::fabs(en.e.y - 11) < 1e-6) << "down at (10, 11)";
            EXPECT_FALSE(std::fabs(en.e.x - 8) < 1e-6 && std::fabs(en.e.y - 5) < 1e-6) << "down at (8, 5)";
        }
        if (k.layout == 0) {
            // The hole first: its tool goes down inside the hole, with a
            // lead shorter than asked (a lead of 3 does not fit in a loop 2
            // wide) but a lead still.
            EXPECT_TRUE(all[0].e.x >= 7 - 1e-9 && all[0].e.x <= 9 + 1e-9 && all[0].e.y >= 7 - 1e-9 &&
                        all[0].e.y <= 9 + 1e-9)
                << at_text(all[0].e);
            EXPECT_GT(all[0].kind, 0);
            EXPECT_GT(all[0].len, 0.1);
            EXPECT_LT(all[0].len, k.mode == CUTIN_LINE ? 3 - 1e-9 : 3 * kPi / 2 - 1e-9);
            EXPECT_EQ(contour_report.plunged, 0);
        } else {
            // Both plates get their whole lead: a line of 5.
            for (const Entry& en : all) {
                if (k.mode == CUTIN_LINE) {
                    EXPECT_EQ(en.kind, CT_LINE);
                    EXPECT_NEAR(en.len, 5, 1e-9);
                } else {
                    EXPECT_TRUE(en.kind == CT_ARC_CW || en.kind == CT_ARC_CCW);
                    EXPECT_NEAR(en.len, 5 * kPi / 2, 1e-9);
                }
            }
            EXPECT_EQ(contour_report.plunged, 0);
        }
        EXPECT_TRUE(msg_capture().boxes.empty());
    }
}


// --- random layouts ------------------------------------------------------------------

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// One random job: parts in a row or two, 1-20 mm apart: rectangles, discs,
// rounded rectangles, plates with an arched top (out or in), U and L
// shapes, most of the solid ones with holes (rectangles and discs, some
// too small for the tool); then the lead settings.
struct Job {
    std::string text;
    int tool = 1;
    int mode = CUTIN_LINE;
    double len = 1;
    double over = 0, end_len = 0;
    int slow = 0, lift = 0, passes = 1, reverse = 0, profile_dir = 2, island_dir = 3, angle = kCutInAngleOff;
    DPT origin{0, 0};
};

class Maker {
public:
    explicit Maker(unsigned seed) : rng_(seed) {}
    double uni(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(double p) { return uni(0, 1) < p; }

    Job make(EHEAD* h) {
        Job j;
        std::ostringstream t;
        const int parts = 1 + pick(4);
        const bool two_rows = parts >= 3 && chance(0.5);
        double x = 0, y = 0, row_h = 0;
        for (int i = 0; i < parts; ++i) {
            const double w = uni(4, 40), ht = uni(4, 40);
            if (two_rows && i == (parts + 1) / 2) {
                x = uni(-5, 5);
                y += row_h + uni(1, 20);
            }
            part(h, x, y, w, ht, t);
            row_h = std::max(row_h, ht);
            x += w + uni(1, 20);
        }
        const int tools[] = {1, 1, 2, 3, 4, 5, 6};
        j.tool = tools[pick(7)];
        j.mode = 1 + pick(3);
        j.len = uni(0.5, 12);
        if (chance(0.5)) j.over = uni(-2, 3);
        if (chance(0.25)) {
            j.end_len = uni(0.5, 5);
            (chance(0.5) ? j.slow : j.lift) = 1;
        }
        if (chance(0.3)) j.passes = 3;
        if (chance(0.1)) j.reverse = 1;
        j.profile_dir = 2 + pick(2);
        j.island_dir = 2 + pick(2);
        if (chance(0.2)) j.angle = 90 * pick(4);
        j.origin = DPT{uni(-20, x + 20), uni(-20, y + 60)};
        t << " tool " << j.tool << " mode " << j.mode << " lead " << j.len << " over " << j.over << " end " << j.end_len
          << (j.slow ? " slow" : "") << (j.lift ? " lift" : "") << " passes " << j.passes << " reverse " << j.reverse
          << " dirs " << j.profile_dir << j.island_dir << " angle " << j.angle << " origin " << at_text(j.origin);
        j.text = t.str();
        return j;
    }

private:
    // Back to the start and closed.
    static void closed(PNODE* p) {
        CREAT_SET_PLINE(p, as_seg(p->segs.first)->sp);
        p->flags |= EF_CLOSED;
    }

    // Holes in the box (x0, y0)-(x1, y1) that lies in the material: up to
    // three side by side along its longer side.
    void holes(EHEAD* h, double x0, double y0, double x1, double y1, std::ostringstream& t) {
        const double m = uni(0.2, 3);
        x0 += m, y0 += m, x1 -= m, y1 -= m;
        if (x1 - x0 < 0.5 || y1 - y0 < 0.5) return;
        const int n = pick(4);
        const bool along_x = x1 - x0 >= y1 - y0;
        const double span = (along_x ? x1 - x0 : y1 - y0) / std::max(n, 1);
        for (int i = 0; i < n; ++i) {
            double cx0 = along_x ? x0 + i * span : x0, cy0 = along_x ? y0 : y0 + i * span;
            double cx1 = along_x ? cx0 + span : x1, cy1 = along_x ? y1 : cy0 + span;
            const double g = i > 0 ? uni(0.2, 2) : 0;  // the wall to the hole before
            if (along_x) cx0 += g; else cy0 += g;
            const double w = (cx1 - cx0) * uni(0.2, 1), ht = (cy1 - cy0) * uni(0.2, 1);
            if (w < 0.2 || ht < 0.2) continue;
            const double hx = cx0 + uni(0, cx1 - cx0 - w), hy = cy0 + uni(0, cy1 - cy0 - ht);
            if (chance(0.4)) {
                const double r = std::min(w, ht) / 2;
                new_circle_xy(h, hx + w / 2, hy + ht / 2, r);
                t << " hole-disc " << at_text({hx + w / 2, hy + ht / 2}) << " r " << r;
            } else {
                new_rect_xy(h, hx, hy, hx + w, hy + ht);
                t << " hole " << at_text({hx, hy}) << "-" << at_text({hx + w, hy + ht});
            }
        }
    }

    void part(EHEAD* h, double x, double y, double w, double ht, std::ostringstream& t) {
        switch (pick(6)) {
        case 0:
            new_rect_xy(h, x, y, x + w, y + ht);
            t << " rect " << at_text({x, y}) << "-" << at_text({x + w, y + ht});
            holes(h, x, y, x + w, y + ht, t);
            break;
        case 1: {
            const double r = std::min(w, ht) / 2;
            new_circle_xy(h, x + r, y + r, r);
            t << " disc " << at_text({x + r, y + r}) << " r " << r;
            const double s = r / std::sqrt(2.0);
            holes(h, x + r - s, y + r - s, x + r + s, y + r + s, t);
            break;
        }
        case 2: {
            const double rc = uni(0.3, std::min(w, ht) / 2 - 0.05);
            PNODE* p = new_pline_at(h, {x + rc, y});
            CREAT_SET_PLINE(p, {x + w - rc, y});
            CREAT_SET_PARC(p, ET_ARC_CCW, {x + w, y + rc}, {x + w - rc, y + rc});
            CREAT_SET_PLINE(p, {x + w, y + ht - rc});
            CREAT_SET_PARC(p, ET_ARC_CCW, {x + w - rc, y + ht}, {x + w - rc, y + ht - rc});
            CREAT_SET_PLINE(p, {x + rc, y + ht});
            CREAT_SET_PARC(p, ET_ARC_CCW, {x, y + ht - rc}, {x + rc, y + ht - rc});
            CREAT_SET_PLINE(p, {x, y + rc});
            CREAT_SET_PARC(p, ET_ARC_CCW, {x + rc, y}, {x + rc, y + rc});
            p->flags |= EF_CLOSED;
            t << " rounded " << at_text({x, y}) << "-" << at_text({x + w, y + ht}) << " rc " << rc;
            holes(h, x + rc, y + rc, x + w - rc, y + ht - rc, t);
            break;
        }
        case 3: {
            // An arched top: a sagitta out of the box's top or down into it.
            // At most 0.45 of the width: the arc stays under a half turn and
            // within the plate's sides.
            const double most = std::max(0.31, std::min(ht / 3, 0.45 * w));
            const double sag = chance(0.5) ? uni(0.3, most) : -uni(0.3, most);
            const double top = y + ht - std::max(sag, 0.0);
            const double half = w / 2;
            const double R = (half * half + sag * sag) / (2 * std::fabs(sag));
            const DPT c{x + half, sag > 0 ? top + sag - R : top + sag + R};
            PNODE* p = new_pline_at(h, {x, y});
            CREAT_SET_PLINE(p, {x + w, y});
            CREAT_SET_PLINE(p, {x + w, top});
            CREAT_SET_PARC(p, sag > 0 ? ET_ARC_CCW : ET_ARC_CW, {x, top}, c);
            closed(p);
            t << " arched " << at_text({x, y}) << " w " << w << " top " << top << " sag " << sag;
            holes(h, x, y, x + w, top - std::max(-sag, 0.0), t);
            break;
        }
        case 4: {
            // U: a notch from the top.
            const double wall = uni(0.5, w / 3), nw = w - 2 * wall, depth = uni(0.5, ht - 0.5);
            PNODE* p = new_pline_at(h, {x, y});
            CREAT_SET_PLINE(p, {x + w, y});
            CREAT_SET_PLINE(p, {x + w, y + ht});
            CREAT_SET_PLINE(p, {x + w - wall, y + ht});
            CREAT_SET_PLINE(p, {x + w - wall, y + ht - depth});
            CREAT_SET_PLINE(p, {x + wall, y + ht - depth});
            CREAT_SET_PLINE(p, {x + wall, y + ht});
            CREAT_SET_PLINE(p, {x, y + ht});
            closed(p);
            t << " U " << at_text({x, y}) << " w " << w << " h " << ht << " notch " << nw << "x" << depth;
            holes(h, x, y, x + w, y + ht - depth, t);
            break;
        }
        default: {
            // L: the top right corner cut away.
            const double cw = uni(0.5, w - 0.5), ch = uni(0.5, ht - 0.5);
            PNODE* p = new_pline_at(h, {x, y});
            CREAT_SET_PLINE(p, {x + w, y});
            CREAT_SET_PLINE(p, {x + w, y + ht - ch});
            CREAT_SET_PLINE(p, {x + w - cw, y + ht - ch});
            CREAT_SET_PLINE(p, {x + w - cw, y + ht});
            CREAT_SET_PLINE(p, {x, y + ht});
            closed(p);
            t << " L " << at_text({x, y}) << " w " << w << " h " << ht << " cut " << cw << "x" << ch;
            holes(h, x, y, x + w - cw, y + ht - ch, t);
            break;
        }
        }
    }

    std::mt19937 rng_;
};

// Whether the island tree nests the drawn shapes as they lie: each shape's
// depth in the tree against the number of other shapes holding a point of
// its outline.  The leads are judged where it does (a tree nested
// otherwise runs its loops through the parts whatever the leads do), and
// the run fails where it does not.
bool nesting_agrees(EHEAD* drawing, std::string* why) {
    CHEAD tree;
    if (build_island_tree(drawing, &tree, 0, 0) <= 0) return true;
    std::vector<std::pair<const ENODE*, int>> depth;
    std::vector<std::pair<CONTOUR*, int>> stack;
    for (CONTOUR* c = tree.first; c; c = c->next) stack.push_back({c, 0});
    while (!stack.empty()) {
        auto [c, d] = stack.back();
        stack.pop_back();
        depth.push_back({c->source, d});
        for (CONTOUR* h = c->children.first; h; h = h->next) stack.push_back({h, d + 1});
    }
    free_contour_tree(&tree);
    std::vector<oracle::Boundary> shapes;
    for (const ENODE* e = drawing->first; e; e = e->next) shapes.push_back(oracle::boundary_of(e));
    int i = 0;
    for (const ENODE* e = drawing->first; e; e = e->next, ++i) {
        const DPT q = oracle::piece_point(shapes[i][0], 0.5);
        int held = 0;
        for (size_t j = 0; j < shapes.size(); ++j) {
            if (static_cast<int>(j) == i) continue;
            int n = 0;
            for (const auto& p : shapes[j]) n += leadcheck::ray_crossings(p, q);
            held += n % 2;
        }
        for (const auto& [src, d] : depth)
            if (src == e && d != held) {
                *why = "shape " + std::to_string(i) + " at depth " + std::to_string(d) + " in the island tree, held by " +
                       std::to_string(held);
                return false;
            }
    }
    return true;
}

// Random layouts with every lead kind, lengths of 0.5 to 12 radii,
// overcuts, end parts, several passes, reversed cuts, entry angles and
// tool positions: no lead enters a part or comes nearer than the tool
// radius to an outline, and a run that plunges on a loop says so once.
// MV_LEAD_RUNS sets the number of layouts, MV_LEAD_SEED the first seed.
TEST_F(ContourLeads, RandomLayoutsKeepEveryLeadOutOfTheParts) {
    const int runs = env_int("MV_LEAD_RUNS", 40);
    const int seed = env_int("MV_LEAD_SEED", 1);
    int failed = 0, contours = 0, plunged = 0, leads = 0, misnested = 0;
    double worst = 1e300;
    for (int n = 0; n < runs; ++n) {
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
        reset_cut_state();
        msg_capture().clear();
        Maker mk(static_cast<unsigned>(seed + n));
        const Job j = mk.make(&draw_list);
        SCOPED_TRACE("seed " + std::to_string(seed + n) + ":" + j.text);
        cur_tool = j.tool;
        prog_origin = {j.origin.x, j.origin.y, 20};
        reset_cut_state();
        cfg_cut_in_method = j.mode;
        cfg_cut_in_len = j.len;
        cfg_over_cut_len = j.over;
        cfg_cut_end_len = j.end_len;
        cfg_cut_end_speed_down = j.slow;
        cfg_cut_end_speed_down_rate = 50;
        contour_end_lift_on = j.lift;
        contour_end_lift_z = -0.5;
        contour_multi_on = j.passes > 1;
        contour_pass_step = 1;
        contour_cut_allowance = 0;
        contour_cut_reverse = j.reverse;
        cfg_profile_dir = j.profile_dir;
        cfg_island_dir = j.island_dir;
        cut_in_cir_angle = j.angle;
        for (ENODE* e = draw_list.first; e; e = e->next) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
        std::string why;
        if (!nesting_agrees(&draw_list, &why)) {
            ADD_FAILURE() << "the island tree nests otherwise: " << why;
            ++misnested;
            ++failed;
            continue;
        }
        const int rc = build();
        if (rc != 0) continue;  // every shape too small for the tool (reversed)
        const double r = tool_radius(cur_tool);
        const leadcheck::Report rep = leadcheck::check(Parts(draw_list), cut_list, j.origin, r, j.reverse == 1);
        bool bad = !rep.faults.empty();
        if (bad && std::getenv("MV_LEAD_DUMP")) std::printf("%s\n", tpcheck::dump(cut_list).c_str());
        for (const std::string& f : rep.faults) ADD_FAILURE() << f;
        // Besides the plunge's message, only the word that some shape is
        // too narrow for the tool (a hole smaller than it, or a part when
        // reversed) may come.
        size_t told = 0;
        for (const auto& box : msg_capture().boxes) {
            if (box.text == utf8_to_big5(kNoEntry))
                ++told;
            else
                EXPECT_NE(big5_to_utf8(box.text).find("個圖形太窄"), std::string::npos) << big5_to_utf8(box.text);
        }
        if (told != (contour_report.plunged > 0 ? 1u : 0u)) {
            ADD_FAILURE() << told << " messages for " << contour_report.plunged << " contours plunged";
            bad = true;
        }
        contours += contour_report.contours;
        plunged += contour_report.plunged;
        leads += rep.leads;
        worst = std::min(worst, rep.worst_gap / r);
        if (bad) ++failed;
    }
    std::printf("%d random layouts (%d nested otherwise by the island tree): %d contours, %d plunged on "
                "their loop, %d lead moves, nearest lead %.6f radii from an outline; %d failed\n",
                runs, misnested, contours, plunged, leads, worst, failed);
    EXPECT_EQ(failed, 0);
}

}  // namespace


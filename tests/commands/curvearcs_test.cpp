#include "commands/curvearcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bezier_arcs.h"
#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/pline_util.h"
#include "core/transform.h"
#include "core/undo.h"
#include "tests/commands/draw_fixture.h"
#include "tests/commands/entity_fixture.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

using CurveArcsCmd = DrawCmd;

// The level box answers from a queue of texts (null: Cancel); the hook is
// taken away again when the case ends.
struct LevelBox {
    std::vector<const char*> answers;
    std::vector<std::string> prompts;
    std::vector<std::string> shown;
    static LevelBox* current;
    LevelBox() {
        current = this;
        curve_arcs_hooks().input_box = [](const char* prompt, char* buf, int capacity) {
            LevelBox* b = current;
            b->prompts.push_back(prompt);
            b->shown.push_back(buf);
            const char* a = b->answers.empty() ? nullptr : b->answers.front();
            if (!b->answers.empty()) b->answers.erase(b->answers.begin());
            if (!a) return -1;
            std::snprintf(buf, static_cast<size_t>(capacity), "%s", a);
            return 1;
        };
    }
    ~LevelBox() {
        curve_arcs_hooks().input_box = nullptr;
        current = nullptr;
    }
};
LevelBox* LevelBox::current = nullptr;

std::string level_prompt(int level) {
    char text[80];
    std::snprintf(text, sizeof text, utf8_to_big5("選取曲線或多重線/等級(C%d)").c_str(), level);
    return text;
}

bool prompt_has(const CmdDriver& d, const std::string& part) { return d.prompt().find(part) != std::string::npos; }

// The level shown, asked and kept: 15 at first, 40 after C and 40 (a
// tolerance of 0.04), 15 again for 0, 101 or a word, nothing changed on
// Cancel.
TEST_F(CurveArcsCmd, LevelKeyword) {
    CmdDriver d;
    LevelBox box;
    stamped(new_line_xy(&draw_list, 0, 0, 5, 5));
    d.start(ID_EDIT_CURVETOARC);
    EXPECT_TRUE(prompt_has(d, level_prompt(15))) << big5_to_utf8(d.prompt());
    struct Step {
        const char* answer;
        int level;
        double tol;
    };
    const Step steps[] = {{"40", 40, 0.04}, {nullptr, 40, 0.04}, {"0", 15, 0.015},
                          {"100", 100, 0.1}, {"101", 15, 0.015}, {"abc", 15, 0.015}, {"1", 1, 0.001}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.answer ? s.answer : "cancel");
        box.answers = {s.answer};
        d.enter("c");
        EXPECT_EQ(cur_cmd, ID_EDIT_CURVETOARC);
        EXPECT_DOUBLE_EQ(curve_fit_tol, s.tol);
        EXPECT_TRUE(prompt_has(d, level_prompt(s.level))) << big5_to_utf8(d.prompt());
    }
    ASSERT_FALSE(box.prompts.empty());
    EXPECT_EQ(box.prompts[0], utf8_to_big5("曲線轉圓弧等級 (1-100)"));
    EXPECT_EQ(box.shown[0], "15");
    EXPECT_EQ(box.shown[1], "40");
    d.esc();
    ehead_free(&draw_list);
    undo_clear();
}

// The arcs of a replacement: itself when an arc, else its arc segments.
std::vector<SNODE> arcs_in(ENODE* e) {
    std::vector<SNODE> v;
    if (e->type == ET_ARC_CW || e->type == ET_ARC_CCW) v.push_back(*as_seg(e));
    if (e->type == ET_PLINE) {
        PNODE* p = as_pline(e);
        for (ENODE* s = p->segs.first; s; s = s->next) {
            if (s->type != ET_ARC_CW && s->type != ET_ARC_CCW) continue;
            SNODE a = *as_seg(s);
            seg_start_pt(p, s, &a.sp);
            v.push_back(a);
        }
    }
    return v;
}

// The largest relative distance of the cubic's points from the arcs that
// cover them (the arc whose sweep holds the point's direction).
double worst_relative_error(const std::vector<SNODE>& arcs, DPT p0, DPT c1, DPT c2, DPT p3) {
    double worst = 0;
    for (int i = 1; i < 200; ++i) {
        const double t = i / 200.0, u = 1 - t;
        const DPT q{u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
                    u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y};
        double best = 1e9;
        for (const SNODE& a : arcs) {
            const double r = pt_dist(a.sp, a.cp);
            const DPT on{a.cp.x + (q.x - a.cp.x), a.cp.y + (q.y - a.cp.y)};
            if (arc_sweep(a.type, a.sp, on, a.cp) > arc_sweep(a.type, a.sp, a.ep, a.cp) + 1e-9) continue;
            best = std::min(best, std::fabs(pt_dist(q, a.cp) - r) / r);
        }
        worst = std::max(worst, best);
    }
    return worst;
}

// At level 40 the selected curves and curved polylines are replaced in
// place with their ids: the cubic by arcs within 4 % of their radii, the
// flat cubic by one line, the curved polyline by lines and arcs; the
// polyline of lines stays as it was, unselected; one undo brings all back.
TEST_F(CurveArcsCmd, ConvertsSelectedCurvesInPlace) {
    CmdDriver d;
    LevelBox box;
    const DPT p0{0, 0}, c1{5, 10}, c2{15, 10}, p3{20, 0};
    ENODE* first = stamped(new_line_xy(&draw_list, -15, -15, -12, -15));
    SNODE* cubic = stamped(new_bezier4(&draw_list, p0, p3, c1, c2));
    SNODE* flat = stamped(new_bezier4_xy(&draw_list, 0, -10, 20, -10, 5, -10, 15, -10));
    PNODE* lines = stamped(new_pline_xy(&draw_list, 0, 20, 0, 20));
    CREAT_SET_PLINE_XY(lines, 10, 20);
    CREAT_SET_PLINE_XY(lines, 10, 25);
    measure_entity(lines);
    PNODE* curved = stamped(new_pline_xy(&draw_list, 30, 0, 30, 0));
    CREAT_SET_PLINE_XY(curved, 35, 0);
    CREAT_SET_PBEZ4_XY(curved, 45, 0, 37, 5, 43, 5);
    measure_entity(curved);
    ENODE* last = stamped(new_line_xy(&draw_list, 50, -15, 55, -15));
    const int ids[] = {first->id, cubic->id, flat->id, lines->id, curved->id, last->id};
    cubic->layer = 2;
    cubic->color = 5;

    d.start(ID_EDIT_CURVETOARC);
    box.answers = {"40"};
    d.enter("C");
    d.click(10, 7.5);
    d.click(10, -10);
    d.click(5, 20);
    d.click(32, 0);
    d.enter();
    EXPECT_EQ(cur_cmd, 0);

    std::vector<ENODE*> all = entities();
    ASSERT_EQ(all.size(), 6u);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->id, ids[i]) << i;
    EXPECT_EQ(all[0], first);
    EXPECT_EQ(all[3], lines);
    EXPECT_EQ(all[5], last);
    EXPECT_EQ(lines->flags & EF_SEL_MASK, 0u);
    EXPECT_EQ(lines->segs.no, 2);
    // The cubic.
    ENODE* r = all[1];
    EXPECT_EQ(r->layer, 2);
    EXPECT_EQ(r->color, 5);
    const std::vector<SNODE> arcs = arcs_in(r);
    ASSERT_FALSE(arcs.empty());
    EXPECT_LE(worst_relative_error(arcs, p0, c1, c2, p3), 0.04 + 1e-9);
    if (r->type == ET_PLINE) {
        EXPECT_TRUE(near_pt(as_pline(r)->sp, p0, 1e-9));
        EXPECT_TRUE(near_pt(as_pline(r)->ep, p3, 1e-9));
    }
    // The flat cubic.
    ASSERT_EQ(all[2]->type, ET_LINE);
    EXPECT_TRUE(near_pt(as_seg(all[2])->sp, {0, -10}));
    EXPECT_TRUE(near_pt(as_seg(all[2])->ep, {20, -10}));
    // The curved polyline.
    ASSERT_EQ(all[4]->type, ET_PLINE);
    PNODE* pc = as_pline(all[4]);
    EXPECT_FALSE(pline_has_curves(pc));
    EXPECT_EQ(pc->segs.first->type, ET_LINE);
    EXPECT_TRUE(near_pt(pc->sp, {30, 0}));
    EXPECT_TRUE(near_pt(pc->ep, {45, 0}, 1e-9));
    for (ENODE* e : all) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);

    ASSERT_EQ(undo_last(d.dc()), 1);
    all = entities();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[1]->type, ET_BEZIER4);
    EXPECT_EQ(all[2]->type, ET_BEZIER4);
    EXPECT_TRUE(pline_has_curves(as_pline(all[4])));
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->id, ids[i]) << i;
    ehead_free(&draw_list);
    undo_clear();
}

// The finer the level, the more arcs a curve takes.
TEST_F(CurveArcsCmd, LevelDecidesTheNumberOfArcs) {
    const DPT p0{0, 0}, c1{5, 10}, c2{15, 10}, p3{20, 0};
    std::vector<size_t> counts;
    for (int level : {40, 1}) {
        arc_level_to_tolerance(level, &curve_fit_tol);
        SNODE* c = stamped(new_bezier4(&draw_list, p0, p3, c1, c2));
        c->flags |= EF_SELECTED;
        EXPECT_EQ(convert_curves_to_arcs(&draw_list, nullptr), 1);
        const std::vector<SNODE> arcs = arcs_in(draw_list.first);
        EXPECT_LE(worst_relative_error(arcs, p0, c1, c2, p3), level * 0.001 + 1e-9);
        counts.push_back(arcs.size());
        ehead_free(&draw_list);
        undo_clear();
    }
    EXPECT_LT(counts[0], counts[1]);
    // Nothing selected: no step is recorded.
    stamped(new_bezier4(&draw_list, p0, p3, c1, c2));
    EXPECT_EQ(convert_curves_to_arcs(&draw_list, nullptr), 0);
    EXPECT_EQ(can_undo(), 0);
    ehead_free(&draw_list);
}

}  // namespace

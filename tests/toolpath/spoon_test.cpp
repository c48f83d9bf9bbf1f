// The spoon-letter pocket: the depth table of a quarter-circle profile,
// the levels of a disc and of a plate measured against the outline, the
// slowed first levels, profiles refused, too many levels, the corner-lift
// form of the offsets, dialog 340 and the command.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "tests/support/case_profile.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/geom_oracle.h"
#include "tests/support/toolpath_check.h"
#include "tests/support/vcarve_check.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/spoon.h"
#include "toolpath/spoon_dlg.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

PNODE* rect(EHEAD* list, double x0, double y0, double x1, double y1) {
    PNODE* p = new_pline_at(list, DPT{x0, y0});
    CREAT_SET_PLINE(p, DPT{x1, y0});
    CREAT_SET_PLINE(p, DPT{x1, y1});
    CREAT_SET_PLINE(p, DPT{x0, y1});
    CREAT_SET_PLINE(p, DPT{x0, y0});
    p->flags |= EF_CLOSED;
    measure_entity(p);
    return p;
}

void select_closed() {
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_CIRCLE || e->type == ET_PLINE) e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
}

// The quarter circle from (0, 5) to (5, 0) about (5, 5), top left to
// bottom right.
SNODE* quarter(EHEAD* list) { return new_arc(list, ET_ARC_CCW, DPT{0, 5}, DPT{5, 0}, DPT{5, 5}); }

class Spoon : public ::testing::Test {
protected:
    void SetUp() override {
        tool_table.LoadText("[MM]\n1/2/100/50/18000/\n2/4/200/80/12000/\n");
        init_block_list();
        cur_tool = 1;
        prog_origin = {0, 0, 20};
        z_rapid = 5;
        z_work_plane = 0;
        z_cut_depth = -0.5;
        cut_feed = 100;
        cut_plunge_feed = 50;
        install_toolpath_commands();
        spoon_dialog_runner = nullptr;
        reset_cut_state();
        span_max_depth = 5;
        span_stepover = 0.5;
        ehead_init(&profiles_);
    }
    void TearDown() override {
        ehead_free(&draw_list);
        ehead_free(&profiles_);
        free_cut_list(&cut_list);
    }
    EHEAD profiles_;
};

// The circles cut, by depth: radius of each full circle.
std::multimap<long, double> circles_by_depth() {
    std::multimap<long, double> out;
    double z = 0;
    for (const CUTNODE* n = cut_list.first; n; n = n->next) {
        if (n->kind() == CT_FEED_Z || n->kind() == CT_RAPID_Z) z = n->d.value;
        if (n->kind() == CT_CIRCLE_CCW) out.emplace(std::lround(z * 1e6), n->d.circle.radius);
    }
    return out;
}

}  // namespace

// The table of the quarter circle (D 5, tool radius 1, stepover 0.5): an
// extra first level 0.97 r in at 0.7 e0, then the samples on the profile
// offset by r and lowered by r, one stepover apart along it, the final
// entry at the lowest point; depths never rise.
TEST_F(Spoon, QuarterCircleTableFollowsTheOffsetProfile) {
    std::vector<SpanEntry> t;
    const int last = build_span_depth_table(quarter(&profiles_), 5, 0.5, 1, 0, &t);
    ASSERT_EQ(last, static_cast<int>(t.size()) - 1);
    EXPECT_EQ(span_first_levels, 2);
    // Offset arc: radius 4 about (5, 0), from (1, 0) to (5, -4), 2 pi long.
    const int samples = static_cast<int>(std::floor(2 * GEOM_PI / 0.5));
    ASSERT_EQ(last, 2 + samples);
    EXPECT_NEAR(t[0].offset, 0.97, 1e-12);
    EXPECT_NEAR(t[0].depth, -0.7, 1e-12);
    EXPECT_NEAR(t[1].offset, 0.03, 1e-12);
    EXPECT_NEAR(t[1].depth, -1, 1e-12);
    double x = 0;
    double prev_angle = GEOM_PI;
    for (int i = 0; i < last; ++i) {
        x += t[static_cast<size_t>(i)].offset;
        if (i > 0) { EXPECT_LE(t[static_cast<size_t>(i)].depth, t[static_cast<size_t>(i - 1)].depth + 1e-12) << i; }
        if (i < 1) continue;
        const double z = t[static_cast<size_t>(i)].depth + 1;
        EXPECT_NEAR(std::hypot(x - 5, z), 4, 1e-6) << i;
        const double a = std::atan2(z, x - 5);
        const double angle = a < 0 ? a + 2 * GEOM_PI : a;
        if (i > 1) { EXPECT_NEAR((angle - prev_angle) * 4, 0.5, 1e-9) << i; }
        prev_angle = angle;
    }
    EXPECT_NEAR(t.back().offset, 0.5, 1e-12);
    EXPECT_NEAR(t.back().depth, -5, 1e-12);
}

// A disc of radius 20: every level a full circle, its radius the one
// outside it less the level's increment, its depth the table's; the reduced
// feed covers the first two levels and comes back; 100 % adds no feed
// record.
TEST_F(Spoon, DiscLevelsStepInByTheTable) {
    const struct {
        int slow_on, pct;
        int slowed;  // feed records at the reduced value
    } cases[] = {{0, 50, 0}, {1, 50, 1}, {1, 100, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pct);
        free_cut_list(&cut_list);
        reset_cut_state();
        ehead_free(&draw_list);
        new_circle_xy(&draw_list, 0, 0, 20);
        select_closed();
        span_first_slow_on = c.slow_on;
        span_first_slow_pct = c.pct;
        std::vector<SpanEntry> t;
        build_span_depth_table(quarter(&profiles_), 5, 0.5, 1, 0, &t);
        ASSERT_EQ(run_span_pocket(profiles_.last, nullptr), 0);
        for (const auto& b : tpcheck::general(cut_list, {z_rapid, z_cut_depth, prog_origin, true}))
            if (b.find("plunge not to the pass depth") == std::string::npos) ADD_FAILURE() << b;
        // Circles in cutting order with their depths.
        std::vector<std::pair<double, double>> cut;  // radius, depth
        double z = 0;
        int slowed = 0, normal_after = 0;
        size_t slowed_at = 0, normal_at = 0;
        for (const CUTNODE* n = cut_list.first; n; n = n->next) {
            if (n->kind() == CT_FEED_Z || n->kind() == CT_RAPID_Z) z = n->d.value;
            if (n->kind() == CT_CIRCLE_CCW) cut.emplace_back(n->d.circle.radius, z);
            if (n->kind() == CT_FEED && n->d.value == 50) {
                ++slowed;
                slowed_at = cut.size();
            }
            if (n->kind() == CT_FEED && n->d.value == 100 && slowed) {
                ++normal_after;
                normal_at = cut.size();
            }
        }
        EXPECT_EQ(slowed, c.slowed);
        if (c.slowed) {
            EXPECT_EQ(normal_after, 1);
            EXPECT_EQ(slowed_at, 0u);
            EXPECT_EQ(normal_at, 2u);  // two levels at the reduced feed
        }
        ASSERT_GT(cut.size(), t.size());
        double r = 20;
        for (size_t i = 0; i < cut.size(); ++i) {
            const SpanEntry& e = t[std::min(i, t.size() - 1)];
            r -= e.offset;
            EXPECT_NEAR(cut[i].first, r, 1e-6) << i;
            EXPECT_NEAR(cut[i].second, e.depth, 1e-12) << i;
            if (i > 0) { EXPECT_LE(cut[i].second, cut[i - 1].second + 1e-12) << i; }
        }
        EXPECT_LT(r, t.back().offset + 1e-6);  // used up
    }
}

// A plate: the cut of each level lies at the summed increments from the
// outline, all round (the level is the one outside it offset by its
// increment), by the offset engine and by the corner-lift form; the
// corner-lift form lifts none of the plate's corners.
TEST_F(Spoon, PlateLevelsAreTheOffsetsOfTheLevelOutside) {
    for (const int mv3d : {0, 1}) {
        SCOPED_TRACE(mv3d);
        ehead_free(&draw_list);
        free_cut_list(&cut_list);
        reset_cut_state();
        vc_last = VcReport{};
        rect(&draw_list, 0, 0, 40, 30);
        select_closed();
        std::vector<SpanEntry> t;
        build_span_depth_table(quarter(&profiles_), 5, 0.5, 1, 0, &t);
        span_use_mv3d = mv3d;
        ASSERT_EQ(run_span_pocket(profiles_.last, nullptr), 0);
        EXPECT_EQ(lift_corners_on, 1);
        if (mv3d) {
            EXPECT_GT(vc_last.paths.size(), 0u);
            EXPECT_TRUE(vc_last.lifted.empty()) << vc_last.lifted.size();
        }
        // Distance from the outline of each depth's level.
        // (The final depth repeats at growing offsets: left out.)
        std::map<long, double> want;
        double sum = 0;
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            sum += t[i].offset;
            ASSERT_TRUE(want.emplace(std::lround(t[i].depth * 1e6), sum).second) << i;
        }
        ASSERT_LT(sum, 15);
        // The straight links into the next level (a line right before a feed
        // down) are no part of a level.
        std::vector<bool> link;
        for (const CUTNODE* n = cut_list.first; n; n = n->next) {
            const uint32_t k = n->kind();
            if (k == CT_LINE || k == CT_ARC_CW || k == CT_ARC_CCW || k == CT_CIRCLE || k == CT_CIRCLE_CW ||
                k == CT_CIRCLE_CCW || k == CT_BEZIER3 || k == CT_BEZIER4)
                link.push_back(k == CT_LINE && n->next && n->next->kind() == CT_FEED_Z);
        }
        const oracle::Distance dist(oracle::boundary_of(draw_list));
        std::map<long, int> seen;
        const auto pieces = tpcheck::cut_pieces(cut_list, prog_origin);
        ASSERT_EQ(pieces.size(), link.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            const tpcheck::CutPiece& p = pieces[i];
            if (link[i]) continue;
            auto it = want.find(std::lround(p.z * 1e6));
            if (it == want.end()) continue;  // the final depth repeats with growing offsets
            for (DPT q : tpcheck::densify(p, 0.2)) ASSERT_NEAR(dist(q), it->second, 1e-6) << q.x << " " << q.y << " z " << p.z << " piece " << i << " kind " << p.kind << " from " << p.piece.a.x << "," << p.piece.a.y << " to " << p.piece.b.x << "," << p.piece.b.y;
            ++seen[it->first];
        }
        EXPECT_EQ(seen.size(), want.size());
    }
}

// Profiles that give no table: 4030, nothing appended.  A stepover needing
// more than 555 levels: 4028, nothing appended.
TEST_F(Spoon, RefusedProfilesAndTooManyLevelsLeaveThePath) {
    new_circle_xy(&draw_list, 0, 0, 50);
    select_closed();
    add_rapid_z(z_rapid);
    const std::string before = tpcheck::dump(cut_list);
    const struct {
        const char* name;
        double stepover;
        int message;
    } cases[] = {{"right to left", 0.5, 4030}, {"flat", 0.5, 4030}, {"circle", 0.5, 4030},
                 {"stepover too small", 0.001, 4028}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        msg_capture().clear();
        ehead_free(&profiles_);
        const std::string n = c.name;
        ENODE* p = n == "right to left" ? static_cast<ENODE*>(new_line_xy(&profiles_, 5, 5, 0, 0))
                   : n == "flat"        ? static_cast<ENODE*>(new_line_xy(&profiles_, 0, 5, 5, 5 + 1e-7))
                   : n == "circle"      ? static_cast<ENODE*>(new_circle_xy(&profiles_, 0, 0, 5))
                                        : static_cast<ENODE*>(new_line_xy(&profiles_, 0, 5, 5, 0));
        span_stepover = c.stepover;
        EXPECT_EQ(run_span_pocket(p, nullptr), -1);
        EXPECT_EQ(tpcheck::dump(cut_list), before);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(msg_capture().boxes[0].text,
                  c.message == 4030 ? utf8_to_big5("輸入邊界圖形或深度錯誤\",") : utf8_to_big5("刀具進刀量太小,請加大再試 !"));
    }
}

// With the corner-lift form of the offsets the disc gets the same levels;
// every corner-lift setting and the work plane are back afterwards, also
// after a failed run.
TEST_F(Spoon, CornerLiftOffsetsKeepTheSettings) {
    z_work_plane = 1;
    new_circle_xy(&draw_list, 0, 0, 20);
    select_closed();
    quarter(&profiles_);
    ASSERT_EQ(run_span_pocket(profiles_.last, nullptr), 0);
    const auto plain = circles_by_depth();
    for (const double step : {0.5, 0.001}) {
        SCOPED_TRACE(step);
        free_cut_list(&cut_list);
        reset_cut_state();
        span_stepover = step;
        span_use_mv3d = 1;
        lift_max_depth = 7;
        lift_max_radius = 3;
        lift_tip_angle = 60;
        lift_overcut_on = 1;
        lift_clear_mode = 2;
        ehead_free(&lift_path_list);
        new_circle(&lift_path_list, DPT{1, 1}, 1);
        const int r = run_span_pocket(profiles_.last, nullptr);
        EXPECT_EQ(r, step > 0.01 ? 0 : -1);
        EXPECT_EQ(lift_max_depth, 7);
        EXPECT_EQ(lift_max_radius, 3);
        EXPECT_EQ(lift_tip_angle, 60);
        EXPECT_EQ(lift_overcut_on, 1);
        EXPECT_EQ(lift_clear_mode, 2);
        EXPECT_EQ(lift_corners_on, 1);
        EXPECT_EQ(z_work_plane, 1);
        EXPECT_EQ(lift_path_list.no, 1);
        if (r == 0) {
            const auto got = circles_by_depth();
            ASSERT_EQ(got.size(), plain.size());
            auto a = got.begin();
            for (auto b = plain.begin(); b != plain.end(); ++a, ++b) {
                EXPECT_EQ(a->first, b->first);
                EXPECT_NEAR(a->second, b->second, 1e-6);
            }
        }
    }
}

// The command: pick the disc, Enter, click the profile; dialog 340 offers
// a quarter of the tool radius as stepover, a tool row sets an eighth of
// its diameter; Cancel cuts nothing; OK cuts and the command starts over.
TEST_F(Spoon, CommandAsksForTheProfileThenCuts) {
    const CaseProfile profile;
    new_circle_xy(&draw_list, 0, 0, 20);
    new_line_xy(&draw_list, 40, 5, 45, 0);
    span_stepover = 0;
    spoon_dialog_runner = &spoon_dialog_qt;
    static bool accept;
    static int shown;
    shown = 0;
    set_modal_hook([](QDialog& d) {
        ++shown;
        auto e = [&](int id) { return dlg_ctl<QLineEdit>(&d, id); };
        EXPECT_EQ(d.windowTitle(), QString::fromUtf8("湯匙字挖模"));
        EXPECT_EQ(e(1044)->text().toDouble(), 0.25);
        EXPECT_EQ(e(1251)->text().toDouble(), 5.0);
        EXPECT_EQ(e(1236)->text(), "60");
        auto* tools = d.findChild<QTreeWidget*>("1052");
        tools->setCurrentItem(tools->topLevelItem(1));
        EXPECT_EQ(e(1227)->text(), "2");
        EXPECT_EQ(e(1044)->text().toDouble(), 0.5);
        if (!accept) {
            d.reject();
            return int(QDialog::Rejected);
        }
        dlg_ctl<QPushButton>(&d, 1)->click();
        return d.result();
    });
    CmdDriver drv;
    const std::string before = tpcheck::dump(cut_list);
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        accept = ok;
        ASSERT_EQ(drv.start(ID_MVCUT_SPAN), 0);
        drv.click(20, 0);
        drv.enter();
        EXPECT_EQ(cmd_step, 1);
        drv.click(42.5, 2.5);
        EXPECT_EQ(cur_cmd, ID_MVCUT_SPAN);
        EXPECT_EQ(cmd_step, 0);
        for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->flags & (EF_SEL_MASK | EF_PICK | EF_PICK2), 0u);
        if (!ok) { EXPECT_EQ(tpcheck::dump(cut_list), before); }
    }
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(cur_tool, 2);
    EXPECT_GT(span_report.cut, 10);
    EXPECT_FALSE(circles_by_depth().empty());
    drv.esc();
    EXPECT_EQ(cur_cmd, 0);
}

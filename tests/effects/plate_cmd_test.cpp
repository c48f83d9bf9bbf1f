// The inner and outer lines command and the weld command on plates with
// holes read from their drawing files, where the offsets of the rim and of
// the grown holes touch and cross exactly: a disc r 10.25 with a round and
// two square holes in a row offset in by 2.5 (the rim's offset, a circle
// r 7.75, touches the grown round hole and the far square's grown corner
// and crosses that corner on either side); a turned plate whose islands
// stand a tool width and 1e-5 from the wall and each other, offset in by
// half that width; and the circle r 7.75 welded in every mode with the
// three holes grown by the same command; a plate whose round hole
// touches the rim with a square island a hair from the hole's wall, offset
// in and out; and the rim's circle welded with a hole grown through it by
// 1e-5, picked either way round.  What comes out is measured
// exactly against the walls and, as a region, against the raster.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/entity_ops.h"
#include "core/offset_join.h"
#include "core/weld.h"
#include "effects/effect_modes.h"
#include "effects/offset_settings.h"
#include "files/wrdfile.h"
#include "tests/core/plate_oracle.h"
#include "tests/core/weld_oracle.h"
#include "tests/effects/effect_cmd_fixture.h"
#include "tests/support/inout_dialog.h"
#include "view/attrs.h"

namespace {

std::string plate_file(const char* name) {
    const std::string n = name;
    return std::string(MV_FIXTURES_DIR) + (n.find('/') == std::string::npos ? "/plates/" : "/") + n + ".WRD";
}

const char kDiscOfThreeHoles[] = "disc-r10.25-three-holes-in-a-row-tool1";
const char kTurnedPlate[] = "plate-100x48-two-islands-tool-width-plus-1e-5-apart-turned-tool3";
const char kIslandInTouchingHole[] = "offsets/plate-island-in-a-hole-that-touches-the-rim";
const char kRimAndGrownHole[] = "offsets/rim-and-grown-hole-crossing-by-1e-5";

class PlateCmd : public EffectCmd {
protected:
    void SetUp() override {
        EffectCmd::SetUp();
        reset_layers();
        oft_corner_arc = 1;
    }
    void TearDown() override {
        oft_corner_arc = saved_corner_;
        weld_mode = saved_mode_;
        offset_dist = 0;
        EffectCmd::TearDown();
    }

    // The drawing read from its file, nothing selected, no undo step; the
    // view and box round it.
    bool read(const char* name) {
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        if (load_wrd_file(plate_file(name).c_str(), nullptr) != WRD_LOAD_DONE || draw_list.no == 0) return false;
        box_ = EBOX{};
        for (ENODE* e = draw_list.first; e; e = e->next) {
            e->flags &= ~EF_SEL_MASK;
            box_.add(entity_box(e, 16));
        }
        settle();
        const double cx = (box_.min_x + box_.max_x) / 2, cy = (box_.min_y + box_.max_y) / 2;
        const double half = std::max(box_.max_x - box_.min_x, (box_.max_y - box_.min_y) * 4 / 3) * 0.75;
        set_view_window(cx - half, cy - half * 3 / 4, cx + half, cy + half * 3 / 4);
        return true;
    }

    // The inner and outer lines command on every shape, by a window round
    // them, the dialog answered with the distances, weld on, no group,
    // round corners.
    void inout(CmdDriver& d, int out_on, const char* out, int in_on, const char* in) {
        set_modal_hook([=](QDialog& dlg) {
            EXPECT_EQ(dlg.objectName(), "207");
            return answer_inout(dlg, InoutAnswer{out_on != 0, out, in_on != 0, in});
        });
        d.start(ID_EFFECT_INOUT_LINE);
        d.click(box_.min_x - 1, box_.min_y - 1);
        d.click(box_.max_x + 1, box_.max_y + 1);
        d.enter();
        set_modal_hook(nullptr);
    }

    // The drawing as it stands taken as drawn before the next step: no
    // step to undo, every shape stamped with an id of its own and a serial
    // before that step's.
    static void settle() {
        undo_clear_keep_ids();
        for (ENODE* e = draw_list.first; e; e = e->next)
            if (e->id == 0)
                stamp_new(e);
            else
                stamp_serial(e);
        undo_next_serial();
    }

    EBOX box_;
    int saved_corner_ = oft_corner_arc;
    int saved_mode_ = weld_mode;
};

// The shapes of the drawing from the one after `last` on, as a list that
// borrows them.
EHEAD made_after(ENODE* last) {
    EHEAD h{0, nullptr, nullptr};
    for (ENODE* e = last ? last->next : draw_list.first; e; e = e->next) {
        if (!h.first) h.first = e;
        h.last = e;
        ++h.no;
    }
    return h;
}

}  // namespace

// The walls offset in through the command: every point of what it makes
// lies exactly the distance from the walls, the region it bounds is what
// the walls leave that far clear (pixel by pixel, and its area to a few
// pixels), one undo step takes it away.  The turned plate's islands stand
// 1e-5 clear of the wall's offset and each other's: three outlines.
TEST_F(PlateCmd, InnerLinesOfPlatesWithHolesLieTheDistanceFromEveryWall) {
    const struct {
        const char* file;
        const char* typed;
        double dist;
        int outlines;  // 0: not counted
        double tol;    // how far from the distance a point of the offset may lie
    } rows[] = {
        {kDiscOfThreeHoles, "2.5", 2.5, 0, 1e-6},
        // The weld puts a vertex 1e-5 or less from the other outline onto
        // it: where the wall's offset ends on a grown island 1e-5 clear of
        // it, its last piece is moved that far.
        {kTurnedPlate, "1.5", 1.5, 3, 1.05e-5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        ASSERT_TRUE(read(row.file));
        const int drawn = draw_list.no;
        ENODE* const last = draw_list.last;
        const oracle::Boundary wb = oracle::boundary_of(draw_list);
        CmdDriver d;
        inout(d, 0, "0", 1, row.typed);
        EXPECT_TRUE(d.messages().boxes.empty());
        const EHEAD made = made_after(last);
        ASSERT_GT(made.no, 0) << "nothing made";
        if (row.outlines) {
            EXPECT_EQ(made.no, row.outlines);
        }
        const oracle::Boundary ob = oracle::boundary_of(made);
        const oracle::Distance to_wall(wb);
        double worst = 0;
        DPT at{0, 0};
        for (DPT p : oracle::densify(ob, 0.01))
            if (const double off = std::fabs(to_wall(p) - row.dist); off > worst) worst = off, at = p;
        EXPECT_LT(worst, row.tol) << "a point of the offset lies off the distance from the walls, at (" << at.x << ", "
                               << at.y << ")";
        double box[4];
        oracle::bounds(wb, box);
        const oracle::Grid g = oracle::Grid::covering(box[0], box[1], box[2], box[3], 0.5, 2000000);
        const oracle::Region in_plate = oracle::even_odd(wb, g), in_made = oracle::even_odd(ob, g);
        const oracle::Distance to_made(ob);
        int wrong = 0, want_n = 0, made_n = 0;
        DPT first{0, 0};
        for (int j = 0; j < g.h; ++j)
            for (int i = 0; i < g.w; ++i) {
                const DPT c = g.centre(i, j);
                const bool want = in_plate.at(i, j) && to_wall(c, row.dist + 1) >= row.dist;
                want_n += want;
                made_n += in_made.at(i, j);
                if (want == in_made.at(i, j) || to_made(c, 2 * g.cell) <= 1.5 * g.cell) continue;
                if (wrong++ == 0) first = c;
            }
        EXPECT_EQ(wrong, 0) << "pixels the offset region holds that the walls do not leave clear, or the reverse, the "
                               "first at ("
                            << first.x << ", " << first.y << ")";
        EXPECT_GT(want_n, 1000);
        EXPECT_NEAR(made_n * g.cell * g.cell, want_n * g.cell * g.cell, 10 * g.cell * g.cell)
            << "the offset region's area against what the walls leave clear";
        d.esc();
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(draw_list.no, drawn);
        EXPECT_FALSE(can_undo());
        undo_clear();
    }
}

// The circle r 7.75 (the rim's offset by 2.5) welded by the command with
// the three holes grown by 2.5 by the inner and outer lines command: in
// every mode and either order of picking, and by a window and Enter in the
// modes that weld a selection, the new outlines are closed, cross neither
// themselves nor each other, and bound the mode's boolean of the two; the
// first shape stays in the cutting modes; one undo step brings both back.
TEST_F(PlateCmd, CircleWeldsWithTheGrownHolesInEveryMode) {
    struct Row {
        int mode;
        bool grown_first;
        bool window;
    };
    std::vector<Row> rows;
    for (int mode = WELD_OR; mode <= WELD_CUT_CUT2; ++mode)
        for (bool grown_first : {false, true}) rows.push_back({mode, grown_first, false});
    rows.push_back({WELD_OR, false, true});
    rows.push_back({WELD_AND, false, true});
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << weld_mode_name(row.mode)
                                        << (row.window ? ", by a window" : row.grown_first ? ", grown holes first" : ""));
        ASSERT_TRUE(read(kDiscOfThreeHoles));
        // The disc goes; the three holes are grown by the command.
        ENODE* disc = nullptr;
        for (ENODE* e = draw_list.first; e; e = e->next)
            if (e->type == ET_CIRCLE && as_circle(e)->rad > 10) disc = e;
        ASSERT_TRUE(disc);
        ehead_unlink(&draw_list, disc);
        free_enode(disc);
        ENODE* const holes_end = draw_list.last;
        {
            CmdDriver d;
            inout(d, 1, "2.5", 0, "0");
            d.esc();
        }
        const EHEAD grown_list = made_after(holes_end);
        ASSERT_EQ(grown_list.no, 1) << "the three grown holes are one outline";
        ENODE* const grown = grown_list.first;
        while (draw_list.first != grown) {
            ENODE* h = draw_list.first;
            ehead_unlink(&draw_list, h);
            free_enode(h);
        }
        settle();
        ENODE* const circle = add(new_circle_xy(nullptr, 0, 0, 7.75));
        ASSERT_EQ(draw_list.no, 2);
        const int circle_id = circle->id, grown_id = grown->id;
        // Copies to measure against: the shapes welded leave the drawing.
        EHEAD src;
        ehead_init(&src);
        ENODE* const first = copy_enode(&src, row.grown_first ? grown : circle);
        ENODE* const second = copy_enode(&src, row.grown_first ? circle : grown);
        ENODE* const kept_first = row.grown_first ? grown : circle;

        weld_mode = row.mode;
        CmdDriver d;
        d.start(ID_EFFECT_WELD);
        const DPT on_circle{0, 7.75}, on_grown{0, 3.5};
        if (row.window) {
            d.click(-9, -9);
            d.click(9, 9);
            d.enter();
        } else {
            const DPT a = row.grown_first ? on_grown : on_circle, b = row.grown_first ? on_circle : on_grown;
            d.click(a.x, a.y);
            d.click(b.x, b.y);
        }
        EXPECT_TRUE(d.messages().boxes.empty());
        const bool keeps_first = !row.window && row.mode >= WELD_CUT;
        std::vector<ENODE*> now = entities();
        EXPECT_EQ(std::count(now.begin(), now.end(), kept_first), keeps_first ? 1 : 0);
        EXPECT_EQ(std::count(now.begin(), now.end(), row.grown_first ? circle : grown), 0);
        const EHEAD res = made_after(keeps_first ? kept_first : nullptr);
        ASSERT_GT(res.no, 0) << "nothing welded";
        EXPECT_TRUE(weld_sound(first, second, row.mode, res));
        // Every point of the new outlines lies on one of the two, and the
        // region they bound has the area of the mode's boolean, both read
        // on a raster of a million pixels.
        oracle::Boundary ab = oracle::boundary_of(first);
        oracle::append(ab, oracle::boundary_of(second));
        const oracle::Boundary rb = oracle::boundary_of(res);
        const oracle::Distance to_src(ab);
        double off = 0;
        for (DPT p : oracle::densify(rb, 0.01)) off = std::max(off, to_src(p, 1));
        EXPECT_LT(off, 1e-6) << "a point of the weld lies off both outlines";
        double box[4];
        oracle::bounds(ab, box);
        const oracle::Grid g = oracle::Grid::covering(box[0], box[1], box[2], box[3], 0.5, 1000000);
        const oracle::Region ra = oracle::even_odd(oracle::boundary_of(first), g),
                             rs = oracle::even_odd(oracle::boundary_of(second), g), rr = oracle::even_odd(rb, g);
        int want = 0, got = 0;
        for (int j = 0; j < g.h; ++j)
            for (int i = 0; i < g.w; ++i) {
                want += weld_mode_region(row.mode, ra.at(i, j), rs.at(i, j));
                got += rr.at(i, j);
            }
        EXPECT_GT(want, 500);
        EXPECT_NEAR(got * g.cell * g.cell, want * g.cell * g.cell, 10 * g.cell * g.cell) << "the weld's area";
        d.esc();
        EXPECT_EQ(undo_last(d.dc()), 1);
        std::vector<int> ids;
        for (ENODE* e : entities()) ids.push_back(e->id);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<int>{std::min(circle_id, grown_id), std::max(circle_id, grown_id)}));
        EXPECT_FALSE(can_undo());
        undo_clear();
        ehead_free(&src);
    }
}

// A plate whose round hole touches the rim (1e-7 or less apart) holds a
// square island 1e-5 or less from the hole's wall.  Offset inward the
// island's line must stay inside the hole's; grown by more than the hole's
// room the island fills the hole, which must go.
TEST_F(PlateCmd, IslandInAHoleThatTouchesTheRimKeepsItsLinesInAndOut) {
    const struct {
        bool grown;
        const char* typed;
        double dist;
    } rows[] = {
        {false, "0.05", 0.05},
        {false, "0.2112", 0.2112},
        {true, "6.428760566217544", 6.428760566217544},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << (row.grown ? "outer line by " : "inner line by ") << row.typed);
        ASSERT_TRUE(read(kIslandInTouchingHole));
        const int drawn = draw_list.no;
        ENODE* const last = draw_list.last;
        const oracle::Boundary wb = oracle::boundary_of(draw_list);
        CmdDriver d;
        if (row.grown)
            inout(d, 1, row.typed, 0, "0");
        else
            inout(d, 0, "0", 1, row.typed);
        EXPECT_TRUE(d.messages().boxes.empty());
        const EHEAD made = made_after(last);
        ASSERT_GT(made.no, 0) << "nothing made";
        const std::string t = oracle::offset_region_faults(wb, oracle::boundary_of(made), row.dist, row.grown, 1.05e-5);
        EXPECT_TRUE(t.empty()) << t.substr(t.empty() ? 0 : 2);
        d.esc();
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(draw_list.no, drawn);
        undo_clear();
    }
}

// The rim's circle and the program's own offset of a hole grown by its gap
// to the rim and 1e-5 more, so that it crosses the rim by 1e-5, welded by
// the command in every mode, picked either way round: neither order is
// declined; every point of what is made lies on one of the two (within
// the weld's snap) and the region it bounds is the mode's boolean, and
// where nothing is made the boolean is no more than the sliver the two
// cross by.
TEST_F(PlateCmd, RimAndAHoleGrownThroughItBy1e5WeldAlikeInEitherOrder) {
    for (int mode = WELD_OR; mode <= WELD_CUT_CUT2; ++mode)
        for (bool rim_first : {true, false}) {
            SCOPED_TRACE(testing::Message() << "mode " << weld_mode_name(mode) << (rim_first ? ", rim first" : ", grown hole first"));
            ASSERT_TRUE(read(kRimAndGrownHole));
            ASSERT_EQ(draw_list.no, 2);
            ENODE* const rim = draw_list.first->type == ET_CIRCLE ? draw_list.first : draw_list.last;
            ENODE* const hole = rim == draw_list.first ? draw_list.last : draw_list.first;
            ASSERT_EQ(rim->type, ET_CIRCLE);
            EHEAD src;
            ehead_init(&src);
            ENODE* const first = copy_enode(&src, rim_first ? rim : hole);
            ENODE* const second = copy_enode(&src, rim_first ? hole : rim);
            // Pick each at its point farthest from the other.
            const oracle::Boundary fb = oracle::boundary_of(first), sb = oracle::boundary_of(second);
            auto farthest = [](const oracle::Boundary& on, const oracle::Boundary& from) {
                const oracle::Distance to(from);
                DPT best{0, 0};
                double bd = -1;
                for (DPT p : oracle::densify(on, 0.05))
                    if (const double dd = to(p); dd > bd) bd = dd, best = p;
                return best;
            };
            const DPT pa = farthest(fb, sb), pb = farthest(sb, fb);
            weld_mode = mode;
            CmdDriver d;
            d.start(ID_EFFECT_WELD);
            d.click(pa.x, pa.y);
            d.click(pb.x, pb.y);
            EXPECT_TRUE(d.messages().boxes.empty()) << "the weld was declined";
            oracle::Boundary ab = fb;
            oracle::append(ab, sb);
            const oracle::Distance to_src(ab);
            double box[4];
            oracle::bounds(ab, box);
            const oracle::Grid g = oracle::Grid::covering(box[0], box[1], box[2], box[3], 0.5, 1000000);
            const oracle::Region ra = oracle::even_odd(fb, g), rs = oracle::even_odd(sb, g);
            // Where nothing was made (both shapes stand, no step to undo),
            // the mode's region must be no more than the sliver the two
            // cross by: no pixel of it away from their outlines.
            const std::vector<ENODE*> now = entities();
            if (now.size() == 2 && std::count(now.begin(), now.end(), rim) == 1 && std::count(now.begin(), now.end(), hole) == 1) {
                EXPECT_FALSE(can_undo());
                int want = 0;
                for (int j = 0; j < g.h; ++j)
                    for (int i = 0; i < g.w; ++i)
                        if (weld_mode_region(mode, ra.at(i, j), rs.at(i, j)) && to_src(g.centre(i, j), 2 * g.cell) > 1.5 * g.cell)
                            ++want;
                EXPECT_EQ(want, 0) << "nothing welded where the mode's region is more than a sliver";
                d.esc();
                undo_clear();
                ehead_free(&src);
                continue;
            }
            const bool keeps_first = mode >= WELD_CUT;
            const EHEAD res = made_after(keeps_first ? draw_list.first : nullptr);
            EXPECT_EQ(draw_list.no, res.no + (keeps_first ? 1 : 0));
            ASSERT_GT(res.no, 0) << "nothing welded";
            EXPECT_TRUE(weld_sound(first, second, mode, res));
            const oracle::Boundary rb = oracle::boundary_of(res);
            double off = 0;
            for (DPT p : oracle::densify(rb, 0.01)) off = std::max(off, to_src(p, 1));
            EXPECT_LT(off, 1.05e-5) << "a point of the weld lies off both outlines";
            const oracle::Region rr = oracle::even_odd(rb, g);
            int wrong = 0;
            for (int j = 0; j < g.h; ++j)
                for (int i = 0; i < g.w; ++i) {
                    if (weld_mode_region(mode, ra.at(i, j), rs.at(i, j)) == rr.at(i, j)) continue;
                    if (to_src(g.centre(i, j), 2 * g.cell) <= 1.5 * g.cell) continue;
                    ++wrong;
                }
            EXPECT_EQ(wrong, 0) << "pixels of the weld's region off the mode's boolean";
            d.esc();
            undo_clear();
            ehead_free(&src);
        }
}

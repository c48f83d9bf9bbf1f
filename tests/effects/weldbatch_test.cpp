// The batch weld: unions of many shapes against the raster union, curves
// kept where uncut, shapes apart left alone.
#include "effects/weldbatch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/weld.h"
#include "platform/files.h"
#include "tests/effects/effects_support.h"

namespace {

using fx::List;

// Welds lists of shapes and compares the outlines that come out with the shapes that went in. A
// test fills a List, selects its shapes, calls weld_selected_outlines with a separate output list,
// then reads the return value, the new outlines and the selection flags left on the input. Those
// flags are a result too: a shape that took part stays selected and one that met no other loses
// the flag, so the selection is set up again before every weld. Areas are compared by counting
// pixels, with each input shape filled apart from the others and the welded outlines filled
// together by the even-odd rule.
bool selected(const ENODE* e) { return (e->flags & EF_SEL_MASK) != 0; }

// Pixels inside any of the shapes.
int union_count(const std::vector<const ENODE*>& shapes, const oracle::Grid& g) {
    // One byte per pixel; the cast comes before the product so that a large grid is not multiplied
    // in int.
    std::vector<uint8_t> mask(static_cast<size_t>(g.w) * g.h, 0);
    for (const ENODE* e : shapes) {
        oracle::Boundary b = oracle::boundary_of(e);
        double box[4];
        oracle::bounds(b, box);
        // Only the window round the shape is filled, widened by one cell on each side because the
        // cast drops the fraction, then held to the grid. With x0 = -11, cell = 0.5 and a box from
        // -10 to 10, i0 is 2 - 1 = 1, i1 is 42 + 1 = 43 and the window is 43 cells wide.
        int i0 = std::max(0, static_cast<int>((box[0] - g.x0) / g.cell) - 1);
        int j0 = std::max(0, static_cast<int>((box[1] - g.y0) / g.cell) - 1);
        int i1 = std::min(g.w - 1, static_cast<int>((box[2] - g.x0) / g.cell) + 1);
        int j1 = std::min(g.h - 1, static_cast<int>((box[3] - g.y0) / g.cell) + 1);
        // The window starts a whole number of cells from the grid's origin, so its pixel (i, j) is
        // the grid's pixel (i + i0, j + j0).
        oracle::Grid sub{g.x0 + i0 * g.cell, g.y0 + j0 * g.cell, g.cell, i1 - i0 + 1, j1 - j0 + 1};
        oracle::Region r = oracle::even_odd(b, sub);
        // Pixels are set to 1, not added up, so one covered by several shapes counts once.
        for (int j = 0; j < sub.h; ++j)
            for (int i = 0; i < sub.w; ++i)
                if (r.at(i, j)) mask[static_cast<size_t>(j + j0) * g.w + (i + i0)] = 1;
    }
    int n = 0;
    for (uint8_t v : mask) n += v;
    return n;
}

// The n corners go round at equal angles, each at 0.6 to 1.0 of r from the centre. As the angle
// only grows, the outline cannot cross itself for n of 3 or more, and its even-odd fill is its
// whole inside.
PNODE* random_polygon(std::mt19937& rng, double cx, double cy, double r, int n) {
    std::uniform_real_distribution<double> wob(0.6, 1.0);
    std::vector<DPT> pts;
    for (int k = 0; k < n; ++k) {
        double a = 2 * fx::kPi * k / n;
        double rr = r * wob(rng);
        pts.push_back(DPT{cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    return fx::polygon(pts);
}

TEST(WeldSelected, ThreeOverlappingCirclesAndOneApart) {
    List shapes;
    // The first three centres are 12 and about 10.8 apart, less than the 20 at which circles of
    // radius 10 part. The fourth begins at x = 50, well past the group's end at 22.
    ENODE* c[4] = {shapes.add(new_circle_xy(nullptr, 0, 0, 10)), shapes.add(new_circle_xy(nullptr, 12, 0, 10)),
                   shapes.add(new_circle_xy(nullptr, 6, 9, 10)), shapes.add(new_circle_xy(nullptr, 60, 0, 10))};
    fx::select_all(&shapes);
    // Nothing is written anywhere meanwhile: the working and the temporary
    // folder stay empty.
    char tmpl[] = "/tmp/mv_weldbatch_XXXXXX";
    // mkdtemp writes the folder's name over the X's, so the template has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // Copied into a string because setenv may invalidate the pointer getenv gave. An empty string
    // stands for "not set" when the variable is put back.
    const std::string old_tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", dir.c_str(), 1);
    const std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const std::string old_program = program_folder(), old_work = working_folder();
    set_folders(dir, dir);
    List out;
    int r = weld_selected_outlines(&out, &shapes, WELD_OR, nullptr);
    // Folders and environment are restored before the first check on the result: a failing ASSERT
    // leaves the test at once, and later tests would then run in a removed folder.
    set_folders(old_program, old_work);
    std::filesystem::current_path(old_cwd);
    if (old_tmp.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", old_tmp.c_str(), 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);

    EXPECT_EQ(r, 1);
    ASSERT_EQ(out.no(), 1);
    EXPECT_TRUE(fx::outlines_sound(out.h));
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(selected(c[k])) << k;
    EXPECT_FALSE(selected(c[3]));
    EXPECT_EQ(as_circle(c[3])->rad, 10);
    EXPECT_EQ(shapes.no(), 4);
    // The grid covers the fourth circle too, but it is in neither count, as it is not part of the
    // welded outline.
    oracle::Grid g = fx::grid_over(oracle::boundary_of(shapes.h), 1, 0.02);
    EXPECT_TRUE(fx::counts_agree(oracle::even_odd(oracle::boundary_of(out.h), g).count(),
                                 union_count({c[0], c[1], c[2]}, g), 0.005, 20));
}

TEST(WeldSelected, UncutCurveComesBackAsItWasCutOneAsArcs) {
    // A shape whose left side is a cubic, welded on its right with a square.
    List shapes;
    PNODE* p = new_pline_xy(nullptr, 0, 0, 0, 0);
    CREAT_SET_PLINE_XY(p, 10, 0);
    CREAT_SET_PLINE_XY(p, 10, 10);
    CREAT_SET_PLINE_XY(p, 0, 10);
    // The cubic runs from (0, 10) back to the start and bulges left, reaching x = -4.5 at y = 5.
    // The first square spans x 8 to 16 and so meets only the straight right side.
    CREAT_SET_PBEZ4_XY(p, 0, 0, -6, 7, -6, 3);
    p->flags |= EF_CLOSED;
    measure_entity(p);
    shapes.add(p);
    shapes.add(new_rect_xy(nullptr, 8, 2, 16, 8));
    fx::select_all(&shapes);
    List out;
    ASSERT_EQ(weld_selected_outlines(&out, &shapes, WELD_OR, nullptr), 1);
    ASSERT_EQ(out.no(), 1);
    int curves = 0;
    // The walk ends at the list's last node and does not rely on that node's next being null.
    for (const ENODE* s = as_pline(out.h.first)->segs.first; s; s = s == as_pline(out.h.first)->segs.last ? nullptr : s->next) {
        if (s->type != ET_BEZIER4) continue;
        ++curves;
        const SNODE* b = as_seg(s);
        // Exact equality holds only if the curve was neither split nor refitted; the order of the
        // two control points also shows that its direction was kept.
        EXPECT_EQ(b->cp.x, -6);
        EXPECT_EQ(b->cp.y, 7);
        EXPECT_EQ(b->cp2.x, -6);
        EXPECT_EQ(b->cp2.y, 3);
    }
    EXPECT_EQ(curves, 1);
    // The square moved onto the curve cuts it: arcs come back there.
    List shapes2;
    // p still belongs to the first list, so the second one gets a copy. Its square spans x -8 to
    // -2 and y 4 to 6, which takes in the curve's leftmost point (-4.5, 5).
    PNODE* q = copy_pline(p);
    shapes2.add(q);
    shapes2.add(new_rect_xy(nullptr, -8, 4, -2, 6));
    fx::select_all(&shapes2);
    List out2;
    ASSERT_EQ(weld_selected_outlines(&out2, &shapes2, WELD_OR, nullptr), 1);
    ASSERT_EQ(out2.no(), 1);
    int arcs = 0;
    for (const ENODE* s = as_pline(out2.h.first)->segs.first; s; s = s == as_pline(out2.h.first)->segs.last ? nullptr : s->next) {
        EXPECT_NE(s->type, ET_BEZIER4);
        if (s->type == ET_ARC_CW || s->type == ET_ARC_CCW) ++arcs;
    }
    EXPECT_GT(arcs, 0);
}

TEST(WeldSelected, LettersWithHolesKeepTheirHoles) {
    List shapes;
    fx::letter_d(&shapes, 0, 0);
    fx::letter_o(&shapes, 7, 0);
    fx::select_all(&shapes);
    List out;
    ASSERT_EQ(weld_selected_outlines(&out, &shapes, WELD_OR, nullptr), 1);
    EXPECT_EQ(out.no(), 3);  // one outline, two holes
    EXPECT_TRUE(fx::outlines_sound(out.h));
    oracle::Grid g = fx::grid_over(oracle::boundary_of(shapes.h), 0.5, 0.01);
    // The union of the two letters read even-odd.
    List d, o;
    // The letters are built again in lists of their own because even-odd over both at once would
    // read their overlap as empty.
    fx::letter_d(&d, 0, 0);
    fx::letter_o(&o, 7, 0);
    oracle::Region rd = oracle::even_odd(oracle::boundary_of(d.h), g), ro = oracle::even_odd(oracle::boundary_of(o.h), g);
    int want = 0;
    // Both regions use the same grid, so index k is the same pixel in each.
    for (size_t k = 0; k < rd.in.size(); ++k) want += rd.in[k] || ro.in[k];
    EXPECT_TRUE(fx::counts_agree(oracle::even_odd(oracle::boundary_of(out.h), g).count(), want, 0.005, 20));
}

TEST(WeldSelected, IntersectionModeAndTooFewShapes) {
    List shapes;
    ENODE* a = shapes.add(new_rect_xy(nullptr, 0, 0, 10, 10));
    ENODE* b = shapes.add(new_rect_xy(nullptr, 5, 5, 15, 15));
    ENODE* apart = shapes.add(new_rect_xy(nullptr, 50, 50, 60, 60));
    fx::select_all(&shapes);
    List out;
    // The far square does not empty the intersection: it meets nothing, is set aside and loses its
    // selection, and the other two give the square from 5 to 10.
    ASSERT_EQ(weld_selected_outlines(&out, &shapes, WELD_AND, nullptr), 1);
    ASSERT_EQ(out.no(), 1);
    const float* box = as_pline(out.h.first)->box;
    EXPECT_FLOAT_EQ(box[0], 5);
    EXPECT_FLOAT_EQ(box[1], 5);
    EXPECT_FLOAT_EQ(box[2], 10);
    EXPECT_FLOAT_EQ(box[3], 10);
    EXPECT_TRUE(selected(a));
    EXPECT_TRUE(selected(b));
    EXPECT_FALSE(selected(apart));
    // One shape selected, or a mode other than 1 or 2: nothing.
    fx::select_all(&shapes);
    b->flags &= ~EF_SEL_MASK;
    apart->flags &= ~EF_SEL_MASK;
    List none;
    // With a alone selected the call returns 0 and leaves a's selection as it was.
    EXPECT_EQ(weld_selected_outlines(&none, &shapes, WELD_OR, nullptr), 0);
    EXPECT_TRUE(selected(a));
    // All three are selected again so that the next refusal comes from the mode, not from too few
    // shapes.
    fx::select_all(&shapes);
    EXPECT_EQ(weld_selected_outlines(&none, &shapes, WELD_XOR, nullptr), 0);
    EXPECT_EQ(none.no(), 0);
}

// Shapes that meet in awkward ways: the same shape twice, shared edges and
// corners, a shape inside another, a flat outline.
TEST(WeldSelected, AwkwardMeetings) {
    struct Case {
        const char* name;
        std::function<void(EHEAD*)> shapes;
        // A negative number here or in left means that the count is not checked.
        int outlines;  // results
        int left;      // shapes left unselected
    };
    const std::vector<Case> cases = {
        {"the same circle twice",
         [](EHEAD* l) {
             ehead_append(l, new_circle_xy(nullptr, 0, 0, 5));
             ehead_append(l, new_circle_xy(nullptr, 0, 0, 5));
         },
         1, 0},
        {"squares sharing an edge",
         [](EHEAD* l) {
             // The common edge lies on x = 10 from y = 2 to 8, enough to make one outline.
             ehead_append(l, new_rect_xy(nullptr, 0, 0, 10, 10));
             ehead_append(l, new_rect_xy(nullptr, 10, 2, 20, 8));
         },
         1, 0},
        {"squares sharing a corner",
         [](EHEAD* l) {
             // Touching in the single point (10, 10) does not join the squares: no outline comes
             // out and both lose their selection.
             ehead_append(l, new_rect_xy(nullptr, 0, 0, 10, 10));
             ehead_append(l, new_rect_xy(nullptr, 10, 10, 20, 20));
         },
         0, 2},
        {"a circle inside a circle is its hole",
         [](EHEAD* l) {
             ehead_append(l, new_circle_xy(nullptr, 0, 0, 10));
             ehead_append(l, new_circle_xy(nullptr, 1, 0, 3));
         },
         0, 2},
        {"a flat outline across a square",
         [](EHEAD* l) {
             ehead_append(l, new_rect_xy(nullptr, 0, 0, 10, 10));
             // Two corners enclose no area, so this case asks only for the return value 1 and
             // sound outlines.
             ehead_append(l, fx::polygon({{-5, 5}, {15, 5}}));
         },
         -1, -1},
    };
    for (const Case& c : cases) {
        List shapes;
        c.shapes(&shapes);
        fx::select_all(&shapes);
        List out;
        // The return value is 1 even where nothing was united, so the cases are told apart by the
        // output count and the selection.
        EXPECT_EQ(weld_selected_outlines(&out, &shapes, WELD_OR, nullptr), 1) << c.name;
        EXPECT_TRUE(fx::outlines_sound(out.h)) << c.name;
        int left = 0;
        for (const ENODE* e = shapes.h.first; e; e = e == shapes.h.last ? nullptr : e->next) left += !selected(e);
        if (c.outlines >= 0) { EXPECT_EQ(out.no(), c.outlines) << c.name; }
        if (c.left >= 0) { EXPECT_EQ(left, c.left) << c.name; }
    }
}

// A brick wall whose bricks meet only nearly: every corner a hair (1e-9 to
// 3e-6) off where it should be, so that corners lie just off the middle of
// the bricks above and below and just off their neighbours' corners.  The
// union is the one outline round the wall, enclosing every brick.
TEST(WeldSelected, BrickWallOfNearlyTouchingBricksIsOneOutline) {
    std::mt19937 rng(870612u);
    std::uniform_real_distribution<double> expo(-9.0, std::log10(3e-6)), coin(0, 1);
    // The exponent is drawn evenly, not the length, so tiny offsets come up as often as larger
    // ones; the second draw picks the sign.
    auto hair = [&] { return std::pow(10.0, expo(rng)) * (coin(rng) < 0.5 ? -1 : 1); };
    List shapes;
    double bricks = 0;
    for (int row = 0; row < 6; ++row)
        for (int col = 0; col < 5; ++col) {
            // Odd rows shift by half a brick: row 1 starts at x = 2, the middle of the brick from
            // 0 to 4 below it.
            double x = col * 4.0 + (row % 2) * 2.0, y = row * 2.0;
            // Each corner draws its own offsets, so neighbouring bricks share no exact corner or
            // edge.
            std::vector<DPT> pts{{x + hair(), y + hair()}, {x + 4 + hair(), y + hair()},
                                 {x + 4 + hair(), y + 2 + hair()}, {x + hair(), y + 2 + hair()}};
            shapes.add(fx::polygon(pts));
            bricks += 8.0;
        }
    fx::select_all(&shapes);
    List out;
    ASSERT_EQ(weld_selected_outlines(&out, &shapes, WELD_OR, nullptr), 1);
    EXPECT_TRUE(fx::outlines_sound(out.h));
    // A gap left open between bricks would show here as a further outline.
    ASSERT_EQ(out.no(), 1);
    // Thirty bricks of 4 by 2 make 240; the sign is dropped because it depends on which way the
    // outline runs.
    EXPECT_NEAR(std::fabs(oracle::signed_area(oracle::boundary_of(out.h))), bricks, 1e-3);
    for (const ENODE* e = shapes.h.first; e; e = e == shapes.h.last ? nullptr : e->next) EXPECT_TRUE(selected(e));
}

// The union of many random polygons is the union: no two outlines cross,
// holes are holes, the area is the raster union's.
void random_union(int count, double field, unsigned seed, double cell) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0, field), rad(1.0, 2.5);
    List shapes;
    std::vector<const ENODE*> all;
    for (int k = 0; k < count; ++k) all.push_back(shapes.add(random_polygon(rng, pos(rng), pos(rng), rad(rng), 64)));
    fx::select_all(&shapes);
    List out;
    ASSERT_EQ(weld_selected_outlines(&out, &shapes, WELD_OR, nullptr), 1);
    EXPECT_TRUE(fx::outlines_sound(out.h)) << count;
    // Shapes that met no other stay, unselected; the rest are selected.
    List kept;
    // The shapes left out are copied because the originals stay linked in their own list. The
    // output holds only welded outlines, so these are added before the pixels are counted.
    for (const ENODE* e = shapes.h.first; e; e = e == shapes.h.last ? nullptr : e->next)
        if (!selected(e)) kept.add(copy_enode(nullptr, e));
    oracle::Boundary res = oracle::boundary_of(out.h);
    oracle::append(res, oracle::boundary_of(kept.h));
    oracle::Grid g = fx::grid_over(oracle::boundary_of(shapes.h), 0.5, cell);
    EXPECT_TRUE(fx::counts_agree(oracle::even_odd(res, g).count(), union_count(all, g), 0.005, 20)) << count;
}

TEST(WeldSelected, TwoHundredRandomPolygonsUnite) { random_union(200, 30, 7, 0.02); }

// The coarser cell keeps the grid manageable: 90 / 0.04 is 2250 cells a side before the margin,
// where 0.02 would need 4500.
TEST(WeldSelected, TwoThousandRandomPolygonsUnite) { random_union(2000, 90, 11, 0.04); }

}  // namespace

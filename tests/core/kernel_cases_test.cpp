// Regression cases of the geometry kernels, one table: offsets that ran too
// close to their outline or kept what should vanish, welds that came back
// open or crossing themselves, and an island nested in a shape it crosses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/island.h"
#include "core/offset.h"
#include "core/offset_join.h"
#include "core/weld.h"
#include "tests/core/offset_oracle.h"
#include "tests/core/shapes_for_tests.h"
#include "tests/core/weld_oracle.h"
#include "tests/support/geom_oracle.h"

namespace {

using shapes::Vtx;
using Check = std::function<::testing::AssertionResult()>;

// An offset checked against the oracle, and the area it bounds when given.
Check offset_case(std::vector<Vtx> shape, int arcs, int side, double d, double area = -1) {
    // Captures by value because the check runs later, from the table loop, when the vectors passed
    // to the factory are already gone.
    return [=]() -> ::testing::AssertionResult {
        // A global rather than an argument of offset_pline, and it keeps its value after the
        // check, so each offset case sets it before doing anything else.
        oft_corner_arc = arcs;
        // One oracle, built from the shape as given, serves every start below: moving the start
        // vertex does not change the outline.
        OffsetOracle oracle(shape, side, d, arcs, 120000);
        // Offsets the outline once per start vertex, six times for the six points of O1, so a
        // result that depends on where the list begins shows up with its k.
        for (size_t k = 0; k < shape.size(); ++k) {
            PNODE* p = shapes::bulged(shapes::rotated(shape, k));
            EHEAD out;
            ehead_init(&out);
            offset_pline(&out, p, side, d);
            ::testing::AssertionResult r = oracle.check(out);
            // The sign only tells the winding, so it is dropped. The area has to be taken before
            // out is freed.
            double got = std::fabs(oracle::signed_area(oracle::boundary_of(out)));
            // Both lists are released ahead of the returns below, so a failing start leaks
            // nothing.
            ehead_free(&out);
            free_enode(p);
            if (!r) return r << " (start " << k << ")";
            // A negative area, the default, skips this test, as in O4. Zero is a real expectation:
            // O5 wants nothing left, and anything bounding more than 0.01 fails.
            if (area >= 0 && std::fabs(got - area) > 0.01)
                return ::testing::AssertionFailure() << "area " << got << " instead of " << area << " (start " << k << ")";
        }
        return ::testing::AssertionSuccess();
    };
}

// I1: a small square crossing a circle, both inside a large square, is an
// island of the large square and never the circle's child.
::testing::AssertionResult island_i1() {
    EHEAD list;
    ehead_init(&list);
    PNODE* big = new_rect_xy(&list, 0, 0, 100, 100);
    PNODE* small = new_rect_xy(&list, 50, 50, 52, 52);
    // The small square's corner (50, 50) is the circle's centre, while (52, 52) lies about 2.83
    // away, beyond the radius 2.5, so the two outlines do cross.
    ENODE* circle = new_circle_xy(&list, 50, 50, 2.5);
    for (ENODE* e = list.first; e; e = e->next) e->flags |= EF_SELECTED;
    CHEAD tree;
    build_island_tree(&list, &tree, 0, 0);
    ::testing::AssertionResult r = ::testing::AssertionSuccess();
    // The count is tested first, so tree.first is followed only when a contour exists.
    if (tree.no != 1 || tree.first->source != big) {
        r = ::testing::AssertionFailure() << tree.no << " top-level contours";
    } else {
        for (CONTOUR* c = tree.first->children.first; c; c = c->next) {
            if (c->source == circle && c->children.no != 0) r = ::testing::AssertionFailure() << "the circle holds a child";
            if (c->source != small && c->source != circle) r = ::testing::AssertionFailure() << "a stranger below the square";
        }
        // The loop judges only the children it finds; the count catches an island that is missing.
        if (tree.first->children.no != 2) r = ::testing::AssertionFailure() << tree.first->children.no << " islands";
    }
    // The tree goes first, while the entities its contours point to through source still exist.
    free_contour_tree(&tree);
    ehead_free(&list);
    return r;
}

// A weld in all nine modes against the oracle.
Check weld_case(std::vector<Vtx> a, std::vector<Vtx> b) {
    return [=]() -> ::testing::AssertionResult {
        // Both operands are built once and shared by all modes, serving as weld input and as the
        // oracle's reference, so they are freed only after the loop.
        PNODE* pa = shapes::bulged(a);
        PNODE* pb = shapes::bulged(b);
        ::testing::AssertionResult r = ::testing::AssertionSuccess();
        // Stops at the first failing mode, which keeps its message from being overwritten by a
        // later one.
        for (int mode = WELD_OR; mode <= WELD_CUT_CUT2 && r; ++mode) {
            EHEAD res{};
            if (weld_two_outlines(&res, pa, pb, mode) != 1)
                r = ::testing::AssertionFailure() << "mode " << mode << " did not weld";
            else if (!(r = weld_sound(pa, pb, mode, res)))
                r << " (mode " << mode << ")";
            // Reached on failure too, so whatever a mode put into res is released before the next
            // one starts with a fresh head.
            ehead_free(&res);
        }
        free_enode(pa);
        free_enode(pb);
        return r;
    };
}

// Check accepts the lambdas of the two factories as well as the plain function island_i1.
struct Row {
    const char* name;
    Check check;
};

TEST(KernelCases, RegressionTable) {
    // Filling the table only stores the checks; no geometry is computed until the loop calls them.
    // O5's triangle has the inradius (40 + 20 - 44.72) / 2, about 7.64, well under its distance of
    // 15.
    const Row rows[] = {
        {"O1 clockwise outline outward, sharp corners: no spike",
         offset_case({{0, 0}, {15, 1}, {24, -8}, {26, -6}, {67, -9}, {49, -18}}, 0, OFT_LEFT, 7, 1548.93)},
        {"O2 counter-clockwise outline inward: no loop wound against it",
         offset_case({{0, 0}, {53, 3}, {52, 9}, {42, 8}, {29, 31}}, 0, OFT_LEFT, 7, 87.59)},
        {"O3 arcs inward with corner arcs: arcs keep their direction",
         offset_case({{0, 0.5}, {0, 0.4}, {56.2, 44.6}, {56.2, 44.7, -0.35}, {55.1, 46.8, 0.13}, {50.1, 52.2}}, 1,
                     OFT_LEFT, 0.3, 310.28)},
        {"O4 notch next to the start, outward with corner arcs: no bridge",
         offset_case({{-0.1, -0.5},
                      {-1.5, 0.5},
                      {-5.6, 13.9},
                      {-6.4, 14.9},
                      {-65.8, 25},
                      {-67.5, 25.1},
                      {-73.7, 18.4},
                      {-73.4, 16.5},
                      {-75.4, 16.3},
                      {-75.2, 14.7},
                      {-77.1, 14.4},
                      {-82.2, -4.4},
                      {-81.2, -5.7}},
                     1, OFT_RIGHT, 3)},
        {"O5 triangle inward past its inradius: nothing", offset_case({{0, 0}, {40, 0}, {0, 20}}, 0, OFT_LEFT, 15, 0)},
        {"W1 collinear overlap, opposite ways: closed outlines",
         weld_case({{120, 38}, {-208, 52}, {94, 112}}, {{107, 75}, {81, 149}, {109, -125}, {149, 31}})},
        {"W2 collinear overlap: the right regions",
         weld_case({{-152, -376}, {-212, -244}, {216, 272}}, {{-417, -185}, {-197, -277}, {-137, -409}, {351, -101}})},
        {"W3 outlines starting at a shared vertex: no loop crosses itself there",
         weld_case({{5, 1}, {0, 3}, {3, -1}}, {{5, 1}, {2, -6}, {1, 4}})},
        {"I1 island crossing a circle nests in the square", island_i1},
    };
    // EXPECT_TRUE records a failure and carries on, so one broken row does not hide the others.
    for (const Row& row : rows) EXPECT_TRUE(row.check()) << row.name;
}

}  // namespace

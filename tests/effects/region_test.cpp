// Region union and difference through the weld of two outlines.
#include "effects/region.h"

#include <gtest/gtest.h>

#include "core/entity.h"

namespace {

TEST(Region, TwoOverlappingCirclesUniteIntoOnePiece) {
    region::Region r;
    region::add_union(r, region::Piece{region::Loop(new_circle_xy(nullptr, 0, 0, 10)), {}});
    region::add_union(r, region::Piece{region::Loop(new_circle_xy(nullptr, 15, 0, 10)), {}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].holes.empty());
}

}  // namespace

// Regions read from island trees of contours (core/island.h).
#pragma once

#include <vector>

#include "core/island.h"
#include "core/region.h"

// One outer contour of a tree with its holes, as pieces of a region (one
// piece, unless holes cross the outline or one another).  Outer contours
// nested in a hole make groups of their own.
struct TreeGroup {
    std::vector<CONTOUR*> contours;  // the outer contour first, then its holes
    region::Region pieces;
    bool plain = true;  // the pieces are the sources as they stand
};

// Every group of the tree, depth first.
std::vector<TreeGroup> groups_of_tree(CHEAD* tree);

// The region of a whole tree: its groups united.  This and
// groups_of_tree weld outlines (holes cut from their outer outline, groups
// united): a weld they could not make is counted in region::unsound_welds
// and the region is then not to be trusted; the caller that hands it out
// reads the count before and after.
region::Region region_of_tree(CHEAD* tree);

// Marks every contour of the tree with the bits.
void mark_tree(CHEAD* tree, uint32_t bits);

// The batch weld of selected closed shapes.
//
// The selected shapes are read as an island tree: each outer shape with
// the holes nested in it is one group.  In mode OR the groups are added one
// by one to a region, each merged with every piece it shares area with
// (outer boundaries welded, holes cut by the other piece, holes of both
// intersected), so that what comes out is the union with its holes.  Boxes
// are compared before any weld, so shapes apart cost nothing.
#include "effects/weldbatch.h"

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

#include "core/island.h"
#include "core/weld.h"
#include "core/region.h"
#include "core/shapes_draw.h"
#include "effects/tree_region.h"

namespace {

// Mode OR: pieces of every group united; welded[g] tells which groups went
// into a result.
void weld_or(std::vector<TreeGroup>& groups, EHEAD* out, std::vector<char>& welded) {
    const int n = static_cast<int>(groups.size());
    std::vector<int> parent(static_cast<size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<region::Tagged> items;
    for (int g = 0; g < n; ++g)
        for (region::Piece& p : groups[static_cast<size_t>(g)].pieces) items.push_back(region::Tagged{std::move(p), g});
    std::vector<region::Tagged> acc = region::unite_all(std::move(items), parent);
    // A group that merged with another, or whose own outlines had to be
    // combined, is welded.
    std::vector<int> members(static_cast<size_t>(n), 0);
    for (int g = 0; g < n; ++g) ++members[static_cast<size_t>(region::tag_root(parent, g))];
    std::vector<char> root_welded(static_cast<size_t>(n), 0);
    for (int g = 0; g < n; ++g) {
        int r = region::tag_root(parent, g);
        if (members[static_cast<size_t>(r)] > 1 || !groups[static_cast<size_t>(g)].plain) root_welded[static_cast<size_t>(r)] = 1;
    }
    for (int g = 0; g < n; ++g) welded[static_cast<size_t>(g)] = root_welded[static_cast<size_t>(region::tag_root(parent, g))];
    region::Region done;
    for (region::Tagged& t : acc)
        if (root_welded[static_cast<size_t>(region::tag_root(parent, t.tag))]) done.push_back(std::move(t.piece));
    region::region_to_list(done, out);
}

// Mode AND: each free group in turn cut down to every later free group it
// shares area with; those are absorbed.
void weld_and(std::vector<TreeGroup>& groups, EHEAD* out, std::vector<char>& welded) {
    const size_t n = groups.size();
    std::vector<int> state(n, 0);  // 0 free, 1 absorbed, 2 welded
    for (size_t i = 0; i + 1 < n; ++i) {
        if (state[i] != 0) continue;
        region::Region acc = std::move(groups[i].pieces);
        for (bool again = true; again;) {
            again = false;
            for (size_t j = i + 1; j < n; ++j) {
                if (state[j] != 0) continue;
                region::Region inter = region::region_and(acc, groups[j].pieces);
                if (inter.empty()) continue;
                acc = std::move(inter);
                state[i] = 2;
                state[j] = 1;
                again = true;
            }
        }
        if (state[i] == 2) region::region_to_list(acc, out);
    }
    for (size_t g = 0; g < n; ++g) welded[g] = state[g] != 0;
}

}  // namespace

int weld_selected_outlines(EHEAD* result, EHEAD* list, int mode, Dc* dc) {
    if (!result || !list || (mode != WELD_OR && mode != WELD_AND)) return 0;
    std::vector<ENODE*> shapes;
    ENODE* e = list->first;
    for (int i = 0; e && i < list->no; ++i, e = e->next)
        if ((e->flags & EF_SEL_MASK) && region::is_region_shape(e)) shapes.push_back(e);
    if (shapes.size() < 2) return 0;
    for (ENODE* s : shapes) effects_erase(s, dc);

    CHEAD tree;
    chead_init(&tree);
    if (build_island_tree(list, &tree, 0, 0) <= 0) {
        free_contour_tree(&tree);
        for (ENODE* s : shapes) effects_draw(s, dc);
        return 0;
    }
    EHEAD made;
    ehead_init(&made);
    weld_scratch_open();
    const int unsound_before = region::unsound_welds();
    std::vector<TreeGroup> groups = groups_of_tree(&tree);
    std::vector<char> welded(groups.size(), 0);
    if (mode == WELD_OR)
        weld_or(groups, &made, welded);
    else
        weld_and(groups, &made, welded);
    weld_scratch_close();
    if (region::unsound_welds() != unsound_before) {
        // Two outlines that cross could not be welded: what was made would
        // lose a piece or hold a hole crossing its outline.  Nothing is
        // handed out and the shapes stay as they are.
        ehead_free(&made);
        free_contour_tree(&tree);
        for (ENODE* s : shapes) effects_draw(s, dc);
        return -1;
    }

    // Welded shapes stay selected for the caller; every other selected
    // entity is unselected and drawn again.
    std::vector<ENODE*> keep;
    for (size_t g = 0; g < groups.size(); ++g)
        if (welded[g])
            for (CONTOUR* c : groups[g].contours)
                if (c->source) keep.push_back(c->source);
    std::sort(keep.begin(), keep.end());
    e = list->first;
    for (int i = 0; e && i < list->no; ++i, e = e->next) {
        if (!(e->flags & EF_SEL_MASK)) continue;
        if (std::binary_search(keep.begin(), keep.end(), e)) {
            e->flags = (e->flags & ~EF_SEL_MASK) | EF_SELECTED;
        } else {
            e->flags &= ~EF_SEL_MASK;
            if (region::is_region_shape(e)) effects_draw(e, dc);
        }
    }
    free_contour_tree(&tree);
    for (ENODE* m = made.first; m; m = m == made.last ? nullptr : m->next) m->flags &= ~EF_SEL_MASK;
    effects_draw_list(&made, dc);
    ehead_splice(result, &made);
    return 1;
}

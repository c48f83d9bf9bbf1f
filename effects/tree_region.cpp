// Regions read from island trees.
#include "effects/tree_region.h"

#include <utility>

#include "core/transform.h"

namespace {

// Works on a copy, so clearing the selection and parked bits leaves the drawing's own shape as it
// was. A null copy reaches the Loop as null.
region::Loop loop_of(const ENODE* shape) {
    ENODE* c = copy_enode(nullptr, shape);
    if (c) c->flags &= ~(EF_SEL_MASK | EF_PARKED);
    return region::Loop(c);
}

void collect(CHEAD* level, std::vector<TreeGroup>& out);

// One outer contour with its holes; then what is nested in the holes.
void collect_outer(CONTOUR* c, std::vector<TreeGroup>& out) {
    TreeGroup g;
    g.contours.push_back(c);
    if (region::is_region_shape(c->source)) g.pieces.push_back(region::Piece{loop_of(c->source), {}});
    for (CONTOUR* h = c->children.first; h; h = h->next) {
        if (h->flags & CF_OUTER) continue;
        // Listed before the shape test: a hole whose source is no region shape still belongs to
        // the group, though it cuts nothing from the pieces.
        g.contours.push_back(h);
        if (!region::is_region_shape(h->source)) continue;
        region::Loop k = loop_of(h->source);
        size_t holes_before = 0, holes_after = 0;
        for (const region::Piece& p : g.pieces) holes_before += p.holes.size();
        region::Region next;
        for (const region::Piece& p : g.pieces) {
            region::Region d = region::piece_minus(p, k);
            for (region::Piece& x : d) next.push_back(std::move(x));
        }
        for (const region::Piece& p : next) holes_after += p.holes.size();
        // A hole wholly inside one piece keeps the piece count and adds exactly one hole: 1 piece
        // with 2 holes becomes 1 piece with 3. Any other result, such as a piece split in two,
        // clears plain for good.
        if (next.size() != g.pieces.size() || holes_after != holes_before + 1) g.plain = false;
        g.pieces = std::move(next);
    }
    out.push_back(std::move(g));
    // A second pass, after the group is stored, so that a group comes before those nested in it.
    for (CONTOUR* h = c->children.first; h; h = h->next) {
        if (h->flags & CF_OUTER)
            collect_outer(h, out);
        else
            collect(&h->children, out);
    }
}

void collect(CHEAD* level, std::vector<TreeGroup>& out) {
    for (CONTOUR* c = level->first; c; c = c->next) {
        if (c->flags & CF_OUTER)
            collect_outer(c, out);
        else
            collect(&c->children, out);  // a hole at the top: what it holds still counts
    }
}

}  // namespace

std::vector<TreeGroup> groups_of_tree(CHEAD* tree) {
    std::vector<TreeGroup> out;
    if (tree) collect(tree, out);
    return out;
}

region::Region region_of_tree(CHEAD* tree) {
    region::Region r;
    for (TreeGroup& g : groups_of_tree(tree))
        for (region::Piece& p : g.pieces) region::add_union(r, std::move(p));
    return r;
}

void mark_tree(CHEAD* tree, uint32_t bits) {
    if (!tree) return;
    for (CONTOUR* c = tree->first; c; c = c->next) {
        c->flags |= bits;
        mark_tree(&c->children, bits);
    }
}

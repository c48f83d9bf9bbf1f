/*
 * Hands out one row of function pointers per entity type from an array built on the first lookup.
 * Each row starts as a copy of kNone, and five fill functions then overwrite the entries they
 * serve, so an entry left alone can still be called without a null test.
 */
#include "view/entity_view_ops.h"

#include <array>

namespace {

void no_draw(ENODE*, const DrawCall&) {}
void no_draw_xform(ENODE*, const XFORM*, DRAW_FLAGS, Dc*) {}
void no_draw_cur(const ENODE*, const CurCall&) {}
void no_draw_xform_cur(const ENODE*, const XFORM*, const CurCall&) {}
int no_drag(const ENODE*, const XFORM*, int, Dc*) { return 0; }
int no_pick(DPT, const ENODE*, DPT, const XFORM*, int, int, double, double) { return 0; }
int no_prim_doubles(const HIT_PRIM&, double*) { return 0; }
bool no_prim_of(const ENODE*, DPT, HIT_PRIM*) { return false; }
int no_hit_prim(DPT, const HIT_PRIM&, double) { return 0; }
bool no_prim_from_doubles(const double*, HIT_PRIM*) { return false; }
void no_grip_squares(const ENODE*, const PNODE*, uint32_t, Dc*) {}
int no_grip_test(const ENODE*, DPT, double, int, DPT*, double*) { return 0; }
void no_grip_drag(const GRIP_REC*, DPT, DRAW_FLAGS, Dc*) {}
void no_property_lines(const ENODE*, std::vector<std::string>&) {}

constexpr EntityViewOps kNone = {no_draw,         no_draw_xform,   no_draw_cur,     no_draw_xform_cur,
                                 no_drag,         no_pick,         no_prim_doubles, no_prim_of,
                                 no_hit_prim,     no_prim_from_doubles, false,      no_grip_squares,
                                 no_grip_test,    no_grip_drag,    no_property_lines};

using Rows = std::array<EntityViewOps, ET_MAX_CODE + 1>;

Rows build_rows() {
    Rows rows;
    // The defaults go in before the fills run: EntityViewOps has no initialisers, so an entry
    // skipped by each fill would otherwise hold an indeterminate pointer.
    rows.fill(kNone);
    fill_render_rows(rows.data());
    fill_pick_rows(rows.data());
    fill_snap_rows(rows.data());
    fill_grip_rows(rows.data());
    fill_property_rows(rows.data());
    return rows;
}

}  // namespace

const EntityViewOps& entity_view_ops(int type) {
    static const Rows rows = build_rows();
    // ET_MAX_CODE itself is a valid index, hence the array's + 1.
    return type >= 0 && type <= ET_MAX_CODE ? rows[static_cast<size_t>(type)] : kNone;
}

// The rotate (33213) and mirror (33209) commands, the walks that turn or
// mirror the selection in place or on copies, and the renewal of the group
// ids of copied instances that the copy and position commands share.
//
// Both commands keep the idle selection (types 1-7, 9 and 10) or let the
// operator pick, show the selection as an exclusive-or drag image while the
// base point and the angle (rotate) or the two points of the mirror line
// (mirror) are given, and end with the question whether the old shapes are
// deleted: empty or "Y" changes the selection in place, "N" keeps it and
// appends transformed copies.  Either way the change is one undo step.
#pragma once

#include <cstdint>

struct EHEAD;
struct ENODE;
struct XFORM;
class Dc;

int cmd_rotate(int event, Dc* dc);
int cmd_mirror(int event, Dc* dc);

// The selected entities among the first list->no entities of list, turned by
// x (a rotation by angle radians): changed in place, or, with copy set, each
// source redrawn normally and unselected and a transformed copy appended to
// the same list.  Instances also turn their rotation by angle.  One undo
// step; a copy that cannot be made ends the walk.  Null list: nothing.
void rotate_selected(EHEAD* list, const XFORM* x, int mirror, double angle, int copy, Dc* dc);
// The same for a mirror transform x about a line of direction (dx, dy);
// instances negate their x scale and slant and turn their rotation into
// 2 * line angle - rotation - pi.
void mirror_selected(EHEAD* list, const XFORM* x, int mirror, double dx, double dy, int copy, Dc* dc);

// The group ids of copies.  Characters of one string (instances of one
// group) share a group id; their copies must form strings of their own.
// Walking the copies in list order: a copied instance whose source group
// differs from the last one seen starts a new id (group_serial grows first
// when ids were already given), every copied instance takes group_serial,
// and a copy of another type ends the run.  After the walk group_serial
// grows once more when any id was given, so that no entity carries it.
class GroupIdRenewal {
public:
    // The copy of source, both of the same type.
    void copied(const ENODE* source, ENODE* copy);
    // After the last copy of the walk.
    void finish();

private:
    uint32_t last_ = 0;
    int given_ = 0;
};

/*
 * Finds the runs of neighbouring INSERTs that share a group id, works out from their base points
 * which way they run, and selects or unselects them in answer to picks. The steps prev_string_char
 * and next_string_char carry the direction tests, the line references and the selection runs. The
 * pick handlers hand two callbacks to for_each_pick, which uses up the pick marks and lets the
 * global pick_add and the entity's selection state choose between them. The marks and pick_add
 * must therefore be set before a handler is called.
 */
#include "text/textstring.h"

#include <cmath>

#include "core/pickrule.h"
#include "core/selection.h"
#include "core/transform.h"

namespace {

constexpr uint32_t kMarks = EF_PICK | EF_PICK2;
constexpr uint32_t kFullId = 0xFFFFFFFFu;

int state_of(const ENODE* e) { return static_cast<int>(e->flags & EF_SEL_MASK); }

int unselect_char(ENODE* e, Dc* dc) {
    e->flags &= ~0xFu;
    sel_draw_entity(e, DRAW_MODE_NORMAL, dc);
    return 1;
}

// Whether n is a neighbour of ch: an INSERT with the same (masked) id.
bool same_string(const ENODE* n, const INSERT* ch, uint32_t mask) {
    // The XOR leaves the bits in which the ids differ: 0x100005 and 0x200005 give 0x300000, so
    // they are two strings under the full mask and one under STRING_ID_MASK.
    return n && n->type == ET_INSERT && ((as_insert(n)->group ^ ch->group) & mask) == 0;
}

INSERT* first_of_string(EHEAD* list, INSERT* ch, uint32_t mask) {
    INSERT* p = ch;
    for (INSERT* q; (q = prev_string_char(list, p, mask)) != nullptr;) p = q;
    return p;
}

DPT base_of(const INSERT* i) { return DPT{i->x, i->y}; }

// Each character is measured against the first of its own class, not against its neighbour.
// Chinese at (0,0) and (10,0) with English at (5,-1) and (15,-1) gives 1 for both classes and so
// 1; a further Chinese character at (0,-10) gives 2 against (0,0) and ends the walk with 0. A null
// ch leaves both directions 0.
int string_direction_impl(EHEAD* list, INSERT* ch, uint32_t mask) {
    bool have_ref[2] = {false, false};
    DPT ref[2] = {};
    int dir[2] = {0, 0};
    for (INSERT* p = first_of_string(list, ch, mask); p; p = next_string_char(list, p, mask)) {
        const int cls = char_class(p->code);
        if (cls < 0) continue;
        if (!have_ref[cls]) {
            have_ref[cls] = true;
            ref[cls] = base_of(p);
            continue;
        }
        const int d = point_direction(ref[cls], base_of(p));
        if (dir[cls] == 0)
            dir[cls] = d;
        else if (d != dir[cls])
            return TEXT_DIR_NONE;  // the class runs in two directions
    }
    // A class with no direction leaves the answer to the other: 0 and 2 give 2, while 1 and 2
    // contradict each other and give 0.
    const int c = dir[0], e = dir[1];
    if (e == c) return c;
    if (c == 0) return e;
    if (e != 0) return TEXT_DIR_NONE;
    return c;
}

// In a string of several lines the whole gives 0, so the pair at ch decides. With points (0,0),
// (10,0), (0,-10), (10,-10) and ch at (10,0), the next point lies on a slant and gives 0, and the
// previous one then gives 1.
int direction_at_impl(EHEAD* list, INSERT* ch, uint32_t mask) {
    const int d = string_direction_impl(list, ch, mask);
    if (d != TEXT_DIR_NONE) return d;
    if (INSERT* n = next_string_char(list, ch, mask)) {
        const int nd = point_direction(base_of(ch), base_of(n));
        if (nd != TEXT_DIR_NONE) return nd;
    }
    if (INSERT* p = prev_string_char(list, ch, mask)) return point_direction(base_of(ch), base_of(p));
    return TEXT_DIR_NONE;
}

// The walks along a string stop at a character picks may not take (on a
// locked, point-only or hidden layer): the run taken ends before it, and
// it is left as it stands.
INSERT* takeable(INSERT* p) { return p && entity_takes_picks(p) ? p : nullptr; }

// Unselects the whole string of ch, or ch alone when it is no character.
int unselect_string_or_one(EHEAD* list, ENODE* e, Dc* dc) {
    // Only the type is tested, so an INSERT with a code below 32 also takes its neighbours with
    // it.
    if (e->type == ET_INSERT) return unselect_whole_string(list, as_insert(e), dc);
    return unselect_char(e, dc);
}

// Visits every pick-marked entity in list order, clearing its marks, and
// calls add (pick_add 1, the entity unselected) or remove (pick_add 0, the
// entity selected).  Each returns the entities it touched.
template <class Add, class Remove>
int for_each_pick(EHEAD* list, Add add, Remove remove) {
    if (!list) return 0;
    int n = 0;
    int left = list->no;
    for (ENODE* e = list->first; e && left > 0; e = e->next, --left) {
        if (!(e->flags & kMarks)) continue;
        // The marks go before the state is looked at, so a pick that does not suit pick_add is
        // used up as well.
        e->flags &= ~kMarks;
        // The state is read on arrival, so when one callback has already selected a whole string,
        // its later marked characters no longer count as unselected and are not added twice.
        const int s = state_of(e);
        if (pick_add == 1 && s == 0)
            n += add(e);
        else if (pick_add == 0 && s == 1)
            n += remove(e);
    }
    return n;
}

// The character picks of the font and size commands: one character, or its
// whole string with Ctrl held.
template <class Takes>
int pick_chars(EHEAD* list, Dc* dc, Takes takes) {
    const bool ctrl = ctrl_held() != 0;
    const uint32_t hl = highlight_mode();
    return for_each_pick(
        list,
        [&](ENODE* e) {
            if (!takes(e)) return 0;
            select_enode_hl(e, dc);
            return 1 + (ctrl ? select_string(list, as_insert(e)->group, 1, hl, dc) : 0);
        },
        [&](ENODE* e) {
            if (!takes(e)) return 0;
            unselect_char(e, dc);
            return 1 + (ctrl ? select_string(list, as_insert(e)->group, 0, hl, dc) : 0);
        });
}

}  // namespace

// The result indexes two-element arrays, so callers must rule out -1 first; codes 256 to 0xA13F
// give it as well as those below 32.
int char_class(unsigned code) {
    if (code >= CHAR_CHINESE_FIRST) return 0;
    if (code >= 32 && code <= 255) return 1;
    return -1;
}

int is_text_char(const ENODE* e) { return e && e->type == ET_INSERT && as_insert(e)->code >= 32 ? 1 : 0; }

// Absolute differences make the order of the points irrelevant. From (0,0), the point (5,0) gives
// 1, (5,3) gives 0, and a point on top of the first gives 0 too.
int point_direction(DPT p, DPT q) {
    const double dx = std::fabs(q.x - p.x), dy = std::fabs(q.y - p.y);
    if (dy < 1e-6 && dx > 1e-6) return TEXT_DIR_H;
    if (dx < 1e-6 && dy > 1e-6) return TEXT_DIR_V;
    return TEXT_DIR_NONE;
}

INSERT* prev_string_char(EHEAD* list, INSERT* ch, uint32_t mask) {
    if (!list || !ch || ch == list->first) return nullptr;
    return same_string(ch->prev, ch, mask) ? as_insert(ch->prev) : nullptr;
}

INSERT* next_string_char(EHEAD* list, INSERT* ch, uint32_t mask) {
    if (!list || !ch || ch == list->last) return nullptr;
    return same_string(ch->next, ch, mask) ? as_insert(ch->next) : nullptr;
}

int string_direction(EHEAD* list, INSERT* ch) { return string_direction_impl(list, ch, kFullId); }
int direction_at(EHEAD* list, INSERT* ch) { return direction_at_impl(list, ch, kFullId); }
int string_direction_masked(EHEAD* list, INSERT* ch) { return string_direction_impl(list, ch, STRING_ID_MASK); }
int direction_at_masked(EHEAD* list, INSERT* ch) { return direction_at_impl(list, ch, STRING_ID_MASK); }

INSERT* first_selected_char(EHEAD* list) {
    if (!list) return nullptr;
    int left = list->no;
    for (ENODE* e = list->first; e && left > 0; e = e->next, --left)
        if (state_of(e) != 0 && is_text_char(e)) return as_insert(e);
    return nullptr;
}

// ch itself is selected without asking takeable. The two walks stop independently: a refused
// character before ch does not shorten the run after it.
int select_whole_string(EHEAD* list, INSERT* ch, Dc* dc) {
    if (!ch) return 0;
    select_enode_hl(ch, dc);
    int n = 1;
    for (INSERT* p = takeable(prev_string_char(list, ch)); p; p = takeable(prev_string_char(list, p)), ++n)
        select_enode_hl(p, dc);
    for (INSERT* p = takeable(next_string_char(list, ch)); p; p = takeable(next_string_char(list, p)), ++n)
        select_enode_hl(p, dc);
    return n;
}

// There is no takeable test here, so a character is released even where its layer takes no picks.
int unselect_whole_string(EHEAD* list, INSERT* ch, Dc* dc) {
    if (!ch) return 0;
    unselect_char(ch, dc);
    int n = 1;
    for (INSERT* p = prev_string_char(list, ch); p; p = prev_string_char(list, p), ++n) unselect_char(p, dc);
    for (INSERT* p = next_string_char(list, ch); p; p = next_string_char(list, p), ++n) unselect_char(p, dc);
    return n;
}

// With five characters of which the fourth is already selected, a pick on the second selects the
// second and third and returns 2.
int select_string_tail(EHEAD* list, INSERT* ch, Dc* dc) {
    if (!ch) return 0;
    select_enode_hl(ch, dc);
    int n = 1;
    for (INSERT* p = takeable(next_string_char(list, ch)); p && state_of(p) == 0;
         p = takeable(next_string_char(list, p)), ++n)
        select_enode_hl(p, dc);
    return n;
}

// With characters of one class at (0,0), (10,0), (20,0) and (0,-15) and ch the second, dir 1 takes
// the first and third, stops at the fourth and returns 3.
int select_line_run(EHEAD* list, INSERT* ch, int dir, Dc* dc) {
    if (!ch) return 0;
    // The reference of each class: ch for its own, else the nearest
    // character of the class going back, then going forward.
    const INSERT* ref[2] = {nullptr, nullptr};
    if (char_class(ch->code) >= 0) ref[char_class(ch->code)] = ch;
    auto fill = [&](INSERT* (*step)(EHEAD*, INSERT*, uint32_t)) {
        for (INSERT* p = step(list, ch, kFullId); p && !(ref[0] && ref[1]); p = step(list, p, kFullId)) {
            const int cls = char_class(p->code);
            if (cls >= 0 && !ref[cls]) ref[cls] = p;
        }
    };
    fill(&prev_string_char);
    fill(&next_string_char);
    // A reference exists for any class met here, since fill has walked the same string both ways
    // until it had both. The test against ref itself is needed because a point compared with
    // itself has direction 0.
    auto on_line = [&](const INSERT* p) {
        const int cls = char_class(p->code);
        if (cls < 0) return false;
        return p == ref[cls] || point_direction(base_of(ref[cls]), base_of(p)) == dir;
    };
    select_enode_hl(ch, dc);
    int n = 1;
    for (INSERT* p = takeable(prev_string_char(list, ch)); p && on_line(p); p = takeable(prev_string_char(list, p)), ++n)
        select_enode_hl(p, dc);
    for (INSERT* p = takeable(next_string_char(list, ch)); p && on_line(p); p = takeable(next_string_char(list, p)), ++n)
        select_enode_hl(p, dc);
    return n;
}

// --- pick handlers -----------------------------------------------------------------

int pick_chars_font(EHEAD* list, Dc* dc) {
    return pick_chars(list, dc, [](const ENODE* e) { return is_text_char(e) != 0; });
}

int pick_chars_size(EHEAD* list, Dc* dc) {
    return pick_chars(list, dc, [](const ENODE* e) {
        if (e->type != ET_INSERT) return false;
        const INSERT* i = as_insert(e);
        if (i->code != 0) return true;
        const BLOCK* b = resolve_block(i->block);
        return b != nullptr && b->font[0] != '\0';
    });
}

// The walk goes on after the first hit so that no mark is left behind for a later command.
INSERT* first_picked_char(EHEAD* list, int* none) {
    INSERT* found = nullptr;
    if (list) {
        int left = list->no;
        for (ENODE* e = list->first; e && left > 0; e = e->next, --left) {
            if (!(e->flags & kMarks)) continue;
            e->flags &= ~kMarks;
            if (!found && is_text_char(e)) found = as_insert(e);
        }
    }
    if (none) *none = found ? 0 : 1;
    return found;
}

int pick_string_lines(EHEAD* list, int* dir, Dc* dc) {
    return for_each_pick(
        list,
        [&](ENODE* e) {
            if (!is_text_char(e)) return 0;
            INSERT* ch = as_insert(e);
            const int d = direction_at(list, ch);
            // A character taken alone does not fix *dir, so a later line may still choose it.
            if (d == TEXT_DIR_NONE) return select_enode_hl(ch, dc), 1;
            if (*dir == TEXT_DIR_NONE) *dir = d;
            if (*dir != d) return 0;  // a line of the other direction
            return select_line_run(list, ch, d, dc);
        },
        [&](ENODE* e) {
            if (e->type != ET_INSERT) return 0;
            const int n = unselect_whole_string(list, as_insert(e), dc);
            // Counted after the unselecting, so the last string to go frees *dir for a line of
            // either direction.
            if (count_selected(list) == 0) *dir = TEXT_DIR_NONE;
            return n;
        });
}

int pick_whole_strings(EHEAD* list, Dc* dc) {
    return for_each_pick(
        list, [&](ENODE* e) { return is_text_char(e) ? select_whole_string(list, as_insert(e), dc) : 0; },
        [&](ENODE* e) { return e->type == ET_INSERT ? unselect_whole_string(list, as_insert(e), dc) : 0; });
}

int pick_string_tails(EHEAD* list, Dc* dc) {
    return for_each_pick(
        list, [&](ENODE* e) { return is_text_char(e) ? select_string_tail(list, as_insert(e), dc) : 0; },
        [&](ENODE* e) { return e->type == ET_INSERT ? unselect_whole_string(list, as_insert(e), dc) : 0; });
}

int pick_lines_or_entities(EHEAD* list, Dc* dc) {
    return for_each_pick(
        list,
        [&](ENODE* e) {
            if (is_text_char(e)) {
                const int d = direction_at(list, as_insert(e));
                if (d != TEXT_DIR_NONE) return select_line_run(list, as_insert(e), d, dc);
            }
            // Reached by entities that are no characters and by characters without a direction,
            // such as a string of one.
            select_enode_hl(e, dc);
            return 1;
        },
        [&](ENODE* e) { return unselect_string_or_one(list, e, dc); });
}

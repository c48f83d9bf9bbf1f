/*
 * Turns selected drawing entities into the strokes of a single-line glyph. write_drawing_strokes
 * first lets chain_strokes copy circles and points and join touching segments into polylines on a
 * temporary list, then encode_strokes writes that list as one glyph. The pick marks of the source
 * list are the shared state of the chaining: a marked entity is used up or not selected, and
 * extend_chain marks each one it takes, which also makes its loop end.
 */
#include "text/strokewrite.h"

#include <cmath>

#include "core/entity_ops.h"
#include "core/messages.h"
#include "core/pline_util.h"
#include "core/selection.h"
#include "platform/bytes.h"
#include "text/fontfile.h"
#include "text/fontwrite.h"
#include "text/glyphprofile.h"

namespace {

constexpr uint32_t kPickMarks = EF_PICK | EF_PICK2;
constexpr double kMeet = 0.000001;
// The squared form of the closing distance 0.1, compared without a square root. It is far wider
// than kMeet, so a chain counts as closed across a gap that would not join two entities.
constexpr double kClosedSq = 0.01;

bool has_pick_mark(const ENODE* e) { return (e->flags & kPickMarks) != 0; }
void mark_used(ENODE* e) { e->flags = (e->flags & ~kPickMarks) | EF_PICK; }

bool chainable(const ENODE* e) { return is_segment_type(e->type) || e->type == ET_PLINE; }

DPT start_of(const ENODE* e) { return e->type == ET_PLINE ? as_pline(e)->sp : as_seg(e)->sp; }
DPT end_of(const ENODE* e) { return e->type == ET_PLINE ? as_pline(e)->ep : as_seg(e)->ep; }

bool meets(DPT a, DPT b) { return std::fabs(a.x - b.x) <= kMeet && std::fabs(a.y - b.y) <= kMeet; }

// The first chainable entity without a pick mark that meets p, testing each
// entity's first-named end before its other end; *first_end tells which.
ENODE* find_meeting(EHEAD* list, DPT p, bool start_first, bool* first_end) {
    ENODE* e = list->first;
    // The first match in list order wins, not the nearest, so where several strokes meet in one
    // point the order of the list decides which one continues the chain.
    for (int i = 0; e && i < list->no; ++i, e = e->next) {
        if (has_pick_mark(e) || !chainable(e)) continue;
        const DPT a = start_first ? start_of(e) : end_of(e);
        const DPT b = start_first ? end_of(e) : start_of(e);
        if (meets(a, p)) {
            *first_end = true;
            return e;
        }
        if (meets(b, p)) {
            *first_end = false;
            return e;
        }
    }
    return nullptr;
}

}  // namespace

void extend_chain(PNODE* chain, EHEAD* list) {
    if (!chain || !list) return;
    bool at_end = true;
    for (;;) {
        // A chain without segments has equal ends and would count as closed at once, so the test
        // waits for the first piece. Ends 0.06 and 0.07 apart give 0.0085, below 0.01, and close
        // the chain.
        if (chain->segs.no > 0) {
            const double dx = chain->sp.x - chain->ep.x, dy = chain->sp.y - chain->ep.y;
            if (dx * dx + dy * dy < kClosedSq) {
                chain->flags |= EF_CLOSED;
                return;
            }
        }
        bool first_end = false;
        ENODE* e = nullptr;
        int mode = JOIN_APPEND;
        if (at_end) {
            // Its start on the chain's end: forward; its end: reversed.
            e = find_meeting(list, chain->ep, true, &first_end);
            // With the chain ending at (10, 0), a line from (20, 0) to (10, 0) meets it with its
            // end and is appended reversed.
            mode = first_end ? JOIN_APPEND : JOIN_APPEND_REVERSED;
            if (!e) {
                // Growth turns to the start once nothing meets the end, and does not turn back.
                at_end = false;
                continue;
            }
        } else {
            // Its end on the chain's start: forward; its start: reversed.
            e = find_meeting(list, chain->sp, false, &first_end);
            mode = first_end ? JOIN_PREPEND : JOIN_PREPEND_REVERSED;
            if (!e) return;
        }
        const int joined = join_to_pnode(chain, e, mode);
        // The mark is set even when the join failed, so the same entity is not tried again by this
        // or a later chain.
        mark_used(e);
        if (joined != 1) return;
    }
}

int chain_strokes(EHEAD* src, EHEAD* out) {
    if (!src || !out) return 0;
    ENODE* e = src->first;
    // Unselected entities are marked as used beforehand, which keeps them out of the chains
    // without a selection test in find_meeting. A selected entity that already carries a mark is
    // left out in the same way.
    for (int i = 0; e && i < src->no; ++i, e = e->next)
        if ((e->flags & EF_SEL_MASK) == 0) mark_used(e);
    int made = 0;
    e = src->first;
    for (int i = 0; e && i < src->no; ++i, e = e->next) {
        if (has_pick_mark(e)) continue;
        mark_used(e);
        if (e->type == ET_CIRCLE) {
            if (new_circle(out, as_circle(e)->cp, as_circle(e)->rad)) ++made;
            continue;
        }
        if (e->type == ET_POINT) {
            if (new_point(out, as_seg(e)->sp)) ++made;
            continue;
        }
        if (!chainable(e)) continue;
        PNODE chain;
        pline_init(&chain);
        // Both ends start at the beginning of the first entity, so appending it forward is a join
        // like the later ones.
        chain.sp = chain.ep = start_of(e);
        if (join_to_pnode(&chain, e, JOIN_APPEND) == 1) extend_chain(&chain, src);
        if (chain.segs.no > 0) {
            PNODE* p = new_pline(out, chain.sp, chain.ep);
            if (p) {
                // The closed flag is read from the chain and set again after the assignment, so
                // the new polyline has it whatever ent_assign does with flags.
                const uint32_t closed = chain.flags & EF_CLOSED;
                ent_assign(p, &chain);
                p->flags |= closed;
                ++made;
                continue;
            }
        }
        // Reached only when the chain stayed empty or no polyline could be made; the successful
        // path has already left by continue.
        pline_free_segs(&chain);
    }
    clear_pick_marks(src);
    return made;
}

int encode_stroke_pline(ByteWriter& w, const PNODE* p, int* counter, int scrambled) {
    // An empty polyline is reported as success, so it does not stop the glyph it belongs to.
    if (!p || p->segs.no == 0) return 1;
    return encode_glyph_pline(w, p, 0, 1, counter, scrambled);
}

int encode_strokes(EHEAD* list, int scrambled, int kind, unsigned code, uint32_t* offset) {
    if (!list) return 0;
    int strokes = 0;
    // append_glyph_stream gets this function to produce the records. It returns 1 to go on, 0 for
    // no stroke or a GLYPH_ result, and counts the strokes in the captured variable. Entities
    // other than circles, points and polylines are passed over, so loose lines and arcs must be
    // chained first.
    const GlyphBodyFn body = [&](ByteWriter& w, int* counter) {
        ENODE* e = list->first;
        for (int i = 0; e && i < list->no; ++i, e = e->next) {
            int r = 1;
            if (e->type == ET_CIRCLE) {
                const CNODE* c = as_circle(e);
                const long x = glyph_cell_value_x(c->cp.x), y = glyph_cell_value_y(c->cp.y);
                // The radius is measured in ten-thousandths of the cell width and rounded: 2.5 in
                // a cell 100 wide gives 250. It stays a double until the range test, as converting
                // a value too large for long is undefined; the negated test also catches a NaN.
                const double rv = std::trunc(c->rad * 10000.0 / glyph_cell_width + 0.5);
                if (x < -32768 || x > 32767 || y < -32768 || y > 32767 || !(rv >= -32768 && rv <= 32767))
                    return static_cast<int>(GLYPH_OUT_OF_RANGE);
                long v[2] = {x, y};
                put_glyph_record(w, GLYPH_START_OUTER, v, 2, counter, scrambled);
                v[0] = static_cast<long>(rv);
                put_glyph_record(w, GLYPH_CIRCLE, v, 1, counter, scrambled);
                ++strokes;
            } else if (e->type == ET_POINT) {
                const long x = glyph_cell_value_x(as_seg(e)->sp.x), y = glyph_cell_value_y(as_seg(e)->sp.y);
                if (x < -32768 || x > 32767 || y < -32768 || y > 32767) return static_cast<int>(GLYPH_OUT_OF_RANGE);
                const long v[2] = {x, y};
                put_glyph_record(w, GLYPH_START_OUTER, v, 2, counter, scrambled);
                put_glyph_record(w, GLYPH_POINT, nullptr, 0, counter, scrambled);
                ++strokes;
            } else if (e->type == ET_PLINE && as_pline(e)->segs.no > 0) {
                r = encode_stroke_pline(w, as_pline(e), counter, scrambled);
                ++strokes;
            }
            if (r != 1) return r;
        }
        // A glyph without strokes would replace a character by nothing.
        return strokes > 0 ? 1 : 0;
    };
    const int r = append_glyph_stream(body, scrambled, kind, code, offset);
    if (r == 0) return 0;
    // The count replaces the success value 1, while a GLYPH_ result passes through unchanged.
    return r == 1 ? strokes : r;
}

int write_drawing_strokes(int scrambled, int kind, unsigned code, uint32_t* offset) {
    EHEAD strokes;
    ehead_init(&strokes);
    chain_strokes(&draw_list, &strokes);
    const int r = encode_strokes(&strokes, scrambled, kind, code, offset);
    // The temporary list is released before the result is looked at, so no outcome leaves it
    // behind. Only the empty case shows a message here.
    ehead_free(&strokes);
    if (r == 0) error_id(2041);
    return r;
}

// End tangents, midpoints, the reference vector and polylines made of and
// taken apart into separate entities.
#include "core/transform_internal.h"

#include <unordered_map>
#include <vector>

using namespace transform_internal;

// ---------------------------------------------------------------------------
// Directions, midpoints and polylines.

int end_tangent(const ENODE* e, int which, DPT* dir, DPT* pt) {
    if (!e || !dir || !pt) return -2;
    return entity_ops(e->type).end_tangent(e, which, dir, pt);
}

int entity_mid_dir(const ENODE* e, DPT* pt, DPT* dir) {
    if (!pt || !dir) return 0;
    *pt = DPT{0.0, 0.0};
    *dir = DPT{0.0, 0.0};
    if (!e) return 0;
    return entity_ops(e->type).mid_dir(e, pt, dir);
}

void set_ref_vector(DPT a, DPT b) {
    unit_vec(b.x - a.x, b.y - a.y, &ref_dir);
    last_end_pt = b;
}

PNODE* pline_from_ehead(EHEAD* list) {
    if (!list || list->no <= 0 || !list->first) return nullptr;
    PNODE* p = new_pline(nullptr, as_seg(list->first)->sp, as_seg(list->last)->ep);
    if (!p) return nullptr;
    ehead_splice(&p->segs, list);
    p->ep = as_seg(p->segs.last)->ep;
    measure_entity(p);  // also sets the closed bit
    return p;
}

// The registered polylines of the open CurveReuse and the elements made of
// each: kind, start, end and centre, as pnode2ehead_a made them.
struct CurveReuse::Record {
    struct Piece {
        int type;
        DPT sp, ep, cp;
    };
    struct Entry {
        bool made = false;
        std::vector<Piece> pieces;
        // For an adopted polyline: its first segment and count when made.
        const ENODE* first = nullptr;
        int count = 0;
    };
    std::unordered_map<const PNODE*, Entry> entries;
    bool adopting = false;
};

namespace {

CurveReuse* open_reuse = nullptr;
CurveReuse::Record* open_record = nullptr;

bool holds_curves(const PNODE* p) {
    const ENODE* e = p->segs.first;
    for (int i = 0; e && i < p->segs.no; ++i, e = e->next)
        if (e->type == ET_BEZIER3 || e->type == ET_BEZIER4) return true;
    return false;
}

}  // namespace

CurveReuse::CurveReuse() : record_(new Record), outer_(open_reuse) {
    open_reuse = this;
    open_record = record_;
}

CurveReuse::~CurveReuse() {
    open_reuse = outer_;
    open_record = outer_ ? outer_->record_ : nullptr;
    delete record_;
}

void CurveReuse::add(const PNODE* p) {
    if (p && p->type == ET_PLINE && holds_curves(p)) record_->entries.try_emplace(p);
}

void CurveReuse::adopt(bool on) { record_->adopting = on; }

int pnode2ehead_a(EHEAD* out, const PNODE* p) {
    if (!out) return 1;
    ehead_init(out);
    if (!p || p->type != ET_PLINE) return 0;
    CurveReuse::Record::Entry* kept = nullptr;
    if (open_record) {
        const auto it = open_record->entries.find(p);
        if (it != open_record->entries.end()) {
            kept = &it->second;
            if (kept->first && (kept->first != p->segs.first || kept->count != p->segs.no)) {
                // Changed since it was adopted: made afresh.
                kept->made = false;
                kept->pieces.clear();
                kept->first = p->segs.first;
                kept->count = p->segs.no;
            }
        } else if (open_record->adopting && p->segs.no > 1 && holds_curves(p)) {
            kept = &open_record->entries[p];
            kept->first = p->segs.first;
            kept->count = p->segs.no;
        }
    }
    if (kept && kept->made) {
        for (const CurveReuse::Record::Piece& k : kept->pieces) {
            const SNODE* made = k.type == ET_LINE ? new_line(out, k.sp, k.ep) : new_arc(out, k.type, k.sp, k.ep, k.cp);
            if (!made) return 1;
        }
        return 0;
    }
    int result = 0;
    bool noted = false;
    for_each_seg(p, [&](const ENODE* s, DPT start) {
        if (result) return;
        // Lines and arcs as they are (a line of no length is noted and
        // left out), curves by the arcs that follow them.
        auto curve = [&](DPT sp, DPT ep, DPT c1, DPT c2) {
            int before = out->no;
            bezier4_to_arcs(out, sp, c1, c2, ep);
            if (out->no == before) result = 1;
        };
        auto sink = seg_sink(
            [&](DPT sp, DPT ep) {
                if (std::fabs(sp.x - ep.x) < 1e-6 && std::fabs(sp.y - ep.y) < 1e-6) {
                    char text[128];
                    std::snprintf(text, sizeof text, "pnode2ehead_a(): zero path %.6f,%.6f", sp.x, sp.y);
                    if (diag_text_fn) diag_text_fn(text);
                    noted = true;
                    return;
                }
                if (!new_line(out, sp, ep)) result = 1;
            },
            [&](int type, DPT sp, DPT ep, DPT cp) {
                if (!new_arc(out, type, sp, ep, cp)) result = 1;
            },
            [&](DPT sp, DPT ep, DPT cp) {
                DPT c1, c2;
                bezier3_to_bezier4(sp, ep, cp, &c1, &c2);
                curve(sp, ep, c1, c2);
            },
            curve);
        entity_ops(s->type).trace(s, start, sink);
    });
    // Kept for the next call unless something went wrong or a note was
    // given (the note is given at every call).
    if (kept && result == 0 && !noted) {
        kept->pieces.reserve(static_cast<size_t>(out->no));
        const ENODE* e = out->first;
        for (int i = 0; e && i < out->no; ++i, e = e->next) {
            const SNODE* g = as_seg(e);
            kept->pieces.push_back(CurveReuse::Record::Piece{e->type, g->sp, g->ep, g->cp});
        }
        kept->made = true;
    }
    return result;
}

int pnode_pieces_a(const PNODE* p, void (*piece)(int type, DPT sp, DPT ep, DPT cp, void* ctx), void* ctx) {
    if (!p || p->type != ET_PLINE) return 0;
    if (open_record) {
        const auto it = open_record->entries.find(p);
        if (it != open_record->entries.end()) {
            const CurveReuse::Record::Entry& kept = it->second;
            // Kept and unchanged since: the record as pnode2ehead_a would
            // make it again.
            if (kept.made && (!kept.first || (kept.first == p->segs.first && kept.count == p->segs.no))) {
                for (const CurveReuse::Record::Piece& k : kept.pieces)
                    piece(k.type, k.sp, k.ep, k.type == ET_LINE ? DPT{0, 0} : k.cp, ctx);
                return 0;
            }
        }
    }
    EHEAD list;
    if (pnode2ehead_a(&list, p) != 0) {
        ehead_free(&list);
        return 1;
    }
    const ENODE* e = list.first;
    for (int i = 0; e && i < list.no; ++i, e = e->next) {
        const SNODE* g = as_seg(e);
        piece(e->type, g->sp, g->ep, g->cp, ctx);
    }
    ehead_free(&list);
    return 0;
}

// What a read may make: the numbers the drawing can hold, and the records
// one file may make against the import's budget.
#include <unistd.h>

#include <algorithm>

#include "core/coord_limit.h"
#include "plugins/importkit/import_kit.h"

namespace {

bool ok(double v) { return drawing_number_ok(v); }
bool ok(IPT p) { return ok(p.x) && ok(p.y); }

bool node_holdable(const IMPORT_NODE* n, int depth);

bool list_holdable(const IMPORT_EHEAD* h, int depth) {
    if (!h) return true;
    const IMPORT_NODE* n = h->first;
    for (int i = 0; n && i < h->no; ++i, n = n->next)
        if (!node_holdable(n, depth)) return false;
    return true;
}

bool node_holdable(const IMPORT_NODE* n, int depth) {
    // Widths are millimetres or the negative codes; a width past the limit
    // is no line the drawing can hold either.
    if (!ok(n->width)) return false;
    switch (n->kind) {
    case IK_LINE: {
        const auto* l = static_cast<const IMPORT_LINE*>(n);
        return ok(l->sp) && ok(l->ep);
    }
    case IK_ARC_CW:
    case IK_ARC_CCW: {
        const auto* a = static_cast<const IMPORT_ARC*>(n);
        return ok(a->sp) && ok(a->ep) && ok(a->cp);
    }
    case IK_CIRCLE: {
        const auto* c = static_cast<const IMPORT_CIRCLE*>(n);
        return ok(c->cp) && ok(c->rad);
    }
    case IK_POINT: return ok(static_cast<const IMPORT_POINT*>(n)->pt);
    case IK_BEZIER3: {
        const auto* q = static_cast<const IMPORT_BEZIER3*>(n);
        return ok(q->sp) && ok(q->ep) && ok(q->cp);
    }
    case IK_BEZIER4: {
        const auto* c = static_cast<const IMPORT_BEZIER4*>(n);
        return ok(c->sp) && ok(c->ep) && ok(c->c1) && ok(c->c2);
    }
    case IK_ELLIPSE: {
        const auto* e = static_cast<const IMPORT_ELLIPSE*>(n);
        return ok(e->cp) && ok(e->major) && ok(e->ratio) && ok(e->start) && ok(e->end);
    }
    case IK_PLINE: {
        const auto* p = static_cast<const IMPORT_PLINE*>(n);
        return ok(p->sp) && ok(p->ep) && list_holdable(&p->segs, depth + 1);
    }
    case IK_INSERT: {
        const auto* r = static_cast<const IMPORT_INSERT*>(n);
        return ok(r->pt) && ok(r->xscale) && ok(r->yscale) && ok(r->rot) && ok(r->colsp) && ok(r->rowsp);
    }
    case IK_TEXT: {
        const auto* t = static_cast<const IMPORT_TEXT*>(n);
        return ok(t->height) && ok(t->wfactor) && ok(t->oblique) && ok(t->rot) && ok(t->align1) && ok(t->align2);
    }
    case IK_MTEXT: {
        const auto* t = static_cast<const IMPORT_MTEXT*>(n);
        return ok(t->height) && ok(t->pt) && ok(t->rot) && ok(t->refwidth) && ok(t->linespacing) &&
               ok(t->wfactor) && ok(t->oblique);
    }
    case IK_BLOCK: {
        const auto* b = static_cast<const IMPORT_BLOCK*>(n);
        // Members of members are polylines' segments at most: blocks hold
        // no blocks.
        return ok(b->base) && (depth > 0 || list_holdable(&b->members, depth + 1));
    }
    default: return true;
    }
}

}  // namespace

bool import_records_holdable(const IMPORT_EHEAD* h) { return list_holdable(h, 0); }

bool import_results_holdable() {
    return import_records_holdable(import_entity_head()) && import_records_holdable(import_block_head());
}

int import_refuse_unholdable(int result) {
    if (result == 0 && !import_results_holdable()) {
        result = IMPORT_ERR_NUMBER;
        import_line() = 0;
    }
    if (result == IMPORT_ERR_NUMBER) import_free_results();
    return result;
}

void import_budget_for_file(long long bytes) {
    // A record of a plain drawing takes two bytes of its file at the least
    // (a coordinate word and its line end): such records are never refused,
    // and a small file still makes no more than the budget beyond them.
    long long budget = IMPORT_ENTITY_BUDGET + (bytes > 0 ? bytes / 2 : 0);
    // Nor more than the memory holds: a record costs some 400 bytes in the
    // plug-in and in the drawing it becomes.
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0)
        budget = std::min(budget, std::max(IMPORT_ENTITY_BUDGET, static_cast<long long>(pages) * page / 400));
    import_budget_reset(budget);
}

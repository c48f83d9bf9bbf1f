// What any read of a small import plug-in (NC, HPGL, Illustrator, IGES)
// must leave, whatever the bytes: a result of the plug-in's own codes with
// a message; lists whose counts and links agree; records of the kinds the
// plug-in makes, on layer 0; polylines of lines, arcs and cubic curves
// with their segments chained end to start; the layer "0" in the table.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>

#include "fuzz/harness.h"
#include "plugins/import_records.h"
#include "plugins/importkit/import_kit.h"

namespace small_fuzz {

inline IPT seg_start(const IMPORT_NODE* s) {
    switch (s->kind) {
    case IK_LINE: return static_cast<const IMPORT_LINE*>(s)->sp;
    case IK_ARC_CW:
    case IK_ARC_CCW: return static_cast<const IMPORT_ARC*>(s)->sp;
    default: return static_cast<const IMPORT_BEZIER4*>(s)->sp;
    }
}
inline IPT seg_end(const IMPORT_NODE* s) {
    switch (s->kind) {
    case IK_LINE: return static_cast<const IMPORT_LINE*>(s)->ep;
    case IK_ARC_CW:
    case IK_ARC_CCW: return static_cast<const IMPORT_ARC*>(s)->ep;
    default: return static_cast<const IMPORT_BEZIER4*>(s)->ep;
    }
}

inline void check_list(const IMPORT_EHEAD* h, bool segments) {
    int count = 0;
    const IMPORT_NODE* prev = nullptr;
    for (const IMPORT_NODE* n = h->first; n; prev = n, n = n->next) {
        fuzz_check(++count <= h->no, "list longer than its count", std::to_string(h->no));
        fuzz_check(n->prev == prev, "list links disagree");
        fuzz_check(n->layer == 0, "record off layer 0", std::to_string(n->layer));
        if (segments) {
            fuzz_check(n->kind == IK_LINE || n->kind == IK_ARC_CW || n->kind == IK_ARC_CCW || n->kind == IK_BEZIER4,
                       "polyline segment of a kind a polyline cannot hold", std::to_string(n->kind));
            if (prev) {
                const IPT a = seg_end(prev), b = seg_start(n);
                // Each segment is appended from the end of the one before.
                auto eq = [](double u, double v) { return u == v || (std::isnan(u) && std::isnan(v)); };
                const bool same = eq(a.x, b.x) && eq(a.y, b.y);
                fuzz_check(same, "polyline segments not chained");
            }
            continue;
        }
        fuzz_check(n->kind == IK_LINE || n->kind == IK_ARC_CW || n->kind == IK_ARC_CCW || n->kind == IK_CIRCLE ||
                       n->kind == IK_POINT || n->kind == IK_BEZIER4 || n->kind == IK_PLINE,
                   "record of a kind the plug-in does not make", std::to_string(n->kind));
        if (n->kind == IK_PLINE) {
            const auto* p = static_cast<const IMPORT_PLINE*>(n);
            fuzz_check(p->segs.no > 0, "polyline without segments");
            check_list(&p->segs, true);
        }
    }
    fuzz_check(count == h->no, "list shorter than its count");
    fuzz_check(h->last == prev, "list head's last record is not the last one");
}

// Reads the file through the exports and checks what the read left.
template <class Read, class GetEHead, class GetLayer, class GetLastError, class Free>
void check_read(const std::string& path, std::initializer_list<int> codes, Read read, GetEHead ehead, GetLayer layers,
                GetLastError last_error, Free free_results) {
    const int r = read(path.c_str());
    bool known = false;
    for (int c : codes) known = known || c == r;
    fuzz_check(known, "unknown result code", std::to_string(r));
    fuzz_check(r != IMPORT_ERR_OPEN, "the written file did not open");
    int line = -1;
    const char* msg = last_error(0, &line);
    fuzz_check(msg != nullptr, "no message");
    fuzz_check(line >= 0, "negative line", std::to_string(line));
    check_list(ehead(), false);
    // What a read hands on the drawing can hold; a refused one keeps nothing.
    if (r == 0) fuzz_check(import_records_holdable(ehead()), "a record holds a number the drawing cannot hold");
    if (r == IMPORT_ERR_NUMBER) fuzz_check(ehead()->no == 0, "a refused read kept records");
    const IMPORT_LAYER_TABLE* t = layers();
    fuzz_check(t->recs.size >= 1 && t->recs.data[t->recs.size - 1].name.a &&
                   std::string(t->recs.data[t->recs.size - 1].name.a) == "0",
               "no layer \"0\" after a read");
    free_results();
    fuzz_check(ehead()->no == 0 && ehead()->first == nullptr, "Free left records");
}

}  // namespace small_fuzz

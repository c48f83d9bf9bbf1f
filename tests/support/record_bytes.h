// Every record of a cut path byte for byte, for comparing paths exactly.
#pragma once

#include <string>

#include "toolpath/cutpath.h"

namespace tpcheck {

// Every record of the path byte for byte: kind and marks, the data its
// kind holds, and the auxiliary record when there is one.
inline std::string record_bytes(const CUTHEAD& list) {
    std::string s;
    auto put = [&](const auto& v) { s.append(reinterpret_cast<const char*>(&v), sizeof v); };
    int i = 0;
    for (const CUTNODE* n = list.first; n && i < list.no; n = n->next, ++i) {
        put(n->type);
        const CUTDATA& d = n->d;
        switch (n->kind()) {
        case CT_RAPID:
        case CT_LINE:
        case CT_ARC_CW:
        case CT_ARC_CCW:
        case CT_BEZIER3:
        case CT_BEZIER4: put(d.seg); break;
        case CT_CIRCLE:
        case CT_CIRCLE_CW:
        case CT_CIRCLE_CCW: put(d.circle); break;
        case CT_DRILL: put(d.drill); break;
        case CT_LINE3D: put(d.line3d); break;
        case CT_ORIGIN: put(d.origin); break;
        case CT_TOOL: put(d.ivalue); break;
        default: put(d.value); break;
        }
        if (n->attach) s.append(static_cast<const char*>(n->attach), sizeof(CutAttachment));
    }
    return s;
}

}  // namespace tpcheck

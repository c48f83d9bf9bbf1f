/*
 * Converts stored port settings into codes built as (kind + 1) * 100 + index, and codes into port
 * names. Set and IsValidCode pass their value through MapLegacy first, so old list positions and
 * codes are accepted alike. Split takes a code apart and Format builds a name from such parts,
 * while Fill collects the queue names that FindNoCase searches.
 */
#include "outkit/portcode.h"

#include <strings.h>

#include <cstdio>

#include "core/messages.h"
#include "outkit/printq.h"

const int port_kind_max[4] = {32, 3, 32, 32};
const char* const port_name_formats[4] = {"COM%d", "LPT%d", "USB%03d", "ByPrinter"};
const int port_legacy_table[15] = {100, 101, 200, 201, 102, 103, 300, 301, 302, 303, 304, 305, 306, 307, 400};

namespace {
char g_port_name[32];
// The print service refused to list its queues.
constexpr int kStrListRefused = 2789;
}

// Position 6 gives 300. Table values are all 100 or more, so mapping a result again leaves it
// unchanged; Set relies on this, since IsValidCode maps too.
int CPortCode::MapLegacy(int v) { return (v >= 0 && v <= 14) ? port_legacy_table[v] : v; }

int CPortCode::IsValidCode(int v) {
    v = MapLegacy(v);
    return ((v >= 100 && v <= 131) || (v >= 200 && v <= 202) || (v >= 300 && v <= 331) || (v >= 400 && v <= 431))
               ? 1
               : 0;
}

int CPortCode::Set(int v) {
    v = MapLegacy(v);
    code = IsValidCode(v) ? v : 100;
    return 0;
}

int CPortCode::Normalize() {
    Set(code);
    return code;
}

int CPortCode::Split(int* kind, int* index) const {
    // Code 302 gives kind 2 and index 2, which Format writes as "USB003".
    int k = code / 100 - 1;
    if (k < 0 || k > 3) k = 0;
    int i = code % 100;
    // The limit depends on the kind: 205 gives index 5, but a parallel port has only 3, so the
    // index becomes 0.
    if (i < 0 || i >= port_kind_max[k]) i = 0;
    if (kind) *kind = k;
    if (index) *index = i;
    return i;
}

const char* CPortCode::Format(int kind, int index) {
    if (kind < 0 || kind > 3) kind = 0;
    if (index < 0 || index >= port_kind_max[kind]) index = 0;
    if (kind == PORT_PRINTER)
        std::snprintf(g_port_name, sizeof g_port_name, "%s", port_name_formats[kind]);
    else
        std::snprintf(g_port_name, sizeof g_port_name, port_name_formats[kind], index + 1);
    return g_port_name;
}

int is_usb_port(int code) {
    CPortCode p;
    // Set maps before the range test, so 6 becomes 300 and gives 1.
    p.Set(code);
    return (p.code >= 300 && p.code <= 331) ? 1 : 0;
}

int CNoCaseStringArray::FindNoCase(const char* s) const {
    if (!s) return -1;
    for (size_t i = 0; i < items.size(); ++i)
        if (strcasecmp(items[i].c_str(), s) == 0) return static_cast<int>(i);
    return -1;
}

int CPrinterList::Fill() {
    names.RemoveAll();
    std::vector<LocalPrinter> queues;
    const int status = list_local_printers(queues);
    if (status != 0) {
        error_box(load_str(kStrListRefused));
        return 0;
    }
    for (const LocalPrinter& q : queues) names.Add(q.name);
    return names.GetSize();
}

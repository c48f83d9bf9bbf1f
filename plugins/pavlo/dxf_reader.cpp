/*
 * Reads a DXF file as pairs of a group code line and a value line and builds layers, blocks and
 * entities from it. dxf_read_sections finds each section and calls its reader: the header sets
 * version, code page, unit and extents, the tables fill the layer list, and block bodies and the
 * ENTITIES section both run through entity_loop. That loop collects the groups of simple entities
 * itself and hands the others to readers, which differ in where they leave the input. All of them
 * share the DxfState returned by dxf(), whose code and value hold the current pair. A number that
 * is out of range sets a fault there, which makes the next code read fail and so ends the read.
 */
#include "plugins/pavlo/dxf_reader.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "core/coord_limit.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/pavlo/dxf_blocks.h"
#include "plugins/pavlo/dxf_curves.h"
#include "plugins/pavlo/dxf_mtext.h"
#include "plugins/pavlo/dxf_fit.h"
#include "plugins/pavlo/dxf_text.h"

namespace {

// Made on first use by dxf(), replaced by dxf_begin_read and freed by dxf_reset_load_state or at
// unload.
DxfState* g_state = nullptr;
// Version, code page name and arrow size live outside the state, so they survive dxf_begin_read;
// only dxf_reset_load_state puts them back.
int g_version = 12;
std::string g_codepage;
int g_text_cp = CP_BIG5;
double g_arrow = 2.5;

// Entity names of the dispatcher and how each is read.  An entry without a
// reader skips its entity with its groups, like an unknown name.
// ATTDEF in the ENTITIES section: a text showing its tag; the name of the
// next entity is read for the loop.
int read_attdef_entity() {
    // On an error the name of the next entity is not read here; the loop skips ahead by itself.
    if (int r = read_attdef(1)) return r;
    ocs_reset();
    return dxf_read_line() ? 0 : IMPORT_ERR_EOF;
}

// Tells entity_loop where the input stands once the entity is read. A reader listed under the
// wrong way would make the loop lose a line or a whole entity, and codes and values would be
// swapped from there on.
enum class EntWay {
    Basic,     // groups collected by the loop, the node made at the next code 0
    HandBack,  // reader reads up to and including the next code-0 pair
    StopAtCode,  // reader stops after the code line of the next group 0
    Polyline,  // reader consumes its SEQEND pair
    Attdef,    // read outside the BLOCKS section, skipped inside
    End,       // ends the loop
};
using EntityReader = int (*)();
using BasicEmitter = int (*)(int kind);
struct EntEntry {
    const char* name;
    EntWay way;
    int basic;  // pending kind of a basic entity
    EntityReader reader;
};

constexpr BasicEmitter kEmitBasic = emit_basic;

const EntEntry kEntities[] = {
    {"LINE", EntWay::Basic, PEND_LINE, nullptr},
    {"3DLINE", EntWay::Basic, PEND_LINE, nullptr},
    {"ARC", EntWay::Basic, PEND_ARC, nullptr},
    {"CIRCLE", EntWay::Basic, PEND_CIRCLE, nullptr},
    {"POINT", EntWay::Basic, PEND_POINT, nullptr},
    {"SOLID", EntWay::Basic, PEND_SOLID, nullptr},
    {"TRACE", EntWay::Basic, PEND_SOLID, nullptr},
    {"INSERT", EntWay::HandBack, 0, read_insert},
    {"DIMENSION", EntWay::HandBack, 0, read_dimension},
    {"LEADER", EntWay::HandBack, 0, read_leader},
    {"TEXT", EntWay::StopAtCode, 0, read_text},
    {"MTEXT", EntWay::StopAtCode, 0, read_mtext},
    {"RTEXT", EntWay::StopAtCode, 0, read_rtext},
    {"LWPOLYLINE", EntWay::StopAtCode, 0, read_lwpolyline},
    {"ELLIPSE", EntWay::StopAtCode, 0, read_ellipse},
    {"SPLINE", EntWay::StopAtCode, 0, build_spline},
    {"RAY", EntWay::StopAtCode, 0, read_ray},
    {"XLINE", EntWay::StopAtCode, 0, read_xline},
    {"ATTDEF", EntWay::Attdef, 0, read_attdef_entity},
    {"POLYLINE", EntWay::Polyline, 0, read_polyline},
    {"ENDBLK", EntWay::End, 0, nullptr},
    {"ENDSEC", EntWay::End, 0, nullptr},
};

// A number as it follows "AC" in the file, with the internal code for it.
struct VersionName {
    int number;
    int code;
};
// From the newest down.
constexpr VersionName kVersions[] = {
    {1024, 24}, {1021, 21}, {1018, 18}, {1015, 15}, {1014, 14}, {1012, 13}, {1009, 12}, {1006, 10}, {1004, 9},
};

struct LineTypeName {
    const char* name;
    int index;
};
// Names are compared as prefixes and the first match wins, so an entry that begins with an earlier
// entry's name would never be reached.
constexpr LineTypeName kLineTypes[] = {
    {"ByLayer", 255}, {"ByBlock", 254}, {"CONTINUOUS", 0}, {"SOLID", 0},   {"DASHED", 1},  {"CENTER", 2},
    {"BORDER", 3},    {"DOT", 4},       {"DIVIDE", 5},     {"HIDDEN", 6},  {"DASHDOT", 7}, {"PHANTOM", 8},
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Parses an integer with the leading-digits rule, saturating.
long long parse_ll(std::string_view v, bool space_all) {
    // Reads an optional sign and the digits after the leading blanks and ignores what follows: "
    // -12ab" gives -12. Without digits the result is 0.
    size_t i = 0;
    while (i < v.size() && (space_all ? is_blank(v[i]) : (v[i] == ' ' || v[i] == '\t'))) ++i;
    bool neg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
    long long n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        // Once another digit could overflow, the value sticks at LLONG_MAX / 2, which is above the
        // limit tested here, so further digits keep it there and clamp_int turns it into the int
        // limit.
        if (n < (LLONG_MAX - 9) / 10) n = n * 10 + (v[i] - '0');
        else n = LLONG_MAX / 2;
    }
    return neg ? -n : n;
}

int clamp_int(long long n) {
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

}  // namespace

// The reference is dead after dxf_begin_read or dxf_reset_load_state, which delete the object.
DxfState& dxf() {
    if (!g_state) g_state = new DxfState();
    return *g_state;
}

// Starts a file with a fresh state. The text code page goes back to its default too, since the new
// file may not name one, and names are widened by dxf_widen_name from here on.
void dxf_begin_read() {
    delete g_state;
    g_state = new DxfState();
    g_text_cp = CP_BIG5;
    istr_set_widener(dxf_widen_name);
}

int dxf_text_codepage() { return g_text_cp; }
void dxf_set_text_codepage(int cp) { g_text_cp = cp; }

// The code page number for a name, or 0 when it is not one of those handled. Blanks and case do
// not matter: "ansi_1252" becomes "ANSI_1252" and gives 1252, while "DOS850" gives 0.
int dxf_codepage_of(std::string_view name) {
    std::string n;
    for (char c : name) {
        if (c == ' ' || c == '\t' || c == '\r') continue;
        n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (n == "UTF-8" || n == "UTF8") return CP_UTF8;
    if (n == "BIG5" || n == "BIG-5") return CP_BIG5;
    if (n == "GB2312" || n == "GBK") return CP_GBK;
    if (n == "SHIFT_JIS" || n == "SJIS") return CP_SJIS;
    for (const char* prefix : {"ANSI_", "DOS", "CP"}) {
        const size_t k = std::strlen(prefix);
        if (n.compare(0, k, prefix) != 0) continue;
        int v = 0;
        const auto r = std::from_chars(n.data() + k, n.data() + n.size(), v);
        // The rest after the prefix must be a number to its last character, so "CP1252X" is
        // unknown.
        if (r.ec != std::errc() || r.ptr != n.data() + n.size()) return 0;
        switch (v) {
        case CP_SJIS:
        case CP_GBK:
        case CP_UHC:
        case CP_BIG5:
        case 874:
            return v;
        default:
            return v >= 1250 && v <= 1258 ? v : 0;
        }
    }
    return 0;
}

int dxf_version_code() { return g_version; }
void dxf_set_version_code(int code) { g_version = code; }
const std::string& dxf_codepage() { return g_codepage; }
double dxf_arrow_size() { return g_arrow; }

// Back to the values of a freshly loaded plug-in, the fitter's tolerance included.
void dxf_reset_load_state() {
    delete g_state;
    g_state = nullptr;
    g_version = 12;
    g_codepage.clear();
    g_text_cp = CP_BIG5;
    g_arrow = 2.5;
    dxf_fit_reset();
}

// Frees the reader state when the plug-in is unloaded.
namespace {
struct Unload {
    ~Unload() {
        delete g_state;
        g_state = nullptr;
    }
} g_unload;
}  // namespace

// ---------------------------------------------------------------------------
// Lines and pairs.

bool dxf_read_line() {
    DxfState& s = dxf();
    std::string_view line;
    // At the end of the file both views are emptied, so that no caller goes on with the previous
    // line.
    if (!s.file.next(line)) {
        s.value = s.full = std::string_view();
        return false;
    }
    ++import_line();
    // full keeps the whole line for long texts; value is its start, at most kDxfValueMax bytes.
    s.full = line;
    s.value = line.substr(0, kDxfValueMax);
    return true;
}

// A line without digits reads as code 0, the code that starts an entity.
int dxf_group_code(std::string_view line) { return clamp_int(parse_ll(line, true)); }

// Reads the number at the start of a value and ignores what follows; text that is no number gives
// 0 without a fault.
double dxf_double(std::string_view v) {
    size_t i = 0;
    while (i < v.size() && is_blank(v[i])) ++i;
    // from_chars takes a minus sign but no plus, so a plus is stepped over first.
    if (i < v.size() && v[i] == '+') ++i;
    double d = 0;
    auto r = std::from_chars(v.data() + i, v.data() + v.size(), d);
    if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && !drawing_number_ok(d))) {
        // Too large for a double, "nan"/"inf", or past what the drawing
        // holds: no shape the drawing keeps can be built from it, so the
        // read ends at this line.
        DxfState& s = dxf();
        // Only the first fault is kept, with its line. The 0 returned lets the caller finish its
        // group; the next dxf_read_code then fails.
        if (!s.fault) {
            s.fault = IMPORT_ERR_NUMBER;
            s.fault_line = import_line();
        }
        return 0;
    }
    if (r.ec != std::errc()) return 0;
    return d;
}

// Like dxf_double, but a number out of range is reported to the caller instead of ending the read,
// and *out is left as it was.
bool dxf_double_within(std::string_view v, double* out) {
    size_t i = 0;
    while (i < v.size() && is_blank(v[i])) ++i;
    if (i < v.size() && v[i] == '+') ++i;
    double d = 0;
    auto r = std::from_chars(v.data() + i, v.data() + v.size(), d);
    if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && !drawing_number_ok(d))) return false;
    *out = r.ec == std::errc() ? d : 0;
    return true;
}

int dxf_int(std::string_view v) { return clamp_int(parse_ll(v, true)); }

// False at the end of the file and also after a number fault. Section readers answer both with
// IMPORT_ERR_EOF; s.fault tells them apart.
bool dxf_read_code() {
    DxfState& s = dxf();
    if (s.fault || !dxf_read_line()) return false;
    s.code = dxf_group_code(s.value);
    return true;
}

// After false the state may hold a new code without its value.
bool dxf_read_pair() {
    if (!dxf_read_code()) return false;
    return dxf_read_line();
}

// ---------------------------------------------------------------------------
// Translations.

int dxf_to_wide(std::string_view bytes, char16_t* out, int cap) {
    if (!out || cap <= 0) return 0;
    int n = 0;
    // Widens byte by byte without any code page, and keeps the last unit of the buffer for the
    // terminator: a cap of 5 takes 4 bytes.
    for (size_t i = 0; i < bytes.size() && n < cap - 1; ++i) out[n++] = static_cast<unsigned char>(bytes[i]);
    out[n] = 0;
    return n;
}

// The value of four hex digits, or -1: "00E9" gives 14 * 16 + 9 = 233. It stops at the first unit
// that is no digit, so a shorter terminated string is not read past its end.
int hex4_value(const char16_t* four) {
    if (!four) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        char16_t c = four[i];
        int d;
        if (c >= u'0' && c <= u'9') d = c - u'0';
        else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
        else return -1;
        v = v * 16 + d;
    }
    return v;
}

int map_dxf_color(int n) {
    // INT_MIN has no positive counterpart in an int, so it is moved before abs.
    if (n == INT_MIN) n = INT_MAX;
    n = std::abs(n);
    if (import_option(IMPORT_OPT_RAW_COLOURS)) {
        // 255 is the by-layer value on this side, so the file's own colour 255 has to give way to
        // 7 and its 256 becomes 255.
        if (n == 255) return 7;
        if (n == 256) return 255;
        return n;
    }
    // Without the raw option the first seven colours are translated by the table, 1 giving 12. By
    // block (0) becomes 254, by layer (256) becomes 255, and the others keep their number.
    static const int kBasic[7] = {12, 14, 10, 11, 9, 13, 15};
    if (n == 0) return 254;
    if (n == 256) return 255;
    if (n >= 1 && n <= 7) return kBasic[n - 1];
    return n;
}

int dxf_color_index(std::string_view v) { return map_dxf_color(clamp_int(parse_ll(v, false))); }

// Weights come in hundredths of a millimetre: 25 gives 0.25. The special values -3 to -1 pass
// unchanged, and other values of 0 or less give 0.
double dxf_line_weight(std::string_view v) {
    int n = dxf_int(v);
    if (n >= -3 && n <= -1) return n;
    if (n <= 0) return 0;
    return n * 0.01;
}

// Compares without regard to ASCII case and only over the length of the table's name, so "Dashed2"
// still gives 1.
int dxf_line_type_index(std::string_view v) {
    for (const auto& t : kLineTypes) {
        size_t len = std::strlen(t.name);
        if (v.size() < len) continue;
        bool same = true;
        for (size_t i = 0; i < len && same; ++i) {
            char a = v[i], b = t.name[i];
            if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
            if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
            same = a == b;
        }
        if (same) return t.index;
    }
    return IMPORT_LTYPE_UNKNOWN;
}

// Prefers layer "0", then "SYSTEM", then the first layer. An empty list gets a layer "0" first, so
// that index 0 refers to something.
int default_layer_index() {
    int i = layer_find_bytes("0");
    if (i >= 0) return i;
    i = layer_find_bytes("SYSTEM");
    if (i >= 0) return i;
    if (layer_count() == 0) layer_add_named("0");
    return 0;
}

// An unknown name falls back to layer 0 and clears layer_found, which makes the line type, colour
// and width groups that follow have no effect. Those groups therefore count only after the layer
// group.
void dxf_take_layer(std::string_view name) {
    DxfState& s = dxf();
    int i = layer_find_bytes(name);
    if (i >= 0) {
        set_cur_layer(i);
        s.layer_found = true;
    } else {
        set_cur_layer(0);
        s.layer_found = false;
    }
}

// Handles the groups that entities share. True means that the code was recognised, even if its
// value was passed over for want of a layer.
bool dxf_common_group(int code, std::string_view v) {
    DxfState& s = dxf();
    switch (code) {
    case 8: dxf_take_layer(v); return true;
    case 6:
        if (s.layer_found) set_cur_ltype(dxf_line_type_index(v));
        return true;
    case 62:
        if (s.layer_found) set_cur_colour(dxf_color_index(v));
        return true;
    case 370:
        if (s.layer_found) set_cur_width(dxf_line_weight(v));
        return true;
    case 210: ocs_set(0, dxf_double(v)); return true;
    case 220: ocs_set(1, dxf_double(v)); return true;
    case 230: ocs_set(2, dxf_double(v)); return true;
    default: return false;
    }
}

namespace {

// A null name hashes like an empty one, as same_name treats them as equal; the two must agree or a
// look-up would miss its slot.
uint64_t block_name_hash(const char16_t* w) {
    uint64_t h = 1469598103934665603ull;
    for (; w && *w; ++w) h = (h ^ static_cast<uint16_t>(*w)) * 1099511628211ull;
    return h;
}

bool same_name(const char16_t* a, const char16_t* b) {
    if (!a) a = u"";
    if (!b) b = u"";
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// The slot holding the block of a name, or the empty slot where it goes.
size_t block_slot(const DxfState& s, const char16_t* name) {
    // The mask works only with a power of two, and an empty table would make it run wild, so
    // callers check for that first.
    const size_t mask = s.block_slots.size() - 1;
    size_t k = static_cast<size_t>(block_name_hash(name)) & mask;
    // A slot holds the position in block_order plus one, with 0 for free. The walk to the next
    // slot ends because at most half of them are in use.
    while (const uint32_t at = s.block_slots[k]) {
        if (same_name(s.block_order[at - 1]->name.w, name)) break;
        k = (k + 1) & mask;
    }
    return k;
}

}  // namespace

// Adds a finished block; false when memory ran out. The name must already be set, as the slot is
// chosen by it.
bool dxf_index_add_block(IMPORT_BLOCK* b) {
    DxfState& s = dxf();
    // Nothing is lost by returning here: the index is built from the whole block list at the first
    // look-up.
    if (!s.block_index_ready) return true;
    try {
        // At most half the slots in use: probes stay short.
        if (2 * (s.block_named + 1) > s.block_slots.size()) {
            std::vector<uint32_t> old;
            old.swap(s.block_slots);
            s.block_slots.assign(std::max<size_t>(64, 2 * old.size()), 0);
            // A slot depends on the table size, so each entry is placed anew; its position in
            // block_order does not change.
            for (const uint32_t at : old)
                if (at) s.block_slots[block_slot(s, s.block_order[at - 1]->name.w)] = at;
        }
        // Pushed before the slot is written, so the new size is the position plus one that the
        // slot needs. A block with a repeated name stays in block_order without a slot.
        s.block_order.push_back(b);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const size_t k = block_slot(s, b->name.w);
    // The first block of a name wins, as a search from the list's start finds.
    if (!s.block_slots[k]) {
        s.block_slots[k] = static_cast<uint32_t>(s.block_order.size());
        ++s.block_named;
    }
    return true;
}

bool dxf_index_blocks() {
    DxfState& s = dxf();
    std::vector<IMPORT_BLOCK*>().swap(s.block_order);
    std::vector<uint32_t>().swap(s.block_slots);
    s.block_named = 0;
    // Set before the blocks are added, because dxf_index_add_block does nothing while the index is
    // not ready.
    s.block_index_ready = true;
    IMPORT_EHEAD* h = import_block_head();
    // Sized at once for the whole list: no second copy while it grows.
    try {
        const size_t count = h->no > 0 ? static_cast<size_t>(h->no) : 0;
        // Doubles from 64 until the list fits in half the slots: 100 blocks need 202 and get 256.
        size_t slots = 64;
        while (slots < 2 * (count + 1)) slots *= 2;
        s.block_order.reserve(count);
        s.block_slots.assign(slots, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    IMPORT_NODE* n = h->first;
    for (int i = 0; n && i < h->no; ++i, n = n->next) {
        auto* b = static_cast<IMPORT_BLOCK*>(n);
        // The open block gets its name only after its body is read; read_blocks adds it then.
        if (b == s.block_open) continue;
        if (!dxf_index_add_block(b)) return false;
    }
    return true;
}

long dxf_block_position(const char16_t* name) {
    DxfState& s = dxf();
    // One index by name serves every look-up of the file, inside the BLOCKS
    // section too (a drawing of many blocks referring to each other would
    // otherwise search the list once per reference): it is built from the
    // list once, and every block the section finishes is added to it; the
    // block being read is not yet in it.
    if (!s.block_index_ready && !dxf_index_blocks()) return -1;
    // The slots stay empty when their allocation failed, and block_slot cannot search an empty
    // table.
    if (s.block_slots.empty()) return -1;
    const uint32_t at = s.block_slots[block_slot(s, name)];
    return at ? static_cast<long>(at) - 1 : -1;
}

// The block still belongs to the block list; null when no finished block has the name.
IMPORT_BLOCK* dxf_find_block(const char16_t* name) {
    const long at = dxf_block_position(name);
    return at < 0 ? nullptr : dxf().block_order[static_cast<size_t>(at)];
}

// The code for a version name. One that is not listed takes the newest listed version not above
// its number: "AC1016" gives 15, "AC1032" gives 24. Below 1004, or without a number, the current
// code stays.
int dxf_version_of(std::string_view v, int current) {
    static const char* const kNames[] = {"AC1024", "AC1021", "AC1018", "AC1015", "AC1014",
                                         "AC1012", "AC1009", "AC1006", "AC1004"};
    // The names stand in the same order as kVersions, since the index found here is used there.
    for (size_t k = 0; k < std::size(kNames); ++k)
        if (v == kNames[k]) return kVersions[k].code;
    long long n = v.size() > 2 ? parse_ll(v.substr(2), true) : 0;
    for (const auto& ver : kVersions)
        if (ver.number <= n) return ver.code;
    return current;
}

// ---------------------------------------------------------------------------
// Drawing units.

double dxf_unit_mm(int code) {
    switch (code) {
    case 1: return 25.4;             // inches
    case 2: return 304.8;            // feet
    case 3: return 1609344.0;        // miles
    case 5: return 10.0;             // centimetres
    case 6: return 1000.0;           // metres
    case 7: return 1e6;              // kilometres
    case 8: return 25.4e-6;          // microinches
    case 9: return 0.0254;           // mils
    case 10: return 914.4;           // yards
    case 11: return 1e-7;            // angstroms
    case 12: return 1e-6;            // nanometres
    case 13: return 1e-3;            // microns
    case 14: return 100.0;           // decimetres
    case 15: return 1e4;             // decametres
    case 16: return 1e5;             // hectometres
    // A US survey foot is 1200/3937 of a metre, about 304.8006 mm, slightly more than the foot of
    // code 2.
    case 21: return 1200.0 / 3937.0 * 1000.0;  // US survey feet
    default: return 1.0;             // none, millimetres, and units of no length
    }
}

namespace {

IPT scaled(IPT p, double k) { return IPT{p.x * k, p.y * k}; }

void scale_list(IMPORT_EHEAD* h, double k);

// Scales positions and lengths of one record in place. Angles, ratios and scale factors do not
// depend on the unit and are left alone; a kind without a case stays unscaled.
void scale_node(IMPORT_NODE* n, double k) {
    switch (n->kind) {
    case IK_LINE: {
        auto* l = static_cast<IMPORT_LINE*>(n);
        l->sp = scaled(l->sp, k);
        l->ep = scaled(l->ep, k);
        break;
    }
    case IK_ARC_CW:
    case IK_ARC_CCW: {
        auto* a = static_cast<IMPORT_ARC*>(n);
        a->sp = scaled(a->sp, k);
        a->ep = scaled(a->ep, k);
        a->cp = scaled(a->cp, k);
        break;
    }
    case IK_CIRCLE: {
        auto* c = static_cast<IMPORT_CIRCLE*>(n);
        c->cp = scaled(c->cp, k);
        c->rad *= k;
        break;
    }
    case IK_POINT: {
        auto* p = static_cast<IMPORT_POINT*>(n);
        p->pt = scaled(p->pt, k);
        break;
    }
    case IK_BEZIER3: {
        auto* q = static_cast<IMPORT_BEZIER3*>(n);
        q->sp = scaled(q->sp, k);
        q->ep = scaled(q->ep, k);
        q->cp = scaled(q->cp, k);
        break;
    }
    case IK_BEZIER4: {
        auto* c = static_cast<IMPORT_BEZIER4*>(n);
        c->sp = scaled(c->sp, k);
        c->ep = scaled(c->ep, k);
        c->c1 = scaled(c->c1, k);
        c->c2 = scaled(c->c2, k);
        break;
    }
    case IK_ELLIPSE: {
        auto* e = static_cast<IMPORT_ELLIPSE*>(n);
        e->cp = scaled(e->cp, k);
        // The major axis is a vector from the centre, so scaling it scales the size without
        // turning it.
        e->major = scaled(e->major, k);
        break;
    }
    case IK_PLINE: {
        auto* p = static_cast<IMPORT_PLINE*>(n);
        p->sp = scaled(p->sp, k);
        p->ep = scaled(p->ep, k);
        for (float& b : p->box) b = static_cast<float>(b * k);
        // The segments have coordinates of their own, so the polyline's ends and box alone would
        // not be enough.
        scale_list(&p->segs, k);
        break;
    }
    case IK_INSERT: {
        // The block's members are scaled with the block: the reference
        // keeps its scales and moves its point and spacing.
        auto* in = static_cast<IMPORT_INSERT*>(n);
        in->pt = scaled(in->pt, k);
        in->colsp *= k;
        in->rowsp *= k;
        break;
    }
    case IK_TEXT: {
        auto* t = static_cast<IMPORT_TEXT*>(n);
        t->align1 = scaled(t->align1, k);
        t->align2 = scaled(t->align2, k);
        t->height *= k;
        break;
    }
    case IK_MTEXT: {
        auto* t = static_cast<IMPORT_MTEXT*>(n);
        t->pt = scaled(t->pt, k);
        t->height *= k;
        t->refwidth *= k;
        break;
    }
    case IK_BLOCK: {
        auto* b = static_cast<IMPORT_BLOCK*>(n);
        b->base = scaled(b->base, k);
        scale_list(&b->members, k);
        break;
    }
    default:
        break;
    }
}

void scale_list(IMPORT_EHEAD* h, double k) {
    IMPORT_NODE* n = h ? h->first : nullptr;
    // Bounded by the list's count as well as by its links.
    for (int i = 0; n && i < h->no; ++i, n = n->next) scale_node(n, k);
}

}  // namespace

// Scales the whole drawing once it is read. It must run only once per read: unit_mm keeps its
// value, so a second call would scale again.
int dxf_scale_to_mm() {
    DxfState& s = dxf();
    const double k = s.unit_mm;
    if (k == 1.0 || !std::isfinite(k) || k <= 0) return 0;
    // Block members are not in the entity list; they are reached through the block records of the
    // second list.
    scale_list(import_entity_head(), k);
    scale_list(import_block_head(), k);
    if (s.has_extmax)
        for (double& e : s.ext) e *= k;
    return 0;
}

void dxf_count_skipped(int code) {
    DxfState& s = dxf();
    // Each skipped entity is counted, but code and line are kept for the first one only.
    if (s.skipped++ == 0) {
        s.skip_code = code;
        // The line of the entity's fault, as the read's own message tells it.
        s.skip_line = import_line() - (code == IMPORT_ERR_ELLIPSE_RADIUS ? 2 : code == IMPORT_ERR_BULGE_CENTRE ? 3 : 0);
    }
}

// True for faults that cost just the one entity; other codes end the read.
bool dxf_entity_fault(int code) {
    switch (code) {
    case IMPORT_ERR_ELLIPSE_RADIUS:
    case IMPORT_ERR_BULGE_CENTRE:
    case IMPORT_ERR_NO_BLOCK:
    case IMPORT_ERR_RTEXT_FILE:
    case IMPORT_ERR_LEADER_VERTICES:
    case IMPORT_ERR_LEADER_ORDER:
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Extrusion.

void ocs_reset() { dxf().ocs = DxfOcs{}; }

// The direction is judged only once all three parts were given, in whatever order. (0, 0, -1) sets
// state 2, the mirrored one, and (0, 0, 1) sets state 1; a tilted direction leaves the state as it
// was.
void ocs_set(int axis, double v) {
    DxfOcs& o = dxf().ocs;
    if (axis < 0 || axis > 2) return;
    o.v[axis] = v;
    o.given[axis] = true;
    if (!(o.given[0] && o.given[1] && o.given[2])) return;
    if (std::fabs(o.v[0]) <= 1e-6 && std::fabs(o.v[1]) <= 1e-6) {
        o.state = o.v[2] < -1e-6 ? 2 : 1;
    }
}

// Seen from behind, x changes its sign and y stays. Returns 1 when the point was mirrored.
int ocs_apply(double x, double y, double* ox, double* oy, bool reset) {
    // Read before the reset below, which would clear it.
    int done = dxf().ocs.state == 2;
    *ox = done ? -x : x;
    *oy = y;
    if (reset) ocs_reset();
    return done;
}

// Mirroring reverses the sense of rotation, so clockwise and counter-clockwise are swapped. Call
// it before the extrusion is reset, or the arc keeps its unmirrored kind.
int ocs_arc_kind(int kind) {
    if (dxf().ocs.state != 2) return kind;
    if (kind == IK_ARC_CW) return IK_ARC_CCW;
    if (kind == IK_ARC_CCW) return IK_ARC_CW;
    return kind;
}

// ---------------------------------------------------------------------------
// Sections.

namespace {

// Picks the few variables that the import uses. A code 9 pair names a variable and the pairs after
// it hold its value; those of other variables are passed over by the loop.
int read_header() {
    DxfState& s = dxf();
    for (;;) {
        if (!dxf_read_pair()) return IMPORT_ERR_EOF;
        if (s.code == 0 && dxf_is(s.value, "ENDSEC")) return 0;
        if (s.code != 9) continue;
        if (dxf_is(s.value, "$EXTMIN") || dxf_is(s.value, "$EXTMAX")) {
            bool max = dxf_is(s.value, "$EXTMAX");
            if (max) s.has_extmax = true;
            // Two pairs give x and y; a z value that follows is dropped by the test for code 9.
            // ext holds minimum x and y, then maximum x and y.
            for (int k = 0; k < 2; ++k) {
                if (!dxf_read_pair()) return IMPORT_ERR_EOF;
                // Extents past what the drawing holds (written by some
                // programs for an empty drawing) are no extents: the
                // entities' own are taken.
                double* to = nullptr;
                if (s.code == 10 || s.code == 11)
                    to = &s.ext[max ? 2 : 0];
                else if (s.code == 20 || s.code == 21)
                    to = &s.ext[max ? 3 : 1];
                if (to && !dxf_double_within(s.value, to)) s.bad_extents = true;
            }
        } else if (dxf_is(s.value, "$ACADVER")) {
            if (!dxf_read_pair()) return IMPORT_ERR_EOF;
            g_version = dxf_version_of(s.value, g_version);
        } else if (dxf_is(s.value, "$DWGCODEPAGE")) {
            if (!dxf_read_pair()) return IMPORT_ERR_EOF;
            g_codepage.assign(s.value);
            const int cp = dxf_codepage_of(s.value);
            // The name is kept as written, while an unknown one decodes texts with the default
            // page.
            g_text_cp = cp ? cp : CP_BIG5;
        } else if (dxf_is(s.value, "$INSUNITS")) {
            if (!dxf_read_pair()) return IMPORT_ERR_EOF;
            s.unit_mm = dxf_unit_mm(dxf_int(s.value));
        } else if (dxf_is(s.value, "$DIMASZ")) {
            if (!dxf_read_pair()) return IMPORT_ERR_EOF;
            double d = 0;
            // A size of practically zero or out of range leaves the previous arrow size.
            if (dxf_double_within(s.value, &d) && d >= 1e-10) g_arrow = d;
        }
    }
}

int read_layer_table() {
    DxfState& s = dxf();
    // The layer that the groups belong to, or -1 outside a LAYER record.
    int cur = -1;
    bool ignore = false;  // the record repeats the name of an earlier layer
    for (;;) {
        if (!dxf_read_pair()) return IMPORT_ERR_EOF;
        if (s.code == 0) {
            ignore = false;
            if (dxf_is(s.value, "ENDTAB")) return 0;
            if (dxf_is(s.value, "LAYER")) {
                // The layer is added before its name is known, as the groups can come in different
                // orders; a repeated name takes it back below.
                cur = layer_add();
                if (cur < 0) return IMPORT_ERR_MEMORY;
            } else {
                cur = -1;
            }
            continue;
        }
        if (ignore) continue;
        switch (s.code) {
        case 2: {
            // A name that an earlier layer has already is not added again:
            // the record is dropped and its other groups are ignored.
            if (layer_find_bytes(s.value) >= 0) {
                // Only the last layer can be dropped, and cur is that one while its record is
                // being read.
                if (cur >= 0 && cur == layer_count() - 1) {
                    layer_drop_last();
                    cur = -1;
                    ignore = true;
                }
                break;
            }
            char16_t* w = istr_widen(s.value);
            if (!w) return IMPORT_ERR_MEMORY;
            layer_set_name(cur, w);
            import_release(w);
            break;
        }
        case 6: {
            int t = dxf_line_type_index(s.value);
            // By layer and by block mean nothing for a layer itself, so it becomes continuous.
            if (t == IMPORT_BY_LAYER || t == IMPORT_BY_BLOCK) t = 0;
            layer_set_ltype(cur, t);
            break;
        }
        case 62: {
            int n = dxf_int(s.value);
            // A negative colour marks a layer that is switched off; map_dxf_color drops the sign,
            // so the colour itself is kept.
            if (n < 0) layer_set_state(cur, 0);
            layer_set_colour(cur, map_dxf_color(n));
            break;
        }
        case 70:
            if (cur >= 0) {
                int f = dxf_int(s.value);
                layer_set_slot(cur, 0, f & 0xFF);
                // Bit 1 of the flags is frozen and bit 4 is locked. With both set, the locked call
                // comes second.
                if (f & 1) layer_set_state(cur, IMPORT_LAYER_FROZEN);
                if (f & 4) layer_set_state(cur, IMPORT_LAYER_LOCKED);
            }
            break;
        case 290:
            if (dxf_int(s.value) == 0) layer_set_state(cur, IMPORT_LAYER_NOPLOT);
            break;
        case 370:
            layer_set_width(cur, dxf_line_weight(s.value));
            break;
        default:
            break;
        }
    }
}

int read_tables() {
    DxfState& s = dxf();
    for (;;) {
        if (!dxf_read_pair()) return IMPORT_ERR_EOF;
        if (s.code != 0) continue;
        if (dxf_is(s.value, "TABLE")) {
            if (!dxf_read_pair()) return IMPORT_ERR_EOF;
            int r;
            if (dxf_is(s.value, "LAYER")) {
                r = read_layer_table();
            } else {
                // Other tables are passed over line by line, without regard to pairs. The error
                // stands until ENDTAB is found, so a file that ends inside a table fails.
                r = IMPORT_ERR_EOF;
                while (dxf_read_line())
                    if (dxf_is(s.value, "ENDTAB")) {
                        r = 0;
                        break;
                    }
            }
            if (r) return r;
        } else if (dxf_is(s.value, "ENDSEC")) {
            // Entities need a layer to refer to, so an empty table gets layer "0".
            if (layer_count() == 0 && layer_add_named("0") < 0) return IMPORT_ERR_MEMORY;
            return 0;
        }
    }
}

const EntEntry* entity_of(std::string_view v) {
    for (const auto& e : kEntities)
        if (dxf_is(v, e.name)) return &e;
    return nullptr;
}

// Takes back what a reader put into the target list after `before` (the
// list's last record when the reader started).
void drop_made_since(IMPORT_NODE* before) {
    IMPORT_EHEAD* h = import_target();
    if (!h) return;
    // Works backwards from the end, so records older than the reader's stay. A null `before` means
    // that the list was empty and empties it again.
    while (h->last && h->last != before) {
        IMPORT_NODE* n = h->last;
        ehead_unlink(h, n);
        import_free_node(n);
    }
}

// After a reader gave up on its entity: reads on to the next entity's name
// (the code-0 pair the loop expects), or to the SEQEND of a polyline.
// False at the end of the file.
bool skip_to_next_entity(bool seqend) {
    DxfState& s = dxf();
    if (s.code == 0 && seqend && dxf_is(s.value, "SEQEND")) return true;
    // A state with code 0 is taken as having only its code line read. A caller whose reader has
    // already taken the full pair must not come here, or that entity's name would be lost; the
    // loop tests s.code for this.
    if (s.code == 0 && !seqend) {
        // Stopped on the code line of the next group 0.
        return dxf_read_line();
    }
    for (;;) {
        if (!dxf_read_pair()) return false;
        if (s.code != 0) continue;
        if (!seqend || dxf_is(s.value, "SEQEND")) return true;
    }
}

// The entities of the ENTITIES section or of one block body, into the
// target list, up to ENDBLK or ENDSEC.
int entity_loop() {
    DxfState& s = dxf();
    s.last = IPT{0, 0};
    ocs_reset();
    s.pending = 0;
    s.layer_found = false;
    if (!dxf_read_pair()) return IMPORT_ERR_EOF;
    for (;;) {
        if (s.code == 0) {
            // A basic entity is complete only when the next code 0 comes, so it is made here,
            // before layer, colour and the rest go back to their defaults.
            if (s.pending) {
                // Lines and points are stored in world coordinates, so their extrusion must not
                // mirror them.
                if (s.pending == PEND_LINE || s.pending == PEND_POINT) ocs_reset();
                if (kEmitBasic(s.pending)) return IMPORT_ERR_MEMORY;
                s.pending = 0;
            }
            ocs_reset();
            // Each entity starts from these values, so that a property it does not give is not
            // inherited from the entity before.
            set_cur_layer(default_layer_index());
            set_cur_colour(255);
            set_cur_ltype(255);
            set_cur_width_code(-1);
            const EntEntry* e = entity_of(s.value);
            if (e) {
                switch (e->way) {
                case EntWay::End:
                    return 0;
                case EntWay::Basic:
                    s.pending = e->basic;
                    // Groups missing from the file then count as 0 instead of the last entity's
                    // value.
                    s.g10 = s.g20 = s.g11 = s.g21 = s.g12 = s.g22 = s.g13 = s.g23 = 0;
                    s.g40 = s.g50 = s.g51 = 0;
                    break;
                case EntWay::HandBack:
                    if (e->reader) {
                        // The reader leaves the next code-0 pair in the state.
                        IMPORT_NODE* before = import_target() ? import_target()->last : nullptr;
                        if (int r = e->reader()) {
                            if (!dxf_entity_fault(r)) return r;
                            // An entity that cannot be read is passed over.
                            dxf_count_skipped(r);
                            drop_made_since(before);
                            ocs_reset();
                            if (s.code != 0 && !skip_to_next_entity(false)) return IMPORT_ERR_EOF;
                        }
                        // Goes round without reading, because the next entity's pair is already in
                        // the state.
                        continue;
                    }
                    break;
                case EntWay::StopAtCode:
                    if (e->reader) {
                        IMPORT_NODE* before = import_target() ? import_target()->last : nullptr;
                        if (int r = e->reader()) {
                            if (!dxf_entity_fault(r)) return r;
                            dxf_count_skipped(r);
                            drop_made_since(before);
                            ocs_reset();
                            if (!skip_to_next_entity(false)) return IMPORT_ERR_EOF;
                            continue;
                        }
                        ocs_reset();
                        // The reader stopped after the code line, so just the name line is
                        // missing; reading a whole pair here would take the name for a code.
                        s.code = 0;
                        if (!dxf_read_line()) return IMPORT_ERR_EOF;
                        continue;
                    }
                    break;
                case EntWay::Attdef:
                    // Inside a block the definition is not drawn: its groups run through the loop
                    // without a pending entity and have no effect on records.
                    if (e->reader && !s.in_blocks) {
                        IMPORT_NODE* before = import_target() ? import_target()->last : nullptr;
                        if (int r = e->reader()) {
                            if (!dxf_entity_fault(r)) return r;
                            dxf_count_skipped(r);
                            drop_made_since(before);
                            ocs_reset();
                            if (s.code != 0 && !skip_to_next_entity(false)) return IMPORT_ERR_EOF;
                        }
                        continue;
                    }
                    break;
                case EntWay::Polyline:
                    if (e->reader) {
                        IMPORT_NODE* before = import_target() ? import_target()->last : nullptr;
                        if (int r = e->reader()) {
                            if (!dxf_entity_fault(r)) return r;
                            dxf_count_skipped(r);
                            drop_made_since(before);
                            ocs_reset();
                            if (!skip_to_next_entity(true)) return IMPORT_ERR_EOF;
                        }
                    }
                    // The state holds the SEQEND pair, which is used up, so the loop reads on.
                    break;
                }
            }
        } else {
            // Groups of basic entities. Those of an unknown entity land here too, but without a
            // pending kind nothing is made from them.
            switch (s.code) {
            case 8:
                dxf_take_layer(s.value);
                break;
            case 6:
                if (s.layer_found) set_cur_ltype(dxf_line_type_index(s.value));
                break;
            case 62:
                if (s.layer_found) set_cur_colour(dxf_color_index(s.value));
                break;
            case 370:
                if (s.layer_found) set_cur_width(dxf_line_weight(s.value));
                break;
            case 10: s.g10 = dxf_double(s.value); break;
            case 20: s.g20 = dxf_double(s.value); break;
            case 11: s.g11 = dxf_double(s.value); break;
            case 21: s.g21 = dxf_double(s.value); break;
            case 12: s.g12 = dxf_double(s.value); break;
            case 22: s.g22 = dxf_double(s.value); break;
            case 13: s.g13 = dxf_double(s.value); break;
            case 23: s.g23 = dxf_double(s.value); break;
            case 40: s.g40 = dxf_double(s.value); break;
            case 50: s.g50 = dxf_double(s.value); break;
            case 51: s.g51 = dxf_double(s.value); break;
            case 210: ocs_set(0, dxf_double(s.value)); break;
            case 220: ocs_set(1, dxf_double(s.value)); break;
            case 230: ocs_set(2, dxf_double(s.value)); break;
            default:
                break;
            }
        }
        if (!dxf_read_pair()) return IMPORT_ERR_EOF;
    }
}

// Reads the blocks one by one: first name and base point, then the body with the block's member
// list as target.
int read_blocks() {
    DxfState& s = dxf();
    for (;;) {
        if (!dxf_read_pair()) return IMPORT_ERR_EOF;
        if (s.code != 0) continue;
        if (dxf_is(s.value, "ENDSEC")) return 0;
        if (!dxf_is(s.value, "BLOCK")) continue;

        std::string name;
        double bx = 0, by = 0;
        bool ended = false;  // the header ran into the block's ENDBLK
        for (;;) {
            // Remembers where the pair starts: a code 0 already belongs to the first member, and
            // entity_loop reads that pair itself.
            off_t at = s.file.tell();
            if (!dxf_read_pair()) return IMPORT_ERR_EOF;
            if (s.code == 0) {
                if (dxf_is(s.value, "ENDBLK")) {
                    ended = true;
                } else if (!s.file.seek(at)) {
                    return IMPORT_ERR_EOF;
                }
                break;
            }
            if (s.code == 2) {
                name.assign(s.value);
            } else if (s.code == 10) {
                bx = dxf_double(s.value);
            } else if (s.code == 20) {
                by = dxf_double(s.value);
                // The base point's y ends the header; groups between it and the first member go
                // through entity_loop without making anything.
                break;
            }
        }
        IMPORT_BLOCK* b = import_new_block(import_block_head());
        if (!b) return IMPORT_ERR_MEMORY;
        // Keeps the block out of an index built while its body is read, as it has no name yet.
        s.block_open = b;
        s.fit_divisor = block_fit_divisor(name);
        s.grow = block_grow(name);
        // Only values other than the usual 10 and 1 are recorded, so a block without an entry has
        // the usual ones.
        if (s.fit_divisor != 10) s.block_record_divisor[b] = s.fit_divisor;
        if (s.grow != 1) s.block_record_grow[b] = s.grow;
        // A header that ran into ENDBLK leaves a block without members; the
        // next block's entities stay the next block's.
        if (!ended) {
            import_set_target(&b->members);
            int r = entity_loop();
            import_set_target(nullptr);
            if (r) return r;
        }
        b->base = IPT{bx, by};
        istr_assign(&b->name, name);
        s.block_open = nullptr;
        // An empty name is allowed; a missing string for a real name means that memory ran out.
        if (!name.empty() && !b->name.w) return IMPORT_ERR_MEMORY;
        if (!dxf_index_add_block(b)) return IMPORT_ERR_MEMORY;
    }
}

}  // namespace

// Runs through the file until its EOF entry; sections without a reader are passed over pair by
// pair. The first error ends the read, and a file that stops without EOF is an error too.
int dxf_read_sections() {
    DxfState& s = dxf();
    for (;;) {
        if (!dxf_read_pair()) return IMPORT_ERR_EOF;
        if (s.code != 0) continue;
        if (dxf_is(s.value, "EOF")) return 0;
        if (!dxf_is(s.value, "SECTION")) continue;
        if (!dxf_read_pair()) return IMPORT_ERR_EOF;
        int r = 0;
        if (dxf_is(s.value, "HEADER")) {
            r = read_header();
        } else if (dxf_is(s.value, "TABLES")) {
            r = read_tables();
        } else if (dxf_is(s.value, "BLOCKS")) {
            s.in_blocks = true;
            r = scan_block_scales();
            if (!r) r = read_blocks();
            s.in_blocks = false;
            // Nested references are resolved after the whole section, since a block may refer to
            // one that is defined later.
            if (!r) r = resolve_nested_inserts();
        } else if (dxf_is(s.value, "ENTITIES")) {
            // A file without a TABLES section has no layers yet.
            if (layer_count() == 0 && layer_add_named("0") < 0) return IMPORT_ERR_MEMORY;
            import_set_target(import_entity_head());
            r = entity_loop();
            // The target is cleared on failure too, so that nothing is appended to the list
            // outside the section.
            import_set_target(nullptr);
            if (!r) {
                // What the section's last entity left current is put back to
                // the values between entities: ByBlock widths become by layer.
                set_cur_width_code(-1);
                resolve_byblock_entities(import_entity_head());
            }
        }
        if (r) return r;
    }
}

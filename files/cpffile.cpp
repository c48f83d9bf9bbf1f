/*
 * Converts between the drawing list and CPF bytes: a fixed-size header, a layer table, then a run
 * of records that each begin with a 32-bit word holding colour, layer, type and flags. Saving
 * builds all bytes in memory, flattening block inserts and dimensions into plain shapes through a
 * transform carried down the recursion, and only then writes the file. Loading reads records into
 * a separate list, and joins that list to the drawing only when the whole file was read. Both
 * directions work on the global layer table, so the layer numbers of a file mean something only
 * beside the table they were written with.
 */
#include "files/cpffile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/coord_limit.h"
#include "core/docstate.h"
#include "core/entity_ops.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "files/cpfskip.h"
#include "files/wrdfile.h"
#include "platform/bytes.h"
#include "platform/files.h"

const char kCpfHeaderText[] = "#ZEMRAK TECHNOLOGY CO., LTD        PELTAVIR VERSION 3.01";
const uint8_t kCpfFixedBytes[CPF_FIXED_SIZE] = {};

namespace {

constexpr int kStrCannotOpen = 2021;
constexpr int kStrWriteError = 2025;
constexpr int kStrReadError = 2026;
constexpr int kStrBadFormat = 2027;
constexpr int kStrDropped = 3010;
constexpr double kPi = 3.14159265358979323846;
// Inserts at this depth or deeper are left out, which also ends the recursion for a block that
// contains itself.
constexpr int kMaxNesting = 32;
// Offset in the header text of the second piece that a reader compares; the version text after it
// is not compared.
constexpr size_t kMarkAt = 35;
// Size of a name field in the layer table: the writer puts in at most 8 bytes of a name and pads
// the field to 9.
constexpr size_t kLayerNameBytes = 9;

bool finite_coord(double v) { return drawing_number_ok(v); }

// --- writing ----------------------------------------------------------------------------

struct CpfWriter {
    ByteWriter& w;
    // File number of each layer in the table, filled by layers(), which must run before list() or
    // every entity would be written on layer 0.
    std::vector<int16_t> layer_map;
    // Counts the shape words for the header; pline() also compares it to see whether a segment
    // wrote anything.
    uint32_t records = 0;

    explicit CpfWriter(ByteWriter& out) : w(out) {}

    // Coordinates are transformed in double precision and narrowed to 32-bit floats only when
    // stored, so rounding does not build up through nested blocks.
    void pt(DPT p, const XFORM* m) {
        DPT q;
        xform_apply_pt(p, m, &q);
        w.f32(static_cast<float>(q.x));
        w.f32(static_cast<float>(q.y));
    }
    void word(uint32_t v) {
        w.u32(v);
        ++records;
    }
    static uint32_t with_type(uint32_t word, uint8_t type) {
        // Replaces bits 16 to 23 and keeps the rest: 0x00000305 (layer 3, colour 5) with type 6
        // gives 0x00060305.
        return (word & ~0x00FF0000u) | (static_cast<uint32_t>(type) << 16);
    }

    void layers();
    void list(const EHEAD* h, const XFORM* m, int mirror, int distort, const uint32_t* inherited, int depth);
    void entity(const ENODE* e, const XFORM* m, int mirror, int distort, const uint32_t* inherited, int depth);
    void arc(uint32_t word, uint8_t type, DPT sp, DPT ep, DPT cp, const XFORM* m, int mirror, int distort);
    void split_arc(uint32_t word, uint8_t type, DPT sp, DPT ep, DPT cp, const XFORM* m);
    void pline(const PNODE* p, uint32_t base, const XFORM* m, int mirror, int distort);
    int segment(const ENODE* s, DPT start, uint32_t bits, uint32_t arc_bits, uint32_t bezier4_bits, const XFORM* m,
                int mirror, int distort);
};

// The records of a line, arc or curve from start: a line by its ends, a
// three-point curve by its ends and control point, a four-point curve by its
// start, controls and end, an arc by the arc's records.  An arc's word also
// takes arc_bits, a four-point curve's bezier4_bits.  0 for other types.
int CpfWriter::segment(const ENODE* s, DPT start, uint32_t bits, uint32_t arc_bits, uint32_t bezier4_bits,
                       const XFORM* m, int mirror, int distort) {
    auto sink = seg_sink(
        [&](DPT sp, DPT ep) {
            // The control points of curves go through the same transform as the ends, so curves
            // need no special case for mirroring or uneven scale; only arcs do.
            word(with_type(bits, CPF_REC_LINE));
            pt(sp, m);
            pt(ep, m);
        },
        [&](int type, DPT sp, DPT ep, DPT cp) {
            arc(bits | arc_bits, static_cast<uint8_t>(type), sp, ep, cp, m, mirror, distort);
        },
        [&](DPT sp, DPT ep, DPT cp) {
            word(with_type(bits, CPF_REC_BEZIER3));
            pt(sp, m);
            pt(ep, m);
            pt(cp, m);
        },
        [&](DPT sp, DPT ep, DPT cp, DPT cp2) {
            word(with_type(bits | bezier4_bits, CPF_REC_BEZIER4));
            pt(sp, m);
            pt(cp, m);
            pt(cp2, m);
            pt(ep, m);
        });
    return entity_ops(s->type).trace(s, start, sink);
}

// Writes the layer table and numbers the layers for the records that follow. The table's own word
// goes out through w.u32 and not word(), so it does not enter the record count.
void CpfWriter::layers() {
    const int n = layer_table.GetCount();
    layer_map.assign(static_cast<size_t>(n), 0);
    std::vector<int> listed;
    for (int i = 0; i < n; ++i) {
        const char* name = layer_table.GetName(i);
        if (name && name[0] == '*') continue;
        // Layers whose names begin with "*" are passed over, so file numbers close up: a table of
        // "0", "*SYS", "A" gives the map 0, 0, 1 and lists two layers.
        layer_map[static_cast<size_t>(i)] = static_cast<int16_t>(listed.size());
        listed.push_back(i);
    }
    w.u32(CPF_LAYER_TABLE_WORD);
    // The length counts what follows it: 2 bytes for the number of layers and 11 for each (2 of
    // flags, 9 of name). Two layers give 24. A reader that does not want the table skips by this
    // value.
    w.u16(static_cast<uint16_t>(11 * listed.size() + 2));
    w.u16(static_cast<uint16_t>(listed.size()));
    for (int i : listed) {
        int color = layer_table.GetColor(i);
        if (color < 0 || color >= 16) color = CPF_DEFAULT_COLOR;
        // Colour in the low four bits and 0x40 for a layer that is not off: colour 7 gives 0x47
        // when on and 0x07 when off.
        const uint16_t flags =
            static_cast<uint16_t>(color | (layer_table.GetState(i) != LAYER_OFF ? 0x40 : 0));
        w.u16(flags);
        const char* name = layer_table.GetName(i);
        w.padded(std::string_view(name, strnlen(name, kLayerNameBytes - 1)), kLayerNameBytes);
    }
}

void CpfWriter::list(const EHEAD* h, const XFORM* m, int mirror, int distort, const uint32_t* inherited,
                     int depth) {
    // Stops at the list's count or at a null link, whichever comes first.
    const ENODE* e = h->first;
    for (int i = 0; e && i < h->no; ++i, e = e->next) {
        // Neither "*SYS" nor a layer the table does not hold is written.
        if (layer_table.IsSys(e->layer) != 0) continue;
        entity(e, m, mirror, distort, inherited, depth);
    }
}

// Writes one entity under the transform m. mirror counts the mirrored inserts around it and
// distort the unevenly scaled ones; inherited, when given, is the word of the enclosing insert or
// dimension, whose colour and layer the entity takes in place of its own.
void CpfWriter::entity(const ENODE* e, const XFORM* m, int mirror, int distort, const uint32_t* inherited,
                       int depth) {
    uint32_t base;
    if (inherited) {
        // Just the colour and layer bytes pass down; type and flag bits belong to each record.
        base = *inherited & 0xFFFF;
    } else {
        base = static_cast<uint32_t>(cpf_color(e));
        if (e->color == 255) base |= CPF_BY_LAYER;
        const int16_t l = e->layer < layer_map.size() ? layer_map[e->layer] : 0;
        // The layer has one byte in the word, here bits 8 to 15.
        base |= static_cast<uint32_t>(static_cast<uint8_t>(l)) << 8;
    }
    const SNODE* s = as_seg(e);
    if (is_segment_type(e->type)) {
        // A distorted arc becomes several curves, so it is given the segment flag, which lets a
        // reader join the pieces into one polyline. Lines and curves stay single records and do
        // not take the flag.
        segment(e, s->sp, base, distort ? static_cast<uint32_t>(CPF_SEGMENT) : 0u, 0u, m, mirror, distort);
        return;
    }
    switch (e->type) {
    case ET_POINT:
        word(with_type(base, CPF_REC_POINT));
        pt(s->sp, m);
        break;
    case ET_CIRCLE: {
        const CNODE* c = as_circle(e);
        if (distort) {
            const DPT start{c->cp.x + c->rad, c->cp.y};
            // Equal start and end points make split_arc sweep a full turn: 1 + floor(9) = 10
            // pieces of 36 degrees, marked as one closed polyline.
            split_arc(base | CPF_SEGMENT | CPF_CLOSED, ET_ARC_CCW, start, start, c->cp, m);
            break;
        }
        // The radius times the transform's scale (the length it gives a
        // unit step along x; the same in every direction when it does not
        // distort).  Measured between the placed centre and a placed rim
        // point instead, a radius small beside the centre's coordinates
        // lost its last bits or all of them, so a file read and written
        // again changed.
        word(with_type(base, CPF_REC_CIRCLE));
        pt(c->cp, m);
        w.f32(static_cast<float>(std::fabs(c->rad) * std::hypot(m->a, m->b)));
        break;
    }
    case ET_PLINE: pline(as_pline(e), base, m, mirror, distort); break;
    case ET_INSERT: {
        const INSERT* i = as_insert(e);
        if (i->code == ' ' || depth >= kMaxNesting) break;
        // An insert whose block cannot be found writes nothing, and the save goes on.
        BLOCK* b = resolve_block(i->block);
        if (!b) break;
        XFORM im;
        const int mirrored = insert_xform(i, &im);
        // The insert's own placement comes first and then the outer transform, so members go from
        // block coordinates straight to drawing coordinates.
        xform_concat(&im, m);
        const uint32_t own = base;
        // distort only grows on the way down, so everything below one distorted insert has its
        // arcs split, even if a deeper insert is even. The address of own stays valid because
        // list() returns before it goes out of scope.
        list(&b->members, &im, mirror + mirrored, distort + ((i->flags & EF_DISTORTED) ? 1 : 0), &own, depth + 1);
        break;
    }
    case ET_DIMENSION: {
        // The file has no dimension record: its drawn parts stand for it.
        const uint32_t own = base;
        list(&as_dim(e)->parts, m, mirror, distort, &own, depth + 1);
        break;
    }
    default: break;
    }
}

void CpfWriter::arc(uint32_t word_bits, uint8_t type, DPT sp, DPT ep, DPT cp, const XFORM* m, int mirror,
                    int distort) {
    if (distort) {
        split_arc(word_bits, type, sp, ep, cp, m);
        return;
    }
    // A mirror turns the direction of an arc round and a second one turns it back, so only an odd
    // count swaps the type. The points need no exchange, as they go through the transform in any
    // case.
    if (mirror % 2) type = static_cast<uint8_t>(type == ET_ARC_CW ? ET_ARC_CCW : ET_ARC_CW);
    word(with_type(word_bits, type));
    pt(sp, m);
    pt(ep, m);
    pt(cp, m);
}

// The arc as three-point curves of at most 40 degrees, each with its
// control point where the tangents at its ends cross; the first piece has
// the given word, the others continue it.
void CpfWriter::split_arc(uint32_t first, uint8_t type, DPT sp, DPT ep, DPT cp, const XFORM* m) {
    const double r = std::hypot(sp.x - cp.x, sp.y - cp.y);
    // With no radius, or an end on the centre, there is no direction to measure. Nothing is
    // written then and the record count stays as it was, which pline() relies on.
    if (r < 1e-8 || std::fabs(ep.x - cp.x) + std::fabs(ep.y - cp.y) < 1e-5) return;
    double a0 = std::atan2(sp.y - cp.y, sp.x - cp.x);
    double a1 = std::atan2(ep.y - cp.y, ep.x - cp.x);
    if (type == ET_ARC_CW) {
        // A clockwise arc needs a0 above a1. From 10 to 30 degrees a0 becomes 370, the sweep is
        // -340 and n is 1 + floor(8.5) = 9. Equal angles give a full turn, not an empty arc.
        if (!(a0 > a1)) a0 += 2 * kPi;
    } else {
        if (!(a1 > a0)) a1 += 2 * kPi;
    }
    const double sweep = a1 - a0;
    // One piece for each begun 40 degrees: a sweep of 90 gives 1 + floor(2.25) = 3 pieces of 30
    // degrees.
    const int n = 1 + static_cast<int>(std::floor(std::fabs(sweep) * 9 / (2 * kPi)));
    const double step = sweep / n;
    // Distance from the centre to the crossing of the end tangents. For a piece of 36 degrees it
    // is r / cos(18), about 1.051 r. No piece passes 40 degrees, so the cosine stays well away
    // from zero.
    const double reach = r / std::cos(step / 2);
    DPT from = sp;
    for (int k = 1; k <= n; ++k) {
        const double t = a0 + step * k;
        const double mid = t - step / 2;
        // Points are computed on the circle through sp, the last one too, so an ep at a slightly
        // different radius is replaced by the point of that circle in its direction.
        const DPT to{cp.x + r * std::cos(t), cp.y + r * std::sin(t)};
        const DPT ctl{cp.x + reach * std::cos(mid), cp.y + reach * std::sin(mid)};
        word(with_type(k == 1 ? first : first | CPF_CONTINUES, CPF_REC_BEZIER3));
        pt(from, m);
        pt(to, m);
        pt(ctl, m);
        // Each piece starts at exactly the point where the one before ended, so rounding leaves no
        // gaps.
        from = to;
    }
}

// Writes a polyline as a run of segment records: the first lacks the continue flag and so opens a
// new polyline for the reader, and the rest carry it.
void CpfWriter::pline(const PNODE* p, uint32_t base, const XFORM* m, int mirror, int distort) {
    const double dx = p->ep.x - p->sp.x, dy = p->ep.y - p->sp.y;
    uint32_t bits = base | CPF_SEGMENT;
    // Ends no more than 0.0001 apart count as closed, since 1e-8 is the squared distance.
    if (dx * dx + dy * dy <= 1e-8) bits |= CPF_CLOSED;
    bool first = true;
    const ENODE* s = p->segs.first;
    for (int i = 0; s && i < p->segs.no; ++i, s = s->next) {
        DPT start;
        seg_start_pt(p, s, &start);
        const uint32_t w0 = first ? bits : bits | CPF_CONTINUES;
        const uint32_t before = records;
        // A four-point curve's node kind goes with its record.
        const uint32_t node = ((s->flags & EF_NODE_KIND_MASK) >> EF_NODE_KIND_SHIFT) << CPF_NODE_SHIFT;
        segment(s, start, w0, 0u, node, m, mirror, distort);
        // Cleared once a record has really gone out. If the first segment writes nothing, as an
        // arc without radius does, the next must still open the polyline, or a reader would attach
        // it to the shape before.
        if (records != before) first = false;
    }
}

}  // namespace

// Colour number from 0 to 15 for the file. 255 means the layer's colour and is looked up here;
// anything outside the range becomes the default.
int cpf_color(const ENODE* e) {
    int c = e->color;
    if (c == 255) c = layer_table.GetColor(e->layer);
    return c >= 0 && c < 16 ? c : CPF_DEFAULT_COLOR;
}

// Fills out with the complete file and returns 0, or returns CPF_SAVE_WRITE_ERROR and leaves out
// untouched. A null stamp leaves zeros in its place. The shared ext_ extents are recomputed on the
// way.
int build_cpf_bytes(std::string& out, const uint8_t* stamp) {
    ByteWriter w;
    uint8_t header[CPF_HEADER_SIZE] = {};
    std::memcpy(header, kCpfHeaderText, sizeof kCpfHeaderText);
    std::memcpy(header + CPF_FIXED_AT, kCpfFixedBytes, CPF_FIXED_SIZE);
    if (stamp) std::memcpy(header + CPF_STAMP_AT, stamp, WRD_STAMP_SIZE);
    w.bytes(header, sizeof header);
    w.seek(CPF_VERSION_AT);
    w.u16(CPF_VERSION);
    // The extents of what the file holds: entities of "*SYS" layers are not
    // written, so they do not widen the box either.
    double box[4];
    // The default box stands when there is no entity to store.
    ext_default_box(&box[0], &box[1], &box[2], &box[3]);
    bool stored = false;
    ext_reset();
    const ENODE* e = draw_list.first;
    for (int i = 0; e && i < draw_list.no; ++i, e = e->next) {
        if (layer_table.IsSys(e->layer) != 0) continue;
        stored = true;
        // Entities on layers that are off are written to the file but do not widen the box.
        if (layer_table.GetState(e->layer) != LAYER_OFF) ext_add_box(entity_box_walked(e, CURVE_STEPS_ADAPTIVE));
    }
    if (stored) box[0] = ext_min_x, box[1] = ext_min_y, box[2] = ext_max_x, box[3] = ext_max_y;
    w.seek(CPF_EXTENTS_AT);
    for (double v : box) w.f64(v);
    w.seek(CPF_HEADER_SIZE);

    CpfWriter cw(w);
    cw.layers();
    XFORM identity;
    xform_identity(&identity);
    cw.list(&draw_list, &identity, 0, 0, nullptr, 0);
    // The count goes in last: its upper half lies over bytes 84-85 of min x.
    const size_t end = w.size();
    w.seek(CPF_COUNT_AT);
    w.u32(cw.records);
    // Returns to the end after the patch, so the writer's position is again behind the last
    // record.
    w.seek(end);
    if (!w.ok()) return CPF_SAVE_WRITE_ERROR;
    out = w.str();
    return 0;
}

// Returns 0, -2 when the path is empty or the file cannot be created, or another write error. The
// bytes are complete before the file is touched, so a failed build leaves an existing file as it
// was.
int save_cpf_file(const char* path) {
    if (!path || !*path) {
        file_error(kStrCannotOpen, "");
        return -2;
    }
    char text[600];
    std::snprintf(text, sizeof text, "%s %s", cmd_name, path);
    prompt(text);
    uint8_t stamp[WRD_STAMP_SIZE];
    make_header_stamp(static_cast<long long>(std::time(nullptr)), stamp);
    std::string bytes;
    int r = build_cpf_bytes(bytes, stamp);
    if (r != 0) {
        file_error(kStrWriteError, path);
    } else {
        r = write_drawing_file(path, bytes, CPF_SAVE_WRITE_ERROR);
        if (r == -1) r = -2;  // the file cannot be created
    }
    set_prompt("");
    return r;
}

// --- reading ----------------------------------------------------------------------------

namespace {

// Reads the records one after another. The open polyline, the current layer and colour and the
// layer numbering carry over from one record to the next, so records must be read in file order.
struct CpfReader {
    ByteReader r;
    EHEAD* out;
    double dx, dy;
    // Set when the drawing already has user entities: the file's layer table is then skipped and
    // everything read goes onto layer "0", or onto the current layer if there is no "0".
    bool merge = false;
    bool shifted = false;  // a type-20 record was seen
    bool shapes_seen = false;  // a shape record was read
    int layer = 0;
    int color = 255;
    int zero_layer = 0;
    // The table index of each record of the file's layer table: kOwnLayer
    // for a name of the program's own layers, kForeignLayer for one not
    // taken; empty before a layer table.
    static constexpr int kOwnLayer = -1, kForeignLayer = -2;
    std::vector<int> file_layers;
    // The polyline that continuing segments are added to; null when none is open.
    PNODE* pline = nullptr;
    CpfReadCounts counts;

    CpfReader(std::string_view bytes, EHEAD* list, double x, double y) : r(bytes), out(list), dx(x), dy(y) {}

    DPT point() {
        // Two statements keep x read before y. The offset is added here to every point, but never
        // to a radius.
        const double x = r.f32();
        const double y = r.f32();
        return {x + dx, y + dy};
    }
    static bool good(DPT p) { return finite_coord(p.x) && finite_coord(p.y); }

    int run();
    int layer_record();
    int shape(uint32_t word, uint8_t type);
    // Both values are stored as single bytes. run() has already turned the negative layer marks
    // into a real index by the time this is called.
    void take(ENODE* e) {
        e->layer = static_cast<uint8_t>(layer);
        e->color = static_cast<uint8_t>(color);
    }
};

int CpfReader::layer_record() {
    const uint16_t len = r.u16();
    // A layer table behind entities would renumber their layers under them
    // (or leave them on layers that no longer exist): it is read past like
    // a merged file's.
    if (merge || shapes_seen) {
        r.skip(len);
        return r.ok() ? 0 : CPF_LOAD_SHORT;
    }
    const uint16_t n = r.u16();
    struct Rec {
        std::string name;
        int state, color;
    };
    std::vector<Rec> recs;
    for (int i = 0; i < n && r.ok(); ++i) {
        const uint16_t flags = r.u16();
        // The names are read completely before the table is changed, so a table cut short leaves
        // the existing layers alone.
        std::string name = r.big5_field(kLayerNameBytes);
        recs.push_back({std::move(name), (flags & 0x40) ? LAYER_ON : LAYER_OFF, flags & 0x0F});
    }
    if (!r.ok()) return CPF_LOAD_SHORT;
    // Names beginning with "*" belong to the program's own layers, which no
    // save writes: such a record in a file is not taken, and its entities
    // come onto layer "0" (a "*SYS" one would have hidden them and left them
    // out of the next save).
    file_layers.assign(recs.size(), kForeignLayer);
    // A table without one ordinary name does not replace the layers; its entities go onto layer
    // "0" and are not counted as foreign.
    bool any = false;
    for (const Rec& rec : recs) any = any || rec.name.empty() || rec.name[0] != '*';
    if (!any) {
        file_layers.assign(recs.size(), kOwnLayer);
        return 0;
    }
    layer_table.RemoveAll();
    for (size_t i = 0; i < recs.size(); ++i) {
        const Rec& rec = recs[i];
        if (!rec.name.empty() && rec.name[0] == '*') {
            file_layers[i] = kOwnLayer;
            continue;
        }
        // Records past the limit keep kForeignLayer, so their entities move to the zero layer and
        // are counted.
        if (layer_table.GetCount() >= 256) break;  // entities keep their layer in one byte
        file_layers[i] = layer_table.Add(rec.name.c_str(), rec.state, rec.color, 0);
    }
    // RemoveAll made the old index meaningless, so it is looked up again.
    zero_layer = layer_table.Find("0") >= 0 ? layer_table.Find("0") : 0;
    return 0;
}

int CpfReader::shape(uint32_t word, uint8_t type) {
    // Bytes after the start point, by type: 8 for one more point, 16 for two, 24 for three, 4 for
    // a radius.
    static const int body[8] = {0, 8, 16, 16, 4, 0, 16, 24};
    DPT sp = point();
    // The whole body is taken before its values are checked, so a dropped record still leaves the
    // reader at the next word.
    ByteReader rest = r.sub(static_cast<size_t>(body[type]));
    if (!r.ok()) return CPF_LOAD_SHORT;
    DPT a{}, b{}, c{};
    double radius = 0;
    if (type == CPF_REC_CIRCLE) {
        radius = rest.f32();
    } else if (body[type] >= 8) {
        a = {rest.f32() + dx, rest.f32() + dy};
        if (body[type] >= 16) b = {rest.f32() + dx, rest.f32() + dy};
        if (body[type] >= 24) c = {rest.f32() + dx, rest.f32() + dy};
    }
    if (!good(sp) || !good(a) || !good(b) || !good(c) || !finite_coord(radius)) {
        // A dropped record that starts a polyline ends the one before.
        if (!(word & CPF_CONTINUES)) pline = nullptr;
        ++counts.dropped;
        return 0;
    }
    const bool segment = (word & CPF_SEGMENT) && type != CPF_REC_CIRCLE && type != CPF_REC_POINT;
    if (segment) {
        // A continuing record with no open polyline starts one at its own start point. Otherwise
        // sp is not used, and the segment runs on from the polyline's last point.
        if (!(word & CPF_CONTINUES) || !pline) {
            pline = new_pline_at(out, sp);
            if (!pline) return CPF_LOAD_NO_MEMORY;
            take(pline);
            if (word & CPF_CLOSED) pline->flags |= EF_CLOSED;
        }
        SNODE* s = nullptr;
        switch (type) {
        case CPF_REC_LINE: s = CREAT_SET_PLINE(pline, a); break;
        case CPF_REC_ARC_CW:
        case CPF_REC_ARC_CCW: s = CREAT_SET_PARC(pline, type, a, b); break;
        case CPF_REC_BEZIER3: s = CREAT_SET_PBEZ3(pline, a, b); break;
        case CPF_REC_BEZIER4:
            // The file order is start, two controls, end, so the end is in c and the controls are
            // in a and b.
            s = CREAT_SET_PBEZ4(pline, c, a, b);
            if (s) s->flags |= ((word >> CPF_NODE_SHIFT) & 3u) << EF_NODE_KIND_SHIFT;
            break;
        default: break;
        }
        return s ? 0 : CPF_LOAD_NO_MEMORY;
    }
    // A shape that is not a segment closes the open polyline; a later continuing record then
    // starts a new one.
    pline = nullptr;
    ENODE* e = nullptr;
    switch (type) {
    case CPF_REC_LINE: e = new_line(out, sp, a); break;
    case CPF_REC_ARC_CW:
    case CPF_REC_ARC_CCW: e = new_arc(out, type, sp, a, b); break;
    case CPF_REC_CIRCLE: e = new_circle(out, sp, radius); break;
    case CPF_REC_POINT: e = new_point(out, sp); break;
    case CPF_REC_BEZIER3: e = new_bezier3(out, sp, a, b); break;
    case CPF_REC_BEZIER4: e = new_bezier4(out, sp, c, a, b); break;
    default: break;
    }
    if (!e) return CPF_LOAD_NO_MEMORY;
    take(e);
    return 0;
}

// Checks the header, then reads to the end of the bytes; the record count in the header is not
// consulted. Entities made before a failure stay in the list, and the caller has to free them.
int CpfReader::run() {
    if (r.size() < CPF_HEADER_SIZE) return CPF_LOAD_BAD;
    const std::string_view head(reinterpret_cast<const char*>(r.view(CPF_HEADER_SIZE).data()), CPF_HEADER_SIZE);
    if (head.substr(0, 7) != std::string_view(kCpfHeaderText, 7) ||
        head.substr(kMarkAt, 8) != std::string_view(kCpfHeaderText + kMarkAt, 8))
        return CPF_LOAD_BAD;
    // Decided once before any record, so entities added during the read cannot change how layers
    // are treated halfway.
    merge = drawing_has_user_entities() != 0;
    zero_layer = layer_table.Find("0") >= 0 ? layer_table.Find("0") : layer_table.GetCurrent();
    layer = zero_layer;
    while (!r.at_end()) {
        const uint32_t word = r.u32();
        // One to three stray bytes at the end cannot form a word and make the file count as short.
        if (!r.ok()) return CPF_LOAD_SHORT;
        color = (word & CPF_BY_LAYER) ? 255 : static_cast<int>(word & 0x7F);
        uint8_t type = static_cast<uint8_t>(word >> 16);
        // After a type-20 record the shapes are numbered 20 higher: 23 is read as 3.
        if (shifted && type >= 21 && type <= 27) type = static_cast<uint8_t>(type - 20);
        if (type >= CPF_REC_LINE && type <= CPF_REC_BEZIER4) {
            shapes_seen = true;
            if (merge) {
                layer = zero_layer;
            } else {
                layer = static_cast<int>((word >> 8) & 0xFF);
                // After a layer table, its record numbers name the layers.
                if (!file_layers.empty())
                    layer = static_cast<size_t>(layer) < file_layers.size() ? file_layers[static_cast<size_t>(layer)]
                                                                            : kForeignLayer;
                if (layer == kOwnLayer) {
                    layer = zero_layer;
                } else if (!layer_table.IsValid(layer)) {
                    ++counts.foreign_layers;
                    layer = zero_layer;
                }
            }
            const int rc = shape(word, type);
            if (rc != 0) return rc;
            continue;
        }
        // Any record that is not a shape also ends the open polyline.
        pline = nullptr;
        int rc = 0;
        switch (type) {
        case CPF_REC_LAYERS: rc = layer_record(); break;
        case CPF_REC_BLOCK8: rc = skip_cpf_block8(r); break;
        case CPF_REC_BLOCK9: rc = skip_cpf_block9(r); break;
        case CPF_REC_SHIFT:
            shifted = true;
            rc = r.skip(24) ? 0 : CPF_LOAD_SHORT;
            break;
        case CPF_REC_SKIP21: rc = r.skip(24) ? 0 : CPF_LOAD_SHORT; break;
        // An unknown type has no known length, so there is no way to find the next record.
        default: return CPF_LOAD_BAD;
        }
        if (rc != 0) return rc;
    }
    return 0;
}

}  // namespace

// Reads into list and puts the current layer, colour, line type and fill back afterwards, on
// failure too. The layer table may have been replaced, so the old current index is set again only
// if it is still valid. The counts are given for a failed read as well.
int read_cpf_records(std::string_view bytes, EHEAD* list, double dx, double dy, CpfReadCounts* counts) {
    const int layer = cur_layer, color = cur_color, ltype = cur_ltype;
    const int16_t fill = cur_fill;
    const int current = layer_table.GetCurrent();
    CpfReader rd(bytes, list, dx, dy);
    const int rc = rd.run();
    cur_layer = layer;
    cur_color = color;
    cur_ltype = ltype;
    cur_fill = fill;
    if (layer_table.IsValid(current)) layer_table.SetCurrent(current);
    if (counts) *counts = rd.counts;
    return rc;
}

int load_cpf_file_at(const char* path, EHEAD* list, double dx, double dy) {
    std::string bytes;
    bool too_large = false;
    // Every refusal says why: a file refused from its size that it is too
    // large, before anything of it is read.
    if (!path || !read_file_bytes_max(path, bytes, WRD_MAX_FILE_BYTES, &too_large)) {
        if (too_large)
            file_too_large_error(path, WRD_MAX_FILE_BYTES);
        else
            file_error(kStrCannotOpen, path ? path : "");
        // A file that is too large shares the out-of-memory result but gets its own message, and
        // returns before the one for a failed read.
        return too_large ? CPF_LOAD_NO_MEMORY : CPF_LOAD_CANNOT_OPEN;
    }
    CpfReadCounts counts;
    const int rc = read_cpf_records(bytes, list, dx, dy, &counts);
    if (rc == CPF_LOAD_BAD) file_error(kStrBadFormat, path);
    if (rc == CPF_LOAD_SHORT) file_error(kStrReadError, path);
    if (rc == CPF_LOAD_NO_MEMORY) out_of_memory_box();
    // Shapes dropped for bad numbers and shapes moved to the zero layer are reported as one sum;
    // the latter are still in the list.
    const int lost = counts.dropped + counts.foreign_layers;
    if (lost > 0) {
        char text[300];
        std::snprintf(text, sizeof text, load_str(kStrDropped), lost);
        warn_text(text);
    }
    return rc;
}

// Loads a file into the drawing, on fresh layers if it had no user entities and merged otherwise.
// Entities wait in their own list until the read has succeeded, so a failure needs only that list
// freed and the layer table put back.
int load_cpf_file(const char* path, Dc* dc) {
    const bool had = drawing_has_user_entities() != 0;
    const std::string remembered = layer_table.GetName(-1);
    // A copy is needed only for an empty drawing, as a merge does not replace the layer table.
    const CLayerTable layers_before = had ? CLayerTable() : layer_table;
    EHEAD fresh;
    ehead_init(&fresh);
    const int rc = load_cpf_file_at(path, &fresh, 0, 0);
    if (rc == CPF_LOAD_CANNOT_OPEN) return rc;
    if (rc < 0) {
        // A file that fails (its message shown) adds nothing to the drawing.
        ehead_free(&fresh);
        if (!had) layer_table = layers_before;
        return rc;
    }
    if (!had) {
        // Layers the file did not bring are added behind its own, so the numbers given to the
        // entities just read stay valid.
        if (layer_table.GetCount() == 0) layer_table.Add("0", LAYER_ON, CPF_DEFAULT_COLOR, 0);
        if (layer_table.Find("*SYS") < 0) layer_table.Add("*SYS", LAYER_ON, 1, 0);
        if (layer_table.Find("*B") < 0) layer_table.Add("*B", LAYER_ON, CPF_DEFAULT_COLOR, 0);
        // The current layer is found again by name, since its number may have changed; if the name
        // is gone, the first layer is used.
        int cur = layer_table.Find(remembered.c_str());
        if (cur < 0) cur = 0;
        layer_table.SetCurrent(cur);
        cur_layer = cur;
        // The work frame the drawing held stays on the system layer.
        if (draw_list.first && draw_list.first->type == ET_PLINE)
            draw_list.first->layer = static_cast<uint8_t>(layer_table.FindSys());
        if (drawing_file_hooks().layers_replaced) drawing_file_hooks().layers_replaced();
    }
    if (fresh.no > 0) {
        for (ENODE* e = fresh.first; e; e = e->next) {
            // Measured and drawn only now, when the layer table has its final form.
            measure_entity(e);
            if (dc) sel_draw_entity(e, 0, dc);
        }
        // Stamped while the new entities are still in a list of their own; after the splice they
        // could not be told from the older ones.
        stamp_ehead_record(&fresh);
        ehead_splice(&draw_list, &fresh);
    }
    return rc;
}

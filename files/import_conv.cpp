#include "files/import_conv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/entity_ops.h"
#include "core/even_scale.h"
#include "core/geom.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/linetype.h"
#include "core/transform.h"
#include "core/ellipse.h"
#include "files/import_text.h"

namespace {

// The attributes one record is converted with: made current for the record
// and put back when it is done, whatever happened in between.
class RecordAttrs {
public:
    RecordAttrs(int layer, int color, int ltype, double width, int fill)
        : layer_(cur_layer),
          color_(cur_color),
          ltype_(cur_ltype),
          width_index_(width_table.GetCurrentIndex()),
          fill_(cur_fill) {
        cur_layer = layer;
        cur_color = color;
        cur_ltype = ltype;
        // Entity widths are single precision: find the width at the
        // precision it was given with.
        width_table.Select(width_table.Find(std::round(width * 1e6) / 1e6));
        cur_fill = static_cast<int16_t>(fill);
    }
    ~RecordAttrs() {
        cur_layer = layer_;
        cur_color = color_;
        cur_ltype = ltype_;
        width_table.Select(width_index_);
        cur_fill = fill_;
    }
    RecordAttrs(const RecordAttrs&) = delete;
    RecordAttrs& operator=(const RecordAttrs&) = delete;

private:
    int layer_, color_, ltype_, width_index_;
    int16_t fill_;
};

DPT dpt(IPT p) { return DPT{p.x, p.y}; }

bool near(double a, double b) { return std::fabs(a - b) < 1e-4; }

bool is_text(const IMPORT_NODE* r) { return r->kind == IK_TEXT || r->kind == IK_MTEXT; }

// Walks a record list as the drawing's lists are walked: from the first
// record, at most `no` records, stopping at a null link.
template <class F>
void for_each_record(const IMPORT_EHEAD* h, F f) {
    if (!h) return;
    int n = 0;
    for (const IMPORT_NODE* r = h->first; r && n < h->no; r = r->next, ++n) f(r);
}

// The drawing layer of a record: map[layer index] when a map is given,
// else the current layer.  An index outside the map, or a mapped value that
// names no layer an entity can hold (entities keep their layer in a byte),
// also gives the current layer, and the record is counted.
int record_layer(const IMPORT_NODE* r, const ImportLayerMap& m) {
    const int current = layer_table.GetCurrent();
    if (m.count <= 0 || !m.map) return current;
    if (r->layer >= 0 && r->layer < m.count) {
        const int l = m.map[r->layer];
        if (layer_table.IsValid(l) && l <= 0xFF) return l;
    }
    if (m.unmapped) ++*m.unmapped;
    return current;
}

const IMPORT_LAYER* plugin_layer(const IMPORT_LAYER_TABLE* t, int index) {
    if (!t || !t->recs.data || index < 0 || index >= t->recs.size) return nullptr;
    return &t->recs.data[index];
}

int dxf_color(int c) { return c == 15 ? 7 : c; }

struct LineAttrs {
    int ltype = 0;
    double width = 0;
};

// Line type and width of a DXF record, resolved against its plug-in layer
// when a layer table is given.
LineAttrs dxf_line_attrs(const IMPORT_NODE* r, const IMPORT_LAYER_TABLE* t) {
    LineAttrs a;
    int lt = r->ltype;
    if (lt == IMPORT_BY_LAYER && t) {
        const IMPORT_LAYER* l = plugin_layer(t, r->layer);
        lt = l ? l->ltype : 0;
    } else if (lt == IMPORT_BY_BLOCK) {
        lt = 0;
    }
    a.ltype = map_dxf_ltype(lt);
    double w = r->width;
    if (near(w, IMPORT_WIDTH_BY_LAYER) && t) {
        const IMPORT_LAYER* l = plugin_layer(t, r->layer);
        w = l ? l->width : 0.0;
    } else if (near(w, IMPORT_WIDTH_BY_BLOCK) || near(w, IMPORT_WIDTH_DEFAULT)) {
        w = 0.0;
    }
    a.width = w;
    if (is_text(r)) a = LineAttrs{};
    return a;
}

// The polyline of a kind-9 record; null (nothing left in target) when a
// segment cannot be made.
PNODE* convert_pline(EHEAD* target, const IMPORT_PLINE* r) {
    PNODE* p = new_pline(target, dpt(r->sp), dpt(r->sp));
    if (!p) return nullptr;
    if (r->flags & INF_CLOSED) p->flags |= EF_CLOSED;
    for (int i = 0; i < 4; ++i) p->box[i] = r->box[i];
    p->fill = static_cast<int16_t>(r->fill);
    bool failed = false;
    for_each_record(&r->segs, [&](const IMPORT_NODE* s) {
        if (failed) return;
        SNODE* made = nullptr;
        switch (s->kind) {
        case IK_LINE:
            made = CREAT_SET_PLINE(p, dpt(static_cast<const IMPORT_LINE*>(s)->ep));
            break;
        case IK_ARC_CW:
        case IK_ARC_CCW: {
            auto* a = static_cast<const IMPORT_ARC*>(s);
            made = CREAT_SET_PARC(p, s->kind == IK_ARC_CW ? ET_ARC_CW : ET_ARC_CCW, dpt(a->ep), dpt(a->cp));
            break;
        }
        case IK_BEZIER3: {
            auto* b = static_cast<const IMPORT_BEZIER3*>(s);
            made = CREAT_SET_PBEZ3(p, dpt(b->ep), dpt(b->cp));
            break;
        }
        case IK_BEZIER4: {
            auto* b = static_cast<const IMPORT_BEZIER4*>(s);
            made = CREAT_SET_PBEZ4(p, dpt(b->ep), dpt(b->c1), dpt(b->c2));
            // The plug-in's shape mark of the node after the curve (1
            // smooth, 2 symmetric) is the drawing's node kind.
            const uint32_t marks = static_cast<uint32_t>(s->flags & INF_CUBIC_MARKS);
            if (made && marks)
                made->flags = (made->flags & ~static_cast<uint32_t>(EF_NODE_KIND_MASK)) | (marks << EF_NODE_KIND_SHIFT);
            break;
        }
        default:
            return;  // no segment kind
        }
        if (!made) failed = true;
    });
    if (failed) {
        if (target) ehead_unlink(target, p);
        free_enode(p);
        return nullptr;
    }
    pline_update_closed(p);
    return p;
}

// One record; texts are laid out at text_scale.
ENODE* convert_record(EHEAD* target, const IMPORT_NODE* record, double text_scale) {
    if (!record) return nullptr;
    switch (record->kind) {
    case IK_LINE: {
        auto* r = static_cast<const IMPORT_LINE*>(record);
        return new_line(target, dpt(r->sp), dpt(r->ep));
    }
    case IK_ARC_CW:
    case IK_ARC_CCW: {
        auto* r = static_cast<const IMPORT_ARC*>(record);
        return new_arc(target, record->kind == IK_ARC_CW ? ET_ARC_CW : ET_ARC_CCW, dpt(r->sp), dpt(r->ep),
                       dpt(r->cp));
    }
    case IK_CIRCLE: {
        auto* r = static_cast<const IMPORT_CIRCLE*>(record);
        return new_circle(target, dpt(r->cp), r->rad);
    }
    case IK_POINT:
        return new_point(target, dpt(static_cast<const IMPORT_POINT*>(record)->pt));
    case IK_BEZIER3: {
        auto* r = static_cast<const IMPORT_BEZIER3*>(record);
        return new_bezier3(target, dpt(r->sp), dpt(r->ep), dpt(r->cp));
    }
    case IK_BEZIER4: {
        auto* r = static_cast<const IMPORT_BEZIER4*>(record);
        return new_bezier4(target, dpt(r->sp), dpt(r->ep), dpt(r->c1), dpt(r->c2));
    }
    case IK_ELLIPSE: {
        auto* r = static_cast<const IMPORT_ELLIPSE*>(record);
        const double a = std::hypot(r->major.x, r->major.y);
        return ellipse_to_arc_pnode(target, r->cp.x, r->cp.y, a, a * r->ratio, std::atan2(r->major.y, r->major.x),
                                    nullptr);
    }
    case IK_PLINE:
        return convert_pline(target, static_cast<const IMPORT_PLINE*>(record));
    case IK_TEXT:
    case IK_MTEXT: {
        // Laid out as a row of INSERTs; the result is the last of them.
        if (!target) return nullptr;
        ENODE* last = target->last;
        if (record->kind == IK_TEXT)
            convert_dxf_text(target, static_cast<const IMPORT_TEXT*>(record), text_scale);
        else
            convert_dxf_mtext(target, static_cast<const IMPORT_MTEXT*>(record), text_scale);
        return target->last != last ? target->last : nullptr;
    }
    default:
        // Block references are made by append_dxf_entities_keep_blocks;
        // block definitions and unknown kinds make nothing.
        return nullptr;
    }
}

// One DXF record that is no block reference, with its resolved attributes.
void convert_dxf_record(EHEAD* target, const IMPORT_NODE* r, const IMPORT_LAYER_TABLE* t, const ImportLayerMap& m,
                        double text_scale, bool text_fill) {
    const int layer = record_layer(r, m);
    const LineAttrs a = dxf_line_attrs(r, t);
    width_table.Add(a.width);
    RecordAttrs attrs(layer, dxf_color(r->colour), a.ltype, a.width, -1);
    if (text_fill && is_text(r)) cur_fill = -2;
    convert_record(target, r, text_scale);
}

void append_dxf_scaled(EHEAD* target, const IMPORT_EHEAD* records, const IMPORT_LAYER_TABLE* t,
                       const ImportLayerMap& m, double text_scale) {
    for_each_record(records, [&](const IMPORT_NODE* r) { convert_dxf_record(target, r, t, m, text_scale, false); });
}

const char* str_bytes(const IMPORT_STR& s) { return s.a ? s.a : ""; }

// A definition holding references or texts is copied at each reference
// instead of being shared.
bool copied_per_reference(const IMPORT_BLOCK* def) {
    bool copy = false;
    for_each_record(&def->members,
                    [&](const IMPORT_NODE* m) { copy = copy || m->kind == IK_INSERT || is_text(m); });
    return copy;
}

// A definition's members are drawn relative to its base point, which a
// reference puts at its insertion point: the members move so that the base
// point is the origin.
void to_block_origin(EHEAD* members, const IMPORT_BLOCK* def) {
    if (def->base.x == 0 && def->base.y == 0) return;
    XFORM x;
    build_xform(-def->base.x, -def->base.y, 1, 1, 0, &x);
    xform_ehead(members, &x, 0, 0);
}

// Instances keep their scales and turn single precision (1 part in 1.7e7),
// which moves a member by that part of its distance from the insertion
// point: a definition whose members lie a hundred metres from its base
// point had them placed up to 0.05 mm off.  Such a definition is drawn about
// the middle of its members instead (here: where that middle is, which the
// instances take as their insertion point), so the single precision acts on
// the members' own size.  Definitions drawn about their base point stay as
// the file has them.
DPT far_members_middle(EHEAD* members, double scale) {
    measure_ehead(members);
    EBOX box;
    int n = 0;
    for (const ENODE* e = members->first; e && n < members->no; e = e->next, ++n) {
        const EBOX b = entity_box(e, 0);
        if (!b.empty()) {
            box.add(b.min_x, b.min_y);
            box.add(b.max_x, b.max_y);
        }
    }
    if (box.empty()) return DPT{0, 0};
    const DPT mid{(box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2};
    const double reach = std::hypot(box.max_x - box.min_x, box.max_y - box.min_y) / 2;
    // Where a placement's rounding stays under a ten-thousandth of a
    // millimetre, or the members surround the base point, nothing moves.
    const double off = std::hypot(mid.x, mid.y);
    if (off * scale < 100 || off <= reach) return DPT{0, 0};
    XFORM x;
    build_xform(-mid.x, -mid.y, 1, 1, 0, &x);
    xform_ehead(members, &x, 0, 0);
    return mid;
}

// The drawing entities a copy of the records makes: one a record, and one
// for each segment of a polyline.
long long entity_weight(const IMPORT_EHEAD* records) {
    long long n = 0;
    for_each_record(records, [&](const IMPORT_NODE* r) {
        n += 1;
        if (r->kind == IK_PLINE) n += static_cast<const IMPORT_PLINE*>(r)->segs.no;
    });
    return n;
}

// An instance's placement followed by the linear part of x: the fields
// whose placement (scale, slant, turn) is the two in turn.  A placement
// that turns the drawing over keeps a positive y scale and mirrors by its
// x scale, as the program's own mirroring does.
void place_after(INSERT* i, const XFORM& x) {
    XFORM own;
    make_place_xform(0.0, 0.0, i->xscale, i->yscale, i->slant, i->angle, &own, nullptr);
    // Columns of the product: where x takes the images of the unit vectors.
    const double a = x.a * own.a + x.c * own.b, b = x.b * own.a + x.d * own.b;
    const double c = x.a * own.c + x.c * own.d, d = x.b * own.c + x.d * own.d;
    double sx = std::hypot(a, b);
    if (!(sx > 0)) return;  // a placement without width stays as it was
    double angle = std::atan2(b, a);
    // The second column in the turned frame: the slant's run and the y scale.
    const double cs = std::cos(angle), sn = std::sin(angle);
    const double run = cs * c + sn * d;
    double sy = -sn * c + cs * d;
    // The slant's tangent is the run over the y scale, whichever its sign;
    // a negative y scale is a negative x scale and a half turn, which
    // leave the slant as it is.
    const double slant = sy != 0 ? std::atan(run / sy) : 0.0;
    if (sy < 0) {
        sx = -sx;
        sy = -sy;
        angle += GEOM_PI;
    }
    i->xscale = static_cast<float>(sx);
    i->yscale = static_cast<float>(sy);
    i->slant = static_cast<float>(slant);
    i->angle = static_cast<float>(angle);
    insert_norm_angle(i);
    insert_check_shape(i);
}

// Whether a reference's scales differ as an instance's do when it is
// distorted: circles placed by it are no longer round.
bool stretches(const IMPORT_INSERT& ref) { return scales_uneven(ref.xscale, ref.yscale); }

// The entities of list through x, which does not keep circles round:
// arcs and circles (alone or in polylines) become three-point curves, each
// copy with the attributes and fill of its entity; the characters of texts
// (already given their placement by place_after) are only moved.
void stretch_copies(EHEAD* list, const XFORM& x, int mirrored) {
    constexpr double kStretchedArcTol = 0.002;  // mm, the reader's tolerance for the pieces of stretched arcs
    const DistortedArcFit fit(kStretchedArcTol);
    EHEAD out;
    ehead_init(&out);
    while (ENODE* e = list->first) {
        ehead_unlink(list, e);
        if (e->type == ET_INSERT) {
            xform_enode(e, &x, mirrored);
            ehead_append(&out, e);
            continue;
        }
        int fill = -1;
        get_fill_index(e, &fill);
        {
            RecordAttrs own(e->layer, e->color, e->ltype, e->width, fill);
            xform_copy_enode(e, &x, mirrored, 1, &out);
        }
        free_enode(e);
    }
    ehead_splice(list, &out);
}

// The members of a definition into target, placed by the reference.  Texts
// are laid out as the definition holds them; their characters, like the
// references inside, then take the reference's placement after their own,
// so that they are scaled once and mirror, turn and lean with it.
// Pieces under this size where they are drawn, in millimetres, are no
// shapes to cut: the DXF import drops them.
constexpr double kTinyMm = 0.0001;

// Whether an entity (no instance, and no point, which has no size to
// measure) draws inside a box under kTinyMm both ways.
bool tiny_where_drawn(const ENODE* e) {
    if (e->type == ET_INSERT || e->type == ET_POINT) return false;
    const EBOX b = entity_box_exact(e);
    return !b.empty() && b.max_x - b.min_x < kTinyMm && b.max_y - b.min_y < kTinyMm;
}

// The smallest width (the diagonal of its box) of the members of a
// definition, as the drawing's entities they make; a definition of nothing
// measured gives a huge width.
double least_member(const IMPORT_BLOCK* def, const ImportLayerMap& m) {
    EHEAD scratch;
    ehead_init(&scratch);
    append_dxf_scaled(&scratch, &def->members, nullptr, m, 1.0);
    measure_ehead(&scratch);
    double least = 1e300;
    int n = 0;
    for (const ENODE* e = scratch.first; e && n < scratch.no; e = e->next, ++n) {
        if (e->type == ET_INSERT || e->type == ET_POINT) continue;
        const EBOX b = entity_box_exact(e);
        if (!b.empty()) least = std::min(least, std::hypot(b.max_x - b.min_x, b.max_y - b.min_y));
    }
    ehead_free(&scratch);
    return least;
}

void expand_reference(EHEAD* target, const IMPORT_INSERT* ref, const IMPORT_BLOCK* def, const ImportLayerMap& m) {
    EHEAD scratch;
    ehead_init(&scratch);
    append_dxf_scaled(&scratch, &def->members, nullptr, m, 1.0);
    to_block_origin(&scratch, def);
    XFORM x;
    int mirrored = 0;
    make_place_xform(ref->pt.x, ref->pt.y, ref->xscale, ref->yscale, 0.0, ref->rot, &x, &mirrored);
    int n = 0;
    for (ENODE* e = scratch.first; e && n < scratch.no; e = e->next, ++n)
        if (e->type == ET_INSERT) place_after(as_insert(e), x);
    if (stretches(*ref)) {
        // Unequal scales make circles ellipses: arcs and circles become
        // curves within the reader's piece tolerance of the stretched
        // circle, as the reader makes them of a block it places itself.
        // Moving an arc's points with the placement would leave its end off
        // its own circle.
        stretch_copies(&scratch, x, mirrored);
    } else {
        // Arcs turn the other way when the placement mirrors.
        xform_ehead(&scratch, &x, mirrored, 0.0);
    }
    measure_ehead(&scratch);
    // What the placement brings under the size the import drops goes.
    ENODE* e = scratch.first;
    for (int k = scratch.no; e && k > 0; --k) {
        ENODE* next = e->next;
        if (tiny_where_drawn(e)) {
            ehead_unlink(&scratch, e);
            free_enode(e);
        }
        e = next;
    }
    ehead_splice(target, &scratch);
}

// The rows and columns a reference's copies take: a spacing of 0 puts its
// copies on one place, made once.
void grid_shape(const IMPORT_INSERT* ref, int* cols, int* rows) {
    *cols = ref->cols;
    *rows = ref->rows;
    if (*cols < 1 || ref->colsp == 0 || !std::isfinite(ref->colsp)) *cols = 1;
    if (*rows < 1 || ref->rowsp == 0 || !std::isfinite(ref->rowsp)) *rows = 1;
}

// How many copies a reference makes.
long long grid_copies(const IMPORT_INSERT* ref) {
    int cols, rows;
    grid_shape(ref, &cols, &rows);
    return static_cast<long long>(cols) * rows;
}

// Where the copies of a reference with rows and columns go: the grid of
// its column and row spacings turned with it (not scaled).  Every copy is
// at least one drawing entity: callers count grid_copies against the
// import's entity budget before asking for the places.
std::vector<IPT> grid_places(const IMPORT_INSERT* ref) {
    int cols, rows;
    grid_shape(ref, &cols, &rows);
    const double c = std::cos(ref->rot), s = std::sin(ref->rot);
    std::vector<IPT> out;
    out.reserve(static_cast<size_t>(cols) * static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const double u = j * ref->colsp, v = i * ref->rowsp;
            out.push_back(IPT{ref->pt.x + c * u - s * v, ref->pt.y + s * u + c * v});
        }
    return out;
}

}  // namespace

int map_dxf_ltype(int code) {
    if (code == 1) return 1;
    if (code == 2 || code == 8) return 2;
    if (code >= 3 && code <= 7) return code;
    return 0;
}

ENODE* ConvertPluginEntity(EHEAD* target, const IMPORT_NODE* record) { return convert_record(target, record, 1.0); }

int append_plugin_entities(EHEAD* target, const IMPORT_EHEAD* records, const ImportLayerMap& layers) {
    for_each_record(records, [&](const IMPORT_NODE* r) {
        const int layer = record_layer(r, layers);
        const int color = r->colour == IMPORT_BY_LAYER ? cur_color : r->colour;
        RecordAttrs attrs(layer, color, 0, 0.0, -1);
        convert_record(target, r, 1.0);
    });
    return 0;
}

int append_dxf_entities(EHEAD* target, const IMPORT_EHEAD* records, const IMPORT_LAYER_TABLE* table,
                        const ImportLayerMap& layers) {
    append_dxf_scaled(target, records, table, layers, 1.0);
    return 0;
}

int append_dxf_entities_keep_blocks(EHEAD* target, EHEAD* block_target, const IMPORT_EHEAD* records,
                                    const IMPORT_EHEAD* blocks, const IMPORT_LAYER_TABLE* table,
                                    const ImportLayerMap& layers) {
    // The BLOCKs made by this call, and the plug-in's definitions, by name
    // (compared byte for byte; the first definition of a name counts): one
    // look-up per reference, however many blocks the drawing has.  Only the
    // names the references use are kept: a drawing of a million blocks
    // placed a few times would otherwise copy a million names.
    struct Made {
        BLOCK* block = nullptr;
        DPT middle{0, 0};  // where the members are drawn about, from the base point
        double least = -1;  // the width of the smallest member, once measured
    };
    std::unordered_map<std::string, Made> made;
    std::unordered_map<std::string, const IMPORT_BLOCK*> defs;
    if (blocks) {
        for_each_record(records, [&](const IMPORT_NODE* r) {
            if (r->kind == IK_INSERT) defs.emplace(str_bytes(static_cast<const IMPORT_INSERT*>(r)->name), nullptr);
        });
        if (!defs.empty())
            for_each_record(blocks, [&](const IMPORT_NODE* b) {
                const auto* def = static_cast<const IMPORT_BLOCK*>(b);
                const auto it = defs.find(str_bytes(def->name));
                if (it != defs.end() && !it->second) it->second = def;
            });
    }
    // Entities copied for references, against the import's entity budget.
    long long copied = 0;
    bool spent = false;
    for_each_record(records, [&](const IMPORT_NODE* r) {
        if (spent) return;
        if (r->kind != IK_INSERT) {
            convert_dxf_record(target, r, table, layers, 1.0, true);
            return;
        }
        if (!blocks || !block_target) return;
        auto* ref = static_cast<const IMPORT_INSERT*>(r);
        const char* name = str_bytes(ref->name);
        const auto found = defs.find(name);
        if (found == defs.end() || !found->second) return;  // a reference without its definition is dropped
        const IMPORT_BLOCK* def = found->second;
        // A definition is shared by every reference that keeps each of its
        // members at a size to cut; one that brings a member under the size
        // the import drops (a block placed both larger and smaller) has its
        // members copied, without those.
        Made* shared = nullptr;
        bool copy_members = copied_per_reference(def);
        if (!copy_members) {
            shared = &made[name];
            if (shared->least < 0) shared->least = least_member(def, layers);
            copy_members = shared->least * std::max(std::fabs(ref->xscale), std::fabs(ref->yscale)) < 2 * kTinyMm;
        }
        if (copy_members) {
            // Every copy of the definition's entities is counted before it
            // is made (an empty one as one, so that its places are bounded).
            const long long weight = std::max<long long>(entity_weight(&def->members), 1);
            copied += weight * grid_copies(ref);
            if (copied > IMPORT_ENTITY_BUDGET) {
                spent = true;
                return;
            }
            for (IPT at : grid_places(ref)) {
                IMPORT_INSERT copy = *ref;
                copy.pt = at;
                expand_reference(target, &copy, def, layers);
            }
            return;
        }
        Made& kept = *shared;
        // Each copy kept as a reference is an INSERT of its own.
        copied += grid_copies(ref);
        if (copied > IMPORT_ENTITY_BUDGET) {
            spent = true;
            return;
        }
        const std::vector<IPT> places = grid_places(ref);
        const int layer = record_layer(r, layers);
        const int color = dxf_color(r->colour);
        const LineAttrs a = dxf_line_attrs(r, table);
        BLOCK*& block = kept.block;
        if (!block) {
            RecordAttrs attrs(layer, color, 0, 0.0, -1);
            block = new_block(block_target);
            if (!block) return;
            append_dxf_entities(&block->members, &def->members, nullptr, layers);
            to_block_origin(&block->members, def);
            kept.middle = far_members_middle(&block->members, std::max(std::fabs(ref->xscale), std::fabs(ref->yscale)));
            measure_ehead(&block->members);
        }
        width_table.Add(a.width);
        RecordAttrs attrs(layer, color, a.ltype, a.width, -1);
        // Where the reference places the point the members are drawn about,
        // in double precision.
        XFORM place;
        make_place_xform(0, 0, ref->xscale, ref->yscale, 0.0, ref->rot, &place, nullptr);
        const DPT mid = kept.middle;
        const double mx = place.a * mid.x + place.c * mid.y, my = place.b * mid.x + place.d * mid.y;
        for (IPT at : places) {
            INSERT* ins = new_insert(target, at.x + mx, at.y + my, ref->xscale, ref->yscale, 0.0, ref->rot);
            if (!ins) return;
            ins->width = static_cast<float>(a.width);
            ins->block = block;
            addref_block(block);
            measure_entity(ins);
        }
    });
    return spent ? IMPORT_ERR_TOO_LARGE : 0;
}

#include "plugins/pavlo/dxf_blocks.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/even_scale.h"
#include "plugins/importkit/import_kit.h"
#include "plugins/pavlo/dxf_extents.h"
#include "plugins/pavlo/dxf_fit.h"
#include "plugins/pavlo/dxf_reader.h"
#include "plugins/pavlo/dxf_text.h"
#include "plugins/pavlo/dxf_xform.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
// Blocks nested deeper than this are refused as a nesting fault.
constexpr int kMaxNesting = 256;
constexpr int32_t kExpandedMark = 0x1000000;

// A wide copy of a name of the file, freed with the holder.
struct WideName {
    char16_t* w = nullptr;
    explicit WideName(const std::string& bytes) : w(istr_widen(bytes)) {}
    ~WideName() { import_release(w); }
    WideName(const WideName&) = delete;
    WideName& operator=(const WideName&) = delete;
};

IPT unit_or_x(IPT from, IPT to) {
    double dx = to.x - from.x, dy = to.y - from.y, l = std::hypot(dx, dy);
    return l > 0 ? IPT{dx / l, dy / l} : IPT{1, 0};
}

int layer_zero() { return layer_find(u"0", 1); }

void inherit_node(IMPORT_NODE* n, int zero, bool keep_byblock) {
    if (n->layer == zero) n->layer = get_cur_layer();
    if (!keep_byblock) {
        if (n->colour == IMPORT_BY_BLOCK) n->colour = static_cast<uint8_t>(get_cur_colour());
        if (n->ltype == IMPORT_BY_BLOCK) n->ltype = static_cast<uint8_t>(get_cur_ltype());
        if (classify_width(n->width) == -2) n->width = get_cur_width();
    }
}

// The drawing entities of one copy of a list (a polyline with its
// segments).
long long weight(const IMPORT_EHEAD* members) {
    long long n = 0;
    const IMPORT_NODE* m = members->first;
    for (int i = 0; m && i < members->no; ++i, m = m->next) {
        n += 1;
        if (m->kind == IK_PLINE) n += static_cast<const IMPORT_PLINE*>(m)->segs.no;
    }
    return n;
}

// Counts one copy of a list against the read's expansion budget; false
// when spent.
bool spend(const IMPORT_EHEAD* members) {
    DxfState& s = dxf();
    s.expanded += weight(members);
    return s.expanded <= s.expand_budget;
}

// The placement map of a block reference.
DxfXform place_map(IPT at, IPT base, double sx, double sy, double rot) {
    double c = std::cos(rot), s = std::sin(rot);
    DxfXform m{sx * c, sx * s, -sy * s, sy * c, 0, 0};
    m.e = at.x - (m.a * base.x + m.c * base.y);
    m.f = at.y - (m.b * base.x + m.d * base.y);
    return m;
}

// Reads and drops the groups of an entity up to the next group 0.
int skip_entity() {
    DxfState& s = dxf();
    for (;;) {
        if (!dxf_read_pair()) return IMPORT_ERR_EOF;
        if (s.code == 0) return 0;
    }
}

}  // namespace

void inherit_block_attributes(IMPORT_EHEAD* copies) {
    if (!copies) return;
    int zero = layer_zero();
    bool keep = import_option(IMPORT_OPT_KEEP_BYBLOCK);
    IMPORT_NODE* n = copies->first;
    for (int i = 0; n && i < copies->no; ++i, n = n->next) {
        inherit_node(n, zero, keep);
        if (n->kind == IK_PLINE) {
            auto* p = static_cast<IMPORT_PLINE*>(n);
            IMPORT_NODE* g = p->segs.first;
            for (int k = 0; g && k < p->segs.no; ++k, g = g->next) inherit_node(g, zero, keep);
        }
    }
}

int expand_block_members(const IMPORT_EHEAD* members, IPT at, IPT base, double sx, double sy, double rot) {
    if (!members) return 0;
    if (!spend(members)) return IMPORT_ERR_TOO_LARGE;
    IMPORT_EHEAD* target = import_target();
    DxfXform m = place_map(at, base, sx, sy, rot);
    int mirrors = (sx < -1e-8 ? 1 : 0) + (sy < -1e-8 ? 1 : 0);
    bool mirror = (mirrors & 1) != 0;
    IMPORT_EHEAD copies;
    ehead_init(&copies);
    if (scales_uneven(sx, sy)) {
        // Uneven scales: each member is rebuilt through the map under its
        // own attributes; members on layers that are off are left out.
        if (transform_list(members, m, mirror, true, &copies, true)) {
            import_free_list(&copies);
            return IMPORT_ERR_MEMORY;
        }
    } else {
        const IMPORT_NODE* n = members->first;
        for (int i = 0; n && i < members->no; ++i, n = n->next) {
            // References are resolved before anything is expanded; one that
            // is left names a block of its own and has nothing to copy.
            if (n->kind == IK_INSERT) continue;
            IMPORT_NODE* c = import_copy_node(&copies, n);
            if (!c) {
                import_free_list(&copies);
                return IMPORT_ERR_MEMORY;
            }
            transform_node_inplace(c, m, mirror);
        }
        inherit_block_attributes(&copies);
    }
    // A definition is read for the largest scale it is placed at; a piece
    // this reference brings under the size the reader drops where it is
    // drawn goes here (a block placed both larger and smaller keeps its
    // smallest pieces only where they are large enough to cut).  A
    // reference inside a block measures its copies where that block is
    // drawn largest (dxf_resolution), not at its own scale: a block placed
    // small inside blocks placed large keeps what lands large enough.
    //
    // In the drawing a copy's box is where it lands.  Copied into a block
    // it lands through the references placing that block, which stretch it
    // by at most that block's largest scale, turned any way, unevenly too:
    // only a copy whose box is under the size there by its diagonal lands
    // under it both ways.
    if (!dxf().in_blocks) {
        const DxfXform same{1, 0, 0, 1, 0, 0};
        const double res = dxf().resolving ? dxf_resolution() / std::sqrt(2.0) : dxf_resolution();
        IMPORT_NODE* c = copies.first;
        while (c) {
            IMPORT_NODE* next = c->next;
            if (dxf_placed_under(c, same, res)) {
                ehead_unlink(&copies, c);
                import_free_node(c);
            }
            c = next;
        }
    }
    if (target)
        ehead_splice(target, &copies);
    else
        import_free_list(&copies);
    return 0;
}

namespace {

// The members of a block at every copy of a reference with rows and
// columns: the grid of column and row spacings turned with the reference
// and not scaled; a spacing of 0 puts its copies on one place, which is
// made once.  0 or the result of the first copy that fails.
int expand_copies(const IMPORT_EHEAD* members, IPT at, IPT base, double sx, double sy, double rot, int cols,
                  int rows, double colsp, double rowsp) {
    if (cols < 1 || colsp == 0 || !std::isfinite(colsp)) cols = 1;
    if (rows < 1 || rowsp == 0 || !std::isfinite(rowsp)) rows = 1;
    if ((cols > 1 || rows > 1) && (!members || members->no == 0)) return 0;
    if (cols > 1 || rows > 1) {
        // A grid past what is left of the budget is refused before its
        // first copy is made.
        const DxfState& st = dxf();
        const long long left = st.expand_budget - st.expanded;
        const long long copies = static_cast<long long>(cols) * rows;
        if (copies > left || copies * weight(members) > left) return IMPORT_ERR_TOO_LARGE;
    }
    const double c = std::cos(rot), s = std::sin(rot);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const double u = j * colsp, v = i * rowsp;
            const IPT p{at.x + c * u - s * v, at.y + s * u + c * v};
            if (int r = expand_block_members(members, p, base, sx, sy, rot)) return r;
        }
    return 0;
}

int expand_grid(const IMPORT_EHEAD* members, const IMPORT_INSERT* ref, IPT base) {
    return expand_copies(members, ref->pt, base, ref->xscale, ref->yscale, ref->rot, ref->cols, ref->rows,
                         ref->colsp, ref->rowsp);
}

}  // namespace

// ---------------------------------------------------------------------------
// The scales blocks are placed at.

namespace {

// Curves in a block are fitted for ten times enlargement at least.
constexpr double kLeastDivisor = 10;
// Scales beyond this count as this: the tolerances then meet their floor.
constexpr double kScaleCap = 1e12;

// A number of a value line, or `dflt` where it is none (the read itself
// ends on a number that is not finite).
double scan_number(std::string_view v, double dflt) {
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    if (i < v.size() && v[i] == '+') ++i;
    double d = 0;
    auto r = std::from_chars(v.data() + i, v.data() + v.size(), d);
    return r.ec == std::errc() && std::isfinite(d) ? d : dflt;
}

// The references of a file: for every block name, the blocks it refers to
// with the larger axis scale of each reference, and the largest scale the
// drawing itself places it at.
struct BlockGraph {
    std::unordered_map<std::string, int> id;
    std::vector<std::string> names;
    std::vector<std::vector<std::pair<int, double>>> inner;
    std::vector<double> scale;

    int of(const std::string& name) {
        auto it = id.find(name);
        if (it != id.end()) return it->second;
        const int k = static_cast<int>(names.size());
        id.emplace(name, k);
        names.push_back(name);
        inner.emplace_back();
        scale.push_back(0);
        return k;
    }

    // The largest scale at which each block reaches the drawing: nested
    // references multiply.  Blocks are taken after every block that refers
    // to them (a block that contains itself is refused by the expansion and
    // counts here only as far as the walk reaches it).
    void spread() {
        const size_t n = names.size();
        std::vector<int> order;
        std::vector<char> seen(n, 0);
        std::vector<std::pair<int, size_t>> stack;
        for (size_t r = 0; r < n; ++r) {
            if (seen[r]) continue;
            seen[r] = 1;
            stack.emplace_back(static_cast<int>(r), 0);
            while (!stack.empty()) {
                auto& [v, i] = stack.back();
                const auto& out = inner[static_cast<size_t>(v)];
                if (i < out.size()) {
                    const int w = out[i++].first;
                    if (!seen[static_cast<size_t>(w)]) {
                        seen[static_cast<size_t>(w)] = 1;
                        stack.emplace_back(w, 0);
                    }
                } else {
                    order.push_back(v);
                    stack.pop_back();
                }
            }
        }
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            for (const auto& [w, k] : inner[static_cast<size_t>(*it)]) {
                double& to = scale[static_cast<size_t>(w)];
                to = std::max(to, std::min(kScaleCap, scale[static_cast<size_t>(*it)] * k));
            }
    }
};

}  // namespace

int scan_block_scales() {
    DxfState& s = dxf();
    const off_t start = s.file.tell();
    BlockGraph g;
    enum { Other, Blocks, Entities } section = Blocks;
    bool section_name = false;  // the pair after SECTION names it
    bool header = false;        // in the groups of a BLOCK
    bool name_open = false;     // a group 2 still names the block
    std::string block_name;
    int current = -1;           // the block whose entities are being read
    int ref = 0;                // 1 INSERT, 2 DIMENSION being read
    std::string ref_name;
    double sx = 1, sy = 1;
    // Fitting depends on the scales only where the blocks hold curves, or
    // references that stretch arcs into curve pieces.  The first look at
    // the blocks only finds that out; the graph of their references is
    // built by a second one, and only when it is needed (a drawing of a
    // million blocks of lines would spend most of its read on it).
    bool depends = false;
    bool build = false;
    // The smallest piece kept in a block is measured where it is drawn, so
    // references that enlarge a block change what of it is kept, but only
    // where the block holds a piece near the size the reader drops (a line,
    // the ends of an arc, or an arc's end and the piece before it, closer
    // than twice that size unenlarged), or a kind of piece this look does
    // not measure.  Blocks of pieces all clear of it read alike at any
    // scale and need no graph for it (a drawing of many references to a
    // block of lines and circles placed larger would search the whole file
    // for them).
    bool near_resolution = false;
    bool enlarged_inside = false;  // a reference inside a block enlarges it
    // References of the drawing that shrink a block need no look: what
    // such a reference brings under the size the reader drops goes where
    // it is placed.
    double tiny = kDxfResolution;
    if (s.unit_mm > 0 && std::isfinite(s.unit_mm)) tiny /= s.unit_mm;
    tiny *= 2;
    enum { NoPiece, Line, Arc, Circle, Point, Neutral } piece = NoPiece;
    double pv[7] = {};  // groups 10, 20, 11, 21, 40, 50, 51 of the piece
    unsigned seen = 0;  // which of them it gave
    IPT last{0, 0};     // where the piece before ended, as the reader keeps it
    auto end_piece = [&]() {
        auto close = [&](double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by) < tiny; };
        if (piece == Line) {
            if ((seen & 15u) != 15u || close(pv[0], pv[1], pv[2], pv[3])) near_resolution = true;
            last = IPT{pv[2], pv[3]};
        } else if (piece == Circle) {
            // Measured by its width; the end of the piece before stays.
            if (!(seen & 16u) || !(2 * std::fabs(pv[4]) >= tiny)) near_resolution = true;
        } else if (piece == Point) {
            if ((seen & 3u) != 3u) near_resolution = true;
            last = IPT{pv[0], pv[1]};
        } else if (piece == Arc) {
            constexpr double kDeg = 0.017453292519943295;
            const double r = pv[4], a0 = pv[5] * kDeg, a1 = pv[6] * kDeg;
            const IPT sp{pv[0] + r * std::cos(a0), pv[1] + r * std::sin(a0)};
            const IPT ep{pv[0] + r * std::cos(a1), pv[1] + r * std::sin(a1)};
            if ((seen & 115u) != 115u || !std::isfinite(sp.x + sp.y + ep.x + ep.y) || close(sp.x, sp.y, ep.x, ep.y) ||
                close(ep.x, ep.y, last.x, last.y))
                near_resolution = true;
            last = ep;
        }
        piece = NoPiece;
    };
    auto begin_piece = [&](std::string_view v) {
        seen = 0;
        for (double& x : pv) x = 0;
        // The kind's whole name (ARC_DIMENSION is no ARC).
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
        if (v == "LINE") piece = Line;
        else if (v == "ARC") piece = Arc;
        else if (v == "POINT") piece = Point;
        else if (v == "CIRCLE") piece = Circle;
        // Kinds whose reading keeps every piece whatever its size and
        // leaves the end of the piece before alone.
        else if (v == "INSERT" || v == "TEXT" || v == "MTEXT" || v == "ATTDEF")
            piece = Neutral;
        else
            near_resolution = true;
    };
    auto piece_group = [&](int code, std::string_view v) {
        if (code >= 210 && code <= 230) near_resolution = true;  // placed in its own plane
        static constexpr int kCodes[7] = {10, 20, 11, 21, 40, 50, 51};
        for (int k = 0; k < 7; ++k)
            if (code == kCodes[k]) {
                pv[k] = scan_number(v, 0);
                seen |= 1u << k;
            }
    };
    auto end_ref = [&]() {
        if (!ref) return;
        if (section == Blocks && current >= 0 && scales_uneven(sx, sy)) depends = true;
        if (section == Blocks && current >= 0 && std::max(std::fabs(sx), std::fabs(sy)) > 1) enlarged_inside = true;
        // A reference inside a block that shrinks what it places brings
        // pieces of any size near the size the reader drops, where
        // references further out may enlarge them again.
        if (section == Blocks && current >= 0 && std::max(std::fabs(sx), std::fabs(sy)) < 1) near_resolution = true;
        if (build) {
            const double k = std::max(std::fabs(sx), std::fabs(sy));
            const int to = g.of(ref_name);
            if (section == Blocks && current >= 0) {
                g.inner[static_cast<size_t>(current)].emplace_back(to, std::min(k, kScaleCap));
            } else if (section == Entities) {
                g.scale[static_cast<size_t>(to)] =
                    std::max(g.scale[static_cast<size_t>(to)], std::min(k, kScaleCap));
            }
        }
        ref = 0;
    };
    std::string_view line;
    // Whether the drawing has a reference that enlarges a block.
    auto entity_ref_enlarges = [&]() {
        bool at_insert = false;  // the next reference's name has been read
        for (;;) {
            if (!at_insert && (!s.file.skip_to("INSERT") || !s.file.next(line))) return false;
            at_insert = false;
            while (s.file.next(line)) {
                const int code = dxf_group_code(line);
                if (!s.file.next(line)) return false;
                const std::string_view v = line.substr(0, kDxfValueMax);
                if (code == 0) {
                    at_insert = dxf_is(v, "INSERT");
                    break;
                }
                if ((code == 41 || code == 42) && std::fabs(scan_number(v, 1)) > 1) return true;
            }
        }
    };
    for (int look = 0; look < 2; ++look) {
        if (look == 1) {
            // A reference that enlarges a block holding a piece near the
            // resolution needs the graph too (the smallest piece kept in the
            // block depends on it); the drawing's references are found by a
            // search of the file's bytes.
            if (near_resolution && enlarged_inside) depends = true;
            if (!depends && near_resolution) depends = entity_ref_enlarges();
            if (!depends) break;
            if (!s.file.seek(start)) return IMPORT_ERR_EOF;
            build = true;
            section = Blocks;
            section_name = header = name_open = false;
            current = -1;
            ref = 0;
        }
        for (;;) {
            if (!s.file.next(line)) break;
            const int code = dxf_group_code(line);
            if (!s.file.next(line)) break;
            const std::string_view v = line.substr(0, kDxfValueMax);
            if (code != 0) {
                if (section_name && code == 2) {
                    section = dxf_is(v, "BLOCKS") ? Blocks : dxf_is(v, "ENTITIES") ? Entities : Other;
                    section_name = false;
                } else if (header && name_open) {
                    if (code == 2) block_name.assign(v);
                    if (code == 20) name_open = false;
                } else if (ref) {
                    if (code == 2) ref_name.assign(v);
                    if (ref == 1 && code == 41) sx = scan_number(v, 1);
                    if (ref == 1 && code == 42) sy = scan_number(v, 1);
                }
                if (!build && piece != NoPiece && piece != Neutral) piece_group(code, v);
                continue;
            }
            end_ref();
            if (!build) end_piece();
            section_name = false;
            if (header) {
                header = false;
                current = build ? g.of(block_name) : 0;
                last = IPT{0, 0};  // each block's body starts anew
            }
            if (!build && section == Blocks && current >= 0 && !dxf_is(v, "ENDBLK")) begin_piece(v);
            if (dxf_is(v, "EOF")) break;
            if (dxf_is(v, "SECTION")) {
                section_name = true;
            } else if (dxf_is(v, "ENDSEC")) {
                // Blocks of lines and arcs placed evenly need nothing more;
                // after the blocks only the drawing's references count.
                if (section == Blocks) break;
                section = Other;
                current = -1;
            } else if (section == Blocks && dxf_is(v, "BLOCK")) {
                header = name_open = true;
                block_name.clear();
                current = -1;
            } else if (section == Blocks && dxf_is(v, "ENDBLK")) {
                current = -1;
            } else if (dxf_is(v, "INSERT") || dxf_is(v, "DIMENSION")) {
                ref = dxf_is(v, "INSERT") ? 1 : 2;
                ref_name.clear();
                sx = sy = 1;
            } else if (section == Blocks && (dxf_is(v, "SPLINE") || dxf_is(v, "ELLIPSE"))) {
                depends = true;
            }
        }
    }
    if (depends) {
        // The drawing's references, found by a search of the file's bytes
        // for their entity name: a few groups each, read as pairs.
        section = Entities;
        bool at_insert = false;  // the next reference's name has been read
        for (;;) {
            if (!at_insert && (!s.file.skip_to("INSERT") || !s.file.next(line))) break;
            at_insert = false;
            ref = 1;
            ref_name.clear();
            sx = sy = 1;
            bool end = true;
            while (s.file.next(line)) {
                const int code = dxf_group_code(line);
                if (!s.file.next(line)) break;
                const std::string_view v = line.substr(0, kDxfValueMax);
                if (code == 0) {
                    at_insert = dxf_is(v, "INSERT");
                    end = false;
                    break;
                }
                if (code == 2) ref_name.assign(v);
                if (code == 41) sx = scan_number(v, 1);
                if (code == 42) sy = scan_number(v, 1);
            }
            end_ref();
            if (end) break;
        }
    }
    if (!s.file.seek(start)) return IMPORT_ERR_EOF;
    if (!depends) return 0;
    g.spread();
    for (size_t k = 0; k < g.names.size(); ++k) {
        // Ten times enlargement at least is ten times the largest scale the
        // block is placed at where that shrinks it: a block placed at 1e-4
        // fitted for its own size ten times over made its curves and the
        // pieces of its stretched arcs a hundred thousand times finer than
        // where they land.
        double d = std::min(kScaleCap, 2 * g.scale[k]);
        if (g.scale[k] > 0 && g.scale[k] < 1) d = std::max(1 / kScaleCap, kLeastDivisor * g.scale[k]);
        if (d > kLeastDivisor || (g.scale[k] > 0 && g.scale[k] < 1)) s.block_divisor[g.names[k]] = d;
        // Placed larger or smaller than drawn (blocks never placed keep
        // their own size).
        if (g.scale[k] > 0 && g.scale[k] != 1)
            s.block_grow[g.names[k]] = std::min(kScaleCap, std::max(1 / kScaleCap, g.scale[k]));
    }
    return 0;
}

double dxf_resolution() {
    const DxfState& s = dxf();
    double t = kDxfResolution;
    if (s.unit_mm > 0 && std::isfinite(s.unit_mm)) t /= s.unit_mm;
    if (s.in_blocks && s.grow > 0 && std::isfinite(s.grow)) t /= s.grow;
    if (!s.in_blocks && s.nest_grow > 0 && std::isfinite(s.nest_grow)) t /= s.nest_grow;
    return t;
}

double block_grow(const std::string& name) {
    const DxfState& s = dxf();
    auto it = s.block_grow.find(name);
    return it == s.block_grow.end() ? 1 : it->second;
}

double block_fit_divisor(const std::string& name) {
    const DxfState& s = dxf();
    auto it = s.block_divisor.find(name);
    return it == s.block_divisor.end() ? kLeastDivisor : it->second;
}

// ---------------------------------------------------------------------------
// Nested references.

namespace {

// Marks by position in dxf().block_order, which dxf_index_blocks makes the
// order of the block list: a byte a block where a map took a node each.
// A block a placed block reaches, to be resolved with it.
constexpr uint8_t kReached = 3;

struct Resolver {
    std::vector<uint8_t>& state;  // 1 being resolved, 2 done

    int resolve(IMPORT_BLOCK* b, size_t at, int depth) {
        if (depth > kMaxNesting) return IMPORT_ERR_NO_BLOCK;
        state[at] = 1;
        IMPORT_EHEAD collected;
        ehead_init(&collected);
        IMPORT_NODE* n = b->members.first;
        int r = 0;
        for (int i = 0; n && i < b->members.no && !r; ++i, n = n->next) {
            if (n->kind != IK_INSERT || (n->flags & INF_EXPAND_MARKS) == kExpandedMark) continue;
            auto* ref = static_cast<IMPORT_INSERT*>(n);
            const long inner_at = dxf_block_position(ref->name.w);
            // A reference to a block that is missing, or that contains
            // itself, is passed over: it is counted and taken out (the
            // check after the BLOCKS section has taken out every one).
            if (inner_at < 0 || state[static_cast<size_t>(inner_at)] == 1) {
                dxf_count_skipped(IMPORT_ERR_NO_BLOCK);
                ref->flags = (ref->flags & ~INF_EXPAND_MARKS) | kExpandedMark;
                continue;
            }
            IMPORT_BLOCK* inner = dxf().block_order[static_cast<size_t>(inner_at)];
            const uint8_t inner_state = state[static_cast<size_t>(inner_at)];
            if ((inner_state == 0 || inner_state == kReached) &&
                (r = resolve(inner, static_cast<size_t>(inner_at), depth + 1)))
                break;
            push_attribs_inherit(ref);
            IMPORT_EHEAD* saved = import_target();
            import_set_target(&collected);
            // Pieces made here are enlarged with this block wherever it is
            // placed.
            DxfState& s = dxf();
            auto d = s.block_record_divisor.find(b);
            s.piece_divisor = d == s.block_record_divisor.end() ? kLeastDivisor : d->second;
            auto g = s.block_record_grow.find(b);
            s.nest_grow = g == s.block_record_grow.end() ? 1 : g->second;
            s.resolving = true;
            r = expand_grid(&inner->members, ref, inner->base);
            s.resolving = false;
            s.piece_divisor = 1;
            s.nest_grow = 1;
            import_set_target(saved);
            pop_attribs();
            ref->flags = (ref->flags & ~INF_EXPAND_MARKS) | kExpandedMark;
        }
        if (r) {
            import_free_list(&collected);
            return r;
        }
        n = b->members.first;
        while (n) {
            IMPORT_NODE* next = n->next;
            if (n->kind == IK_INSERT && (n->flags & INF_EXPAND_MARKS) == kExpandedMark) {
                ehead_unlink(&b->members, n);
                import_free_node(n);
            }
            n = next;
        }
        ehead_splice(&b->members, &collected);
        state[at] = 2;
        return 0;
    }
};

}  // namespace

namespace {

// The copies a reference makes: its columns times its rows, as
// expand_copies places them (one where a spacing is none).
long long grid_copies(const IMPORT_INSERT* ref) {
    long long cols = ref->cols, rows = ref->rows;
    if (cols < 1 || ref->colsp == 0 || !std::isfinite(ref->colsp)) cols = 1;
    if (rows < 1 || ref->rowsp == 0 || !std::isfinite(ref->rowsp)) rows = 1;
    return cols * rows;
}

bool passed_over(const IMPORT_NODE* n) { return (n->flags & INF_EXPAND_MARKS) == kExpandedMark; }

// The blocks not resolved yet that a placed block reaches, marked
// kReached, in the order of the list: every position from lo to hi whose
// mark says so where they lie close together (a chain of blocks each
// placing the one before fills its whole stretch of the list), and a
// sorted list of their positions, 32 bits each, only where they lie far
// apart, so that going through them never costs much more than there are.
struct Reach {
    size_t lo = 0, hi = 0, count = 0;
    bool listed = false;
    std::vector<uint32_t> list;

    size_t slots() const { return listed ? list.size() : hi - lo + 1; }
    // The slot of a reached block, or -1 for one that is not.
    long slot(size_t at) const {
        if (at < lo || at > hi || dxf().block_resolved[at] != kReached) return -1;
        if (!listed) return static_cast<long>(at - lo);
        const auto it = std::lower_bound(list.begin(), list.end(), static_cast<uint32_t>(at));
        return it != list.end() && *it == at ? static_cast<long>(it - list.begin()) : -1;
    }
    template <class F>
    int each(F f) const {
        const std::vector<uint8_t>& mark = dxf().block_resolved;
        if (listed) {
            for (uint32_t at : list)
                if (int r = f(static_cast<size_t>(at))) return r;
        } else {
            for (size_t at = lo; at <= hi; ++at)
                if (mark[at] == kReached)
                    if (int r = f(at)) return r;
        }
        return 0;
    }
};

// Drawing entities of a block once its references are expanded, counted
// without copying anything (a block being counted, or nested too deep,
// counts nothing here: the resolver refuses it).  The counts of the
// reached blocks are kept by their slots for that resolution only (-2 not
// counted yet, -1 while counted), each capped a little past what the
// budget has left.  A block resolved already holds no references: its
// count is that of its members, which copying them costs as much as.
struct Sizer {
    const Reach& reach;
    std::vector<int32_t> size;
    long long cap;  // below INT32_MAX

    long long of(size_t at, int depth) {
        const IMPORT_BLOCK* b = dxf().block_order[at];
        const long slot = reach.slot(at);
        if (slot < 0) return std::min(weight(&b->members), cap + 1);
        int32_t& mine = size[static_cast<size_t>(slot)];
        if (mine != -2) return mine < 0 ? 0 : mine;
        if (depth > kMaxNesting) return 0;
        mine = -1;
        long long n = 0;
        const IMPORT_NODE* m = b->members.first;
        for (int i = 0; m && i < b->members.no && n <= cap; ++i, m = m->next) {
            if (m->kind == IK_INSERT) {
                const auto* ref = static_cast<const IMPORT_INSERT*>(m);
                if (passed_over(m)) continue;
                const long inner = dxf_block_position(ref->name.w);
                if (inner >= 0) n += of(static_cast<size_t>(inner), depth + 1) * grid_copies(ref);
            } else {
                n += 1;
                if (m->kind == IK_PLINE) n += static_cast<const IMPORT_PLINE*>(m)->segs.no;
            }
        }
        n = std::min(n, cap + 1);
        mine = static_cast<int32_t>(n);
        return n;
    }
};

// The references inside blocks that name a block the file does not hold,
// or one they are inside of, found before anything is resolved (blocks in
// list order, each reference followed into the block it names, as the
// resolver would meet them): each is counted as passed over and taken out.
// The nesting past kMaxNesting that the resolver would meet ends the read.
struct Checker {
    std::vector<uint8_t>& state;  // 1 being looked at, 2 done

    int look(IMPORT_BLOCK* b, size_t at, int depth) {
        if (depth > kMaxNesting) return IMPORT_ERR_NO_BLOCK;
        state[at] = 1;
        bool marked = false;
        IMPORT_NODE* n = b->members.first;
        for (int i = 0; n && i < b->members.no; ++i, n = n->next) {
            if (n->kind != IK_INSERT) continue;
            auto* ref = static_cast<IMPORT_INSERT*>(n);
            const long inner_at = dxf_block_position(ref->name.w);
            if (inner_at < 0 || state[static_cast<size_t>(inner_at)] == 1) {
                dxf_count_skipped(IMPORT_ERR_NO_BLOCK);
                ref->flags = (ref->flags & ~INF_EXPAND_MARKS) | kExpandedMark;
                marked = true;
                continue;
            }
            if (state[static_cast<size_t>(inner_at)] == 0)
                if (int r = look(dxf().block_order[static_cast<size_t>(inner_at)], static_cast<size_t>(inner_at),
                                 depth + 1))
                    return r;
        }
        if (marked) {
            n = b->members.first;
            while (n) {
                IMPORT_NODE* next = n->next;
                if (n->kind == IK_INSERT && passed_over(n)) {
                    ehead_unlink(&b->members, n);
                    import_free_node(n);
                }
                n = next;
            }
        }
        state[at] = 2;
        return 0;
    }
};

}  // namespace

int resolve_nested_inserts() {
    DxfState& s = dxf();
    // Every block of the list by its position, for the marks of the
    // checker, the sizer and the resolver.
    if (!dxf_index_blocks()) return IMPORT_ERR_MEMORY;
    s.nest_ready = false;
    try {
        s.block_resolved.assign(s.block_order.size(), 0);
    } catch (const std::bad_alloc&) {
        return IMPORT_ERR_MEMORY;
    }
    // The check marks the blocks in the resolver's own marks, cleared for
    // the resolver once it is done: a byte a block, not two.
    Checker check{s.block_resolved};
    for (size_t i = 0; i < check.state.size(); ++i)
        if (check.state[i] == 0)
            if (int r = check.look(s.block_order[i], i, 0)) return r;
    std::fill(s.block_resolved.begin(), s.block_resolved.end(), uint8_t{0});
    s.nest_ready = true;
    return 0;
}

void dxf_release_nest_marks() {
    DxfState& s = dxf();
    s.nest_ready = false;
    std::vector<uint8_t>().swap(s.block_resolved);
}

int dxf_resolve_block(IMPORT_BLOCK* b) {
    DxfState& s = dxf();
    if (!s.nest_ready || !b) return 0;
    const long found = dxf_block_position(b->name.w);
    if (found < 0 || s.block_order[static_cast<size_t>(found)] != b ||
        static_cast<size_t>(found) >= s.block_resolved.size())
        return 0;
    if (s.block_resolved[static_cast<size_t>(found)] == 2) return 0;
    // The blocks it reaches that are not resolved yet, resolved in the order
    // of the list as the whole list would be (a chain of blocks each
    // placing the one before is then resolved one level at a time).  They
    // are marked with a stack of what is still to look into (one entry for
    // a chain), and listed only where they lie far apart in the list: a
    // work list of size_t took up to 16 bytes a block for a chain of a
    // hundred thousand blocks.
    if (s.block_order.size() > UINT32_MAX) return IMPORT_ERR_TOO_LARGE;
    auto inner_of = [&](const IMPORT_NODE* n) -> long {
        if (n->kind != IK_INSERT || passed_over(n)) return -1;
        return dxf_block_position(static_cast<const IMPORT_INSERT*>(n)->name.w);
    };
    // On a failure no block stays marked as reached (the read ends then,
    // so going through every mark costs only once).
    auto unmark = [&](int r) {
        for (uint8_t& m : s.block_resolved)
            if (m == kReached || m == 4) m = 0;
        return r;
    };
    Reach reach;
    reach.lo = reach.hi = static_cast<size_t>(found);
    try {
        std::vector<uint32_t> stack{static_cast<uint32_t>(found)};
        s.block_resolved[static_cast<size_t>(found)] = kReached;
        while (!stack.empty()) {
            const size_t at = stack.back();
            stack.pop_back();
            ++reach.count;
            reach.lo = std::min(reach.lo, at);
            reach.hi = std::max(reach.hi, at);
            const IMPORT_BLOCK* blk = s.block_order[at];
            const IMPORT_NODE* n = blk->members.first;
            for (int i = 0; n && i < blk->members.no; ++i, n = n->next) {
                const long inner = inner_of(n);
                if (inner < 0 || s.block_resolved[static_cast<size_t>(inner)] != 0) continue;
                s.block_resolved[static_cast<size_t>(inner)] = kReached;
                stack.push_back(static_cast<uint32_t>(inner));
            }
        }
        if (reach.hi - reach.lo + 1 > 8 * reach.count) {
            reach.listed = true;
            // Found again from the placed block, the list read on as it
            // grows, each marked listed on the way, then sorted.
            constexpr uint8_t kListed = 4;
            reach.list.reserve(reach.count);
            reach.list.push_back(static_cast<uint32_t>(found));
            s.block_resolved[static_cast<size_t>(found)] = kListed;
            for (size_t next = 0; next < reach.list.size(); ++next) {
                const IMPORT_BLOCK* blk = s.block_order[reach.list[next]];
                const IMPORT_NODE* n = blk->members.first;
                for (int i = 0; n && i < blk->members.no; ++i, n = n->next) {
                    const long inner = inner_of(n);
                    if (inner < 0 || s.block_resolved[static_cast<size_t>(inner)] != kReached) continue;
                    s.block_resolved[static_cast<size_t>(inner)] = kListed;
                    reach.list.push_back(static_cast<uint32_t>(inner));
                }
            }
            for (uint32_t at : reach.list) s.block_resolved[at] = kReached;
            std::sort(reach.list.begin(), reach.list.end());
        }
    } catch (const std::bad_alloc&) {
        return unmark(IMPORT_ERR_MEMORY);
    }
    // The copies resolving them makes, against what is left of the budget:
    // a file of a few kilobytes can nest blocks into millions of copies,
    // refused here before one is made.
    const long long left = s.expand_budget - s.expanded;
    {
        Sizer sizer{reach, {}, std::min<long long>(std::max(0LL, left), INT32_MAX - 1)};
        try {
            sizer.size.assign(reach.slots(), -2);
        } catch (const std::bad_alloc&) {
            return unmark(IMPORT_ERR_MEMORY);
        }
        long long copies = 0;
        const int over = reach.each([&](size_t at) -> int {
            const IMPORT_BLOCK* blk = s.block_order[at];
            const IMPORT_NODE* m = blk->members.first;
            for (int k = 0; m && k < blk->members.no; ++k, m = m->next) {
                const long inner = inner_of(m);
                if (inner >= 0)
                    copies += sizer.of(static_cast<size_t>(inner), 0) * grid_copies(static_cast<const IMPORT_INSERT*>(m));
                if (copies > left) return IMPORT_ERR_TOO_LARGE;
            }
            return 0;
        });
        if (over) return unmark(over);
    }
    // Members of nested blocks that are on layer "0" or say ByBlock stay so
    // until the outermost reference gives them its values.
    if (push_attribs_set(default_layer_index(), IMPORT_BY_BLOCK, IMPORT_BY_BLOCK, IMPORT_WIDTH_BY_BLOCK, 0) < 0)
        return unmark(IMPORT_ERR_MEMORY);
    Resolver res{s.block_resolved};
    const int r = reach.each([&](size_t at) -> int {
        return s.block_resolved[at] == kReached ? res.resolve(s.block_order[at], at, 0) : 0;
    });
    pop_attribs();
    return r ? unmark(r) : 0;
}

int resolve_byblock_entities(IMPORT_EHEAD* list) {
    if (!list) return -1;
    if (import_option(IMPORT_OPT_KEEP_BYBLOCK)) return 0;
    double width = get_cur_width();
    auto fix = [width](IMPORT_NODE* n) {
        if (n->colour == IMPORT_BY_BLOCK) n->colour = 7;
        if (n->ltype == IMPORT_BY_BLOCK) n->ltype = 0;
        if (classify_width(n->width) == -2) n->width = width;
    };
    int count = 0;
    IMPORT_NODE* n = list->first;
    for (int i = 0; n && i < list->no; ++i, n = n->next, ++count) {
        fix(n);
        if (n->kind == IK_PLINE) {
            auto* p = static_cast<IMPORT_PLINE*>(n);
            IMPORT_NODE* g = p->segs.first;
            for (int k = 0; g && k < p->segs.no; ++k, g = g->next) fix(g);
        }
    }
    return count;
}

// ---------------------------------------------------------------------------
// INSERT.

int read_insert() {
    DxfState& s = dxf();
    ocs_reset();
    std::string name;
    IPT at{0, 0};
    double sx = 1, sy = 1, rot = 0, colsp = 0, rowsp = 0;
    int cols = 1, rows = 1, follow = 0;
    for (;;) {
        if (!dxf_read_pair()) return IMPORT_ERR_EOF;
        if (s.code == 0) break;
        switch (s.code) {
        case 2: name.assign(s.value); break;
        case 10: at.x = dxf_double(s.value); break;
        case 20: at.y = dxf_double(s.value); break;
        case 41: sx = dxf_double(s.value); break;
        case 42: sy = dxf_double(s.value); break;
        case 44: colsp = dxf_double(s.value); break;
        case 45: rowsp = dxf_double(s.value); break;
        case 50: rot = dxf_double(s.value) * kDegToRad; break;
        case 66: follow = dxf_int(s.value); break;
        case 70: cols = dxf_int(s.value); break;
        case 71: rows = dxf_int(s.value); break;
        default: dxf_common_group(s.code, s.value); break;
        }
    }
    if (s.fault) return 0;
    if (s.ocs.state == 2) {
        sx = -sx;
        if (std::fabs(rot) >= 1e-8) rot = -rot;
        // The grid mirrors with the reference: columns run the other way
        // round the mirrored rotation.
        colsp = -colsp;
    }
    ocs_apply(at.x, at.y, &at.x, &at.y, true);

    WideName wname(name);
    if (!name.empty() && !wname.w) return IMPORT_ERR_MEMORY;
    IMPORT_BLOCK* b = dxf_find_block(wname.w);
    // A block the drawing places has the references inside it resolved
    // now, once.
    if (b && !s.in_blocks)
        if (int r = dxf_resolve_block(b)) return r;
    if (import_option(IMPORT_OPT_KEEP_INSERTS) || s.in_blocks) {
        // A reference inside a block definition may name a block defined
        // further on; it is resolved after the BLOCKS section.
        if (!b && !s.in_blocks) return IMPORT_ERR_NO_BLOCK;
        IMPORT_INSERT* in = import_new_insert(import_target(), at.x, at.y, sx, sy, rot);
        if (!in) return IMPORT_ERR_MEMORY;
        in->cols = cols;
        in->rows = rows;
        in->colsp = colsp;
        in->rowsp = rowsp;
        istr_assign(&in->name, name);
        if (!name.empty() && !in->name.w) return IMPORT_ERR_MEMORY;
    } else {
        if (!b) return IMPORT_ERR_NO_BLOCK;
        if (int r = expand_copies(&b->members, at, b->base, sx, sy, rot, cols, rows, colsp, rowsp)) return r;
    }

    // The attributes that follow: text at their own places.  Any other
    // entity ends the sequence and goes to the loop.
    if (follow != 1) return 0;
    for (;;) {
        if (dxf_is(s.value, "ATTRIB")) {
            if (int r = read_attdef(2)) return r;
            ocs_reset();
            if (!dxf_read_line()) return IMPORT_ERR_EOF;
            continue;
        }
        if (dxf_is(s.value, "SEQEND")) return skip_entity();
        return 0;
    }
}

// ---------------------------------------------------------------------------
// DIMENSION and LEADER.

int read_dimension() {
    DxfState& s = dxf();
    ocs_reset();
    std::string name;
    IPT at{0, 0};
    for (;;) {
        if (!dxf_read_pair()) return IMPORT_ERR_EOF;
        if (s.code == 0) break;
        switch (s.code) {
        case 2: name.assign(s.value); break;
        case 12: at.x = dxf_double(s.value); break;
        case 22: at.y = dxf_double(s.value); break;
        default: dxf_common_group(s.code, s.value); break;
        }
    }
    ocs_reset();
    if (s.fault || import_option(IMPORT_OPT_NO_DIMENSIONS)) return 0;
    WideName wname(name);
    if (!name.empty() && !wname.w) return IMPORT_ERR_MEMORY;
    if (IMPORT_BLOCK* b = dxf_find_block(wname.w)) {
        if (!s.in_blocks)
            if (int r = dxf_resolve_block(b)) return r;
        return expand_block_members(&b->members, at, b->base, 1, 1, 0);
    }
    if (!s.in_blocks) return IMPORT_ERR_NO_BLOCK;
    IMPORT_INSERT* in = import_new_insert(import_target(), at.x, at.y, 1, 1, 0);
    if (!in) return IMPORT_ERR_MEMORY;
    istr_assign(&in->name, name);
    if (!name.empty() && !in->name.w) return IMPORT_ERR_MEMORY;
    return 0;
}

namespace {

// The drawn path and arrowhead of a LEADER from its vertices.
int draw_leader(const std::vector<IPT>& v, int path, double arrow, int err) {
    size_t n = v.size();
    if (path == 1 && n > 2) {
        IMPORT_PLINE* p = import_new_pline_at(nullptr, v[0]);
        if (!p) return IMPORT_ERR_MEMORY;
        set_fit_target(p);
        IPT t0 = unit_or_x(v[0], v[1]);
        IPT t1 = unit_or_x(v[n - 1], v[n - 2]);
        int f = fit_points_tangents(v.data(), static_cast<int>(n), t0, t1, 0.05);
        set_fit_target(nullptr);
        if (f < 0) {
            import_free_node(p);
            return IMPORT_ERR_MEMORY;
        }
        if (p->segs.no > 0) {
            pline_update_closed(p);
            if (IMPORT_EHEAD* h = import_target()) ehead_append(h, p);
            else import_free_node(p);
        } else {
            import_free_node(p);
        }
    } else if (!err) {
        for (size_t i = 1; i < n; ++i)
            if (!import_new_line(import_target(), v[i - 1], v[i])) return IMPORT_ERR_MEMORY;
    }
    if (err || n < 2) return err;
    IPT u = unit_or_x(v[0], v[1]);
    IPT q{u.y, -u.x};
    const double sz = arrow;
    IPT corner[4] = {v[0], v[0], {v[0].x + sz * u.x + sz / 6 * q.x, v[0].y + sz * u.y + sz / 6 * q.y},
                     {v[0].x + sz * u.x - sz / 6 * q.x, v[0].y + sz * u.y - sz / 6 * q.y}};
    return emit_solid(corner);
}

}  // namespace

int read_leader() {
    DxfState& s = dxf();
    ocs_reset();
    std::vector<IPT> v;
    long long declared = -1;  // no group 76 yet
    int path = 0;
    double arrow = dxf_arrow_size();
    double x = 0;
    int err = 0;
    for (;;) {
        if (!dxf_read_pair()) {
            err = IMPORT_ERR_EOF;
            break;
        }
        if (s.code == 0) break;
        switch (s.code) {
        case 76: {
            long long c = dxf_int(s.value);
            if (c >= 1) declared = c;
            break;
        }
        case 10:
            if (declared < 0) err = IMPORT_ERR_LEADER_ORDER;
            x = dxf_double(s.value);
            break;
        case 20:
            if (declared < 0) {
                err = IMPORT_ERR_LEADER_ORDER;
            } else if (static_cast<long long>(v.size()) >= declared) {
                err = IMPORT_ERR_LEADER_VERTICES;
            } else {
                v.push_back(IPT{x, dxf_double(s.value)});
            }
            break;
        case 72: {
            int t = dxf_int(s.value);
            if (t == 0 || t == 1) path = t;
            break;
        }
        case 1070: {
            int k = dxf_int(s.value);
            if (k != 41 && k != 147 && k != 341) break;
            if (!dxf_read_pair()) {
                err = IMPORT_ERR_EOF;
                break;
            }
            if (s.code == 0) goto done;
            if (k == 41) {
                double a = dxf_double(s.value);
                if (a >= 1e-10) arrow = a;
            }
            break;
        }
        default: dxf_common_group(s.code, s.value); break;
        }
        if (err) break;
    }
done:
    ocs_reset();
    if (s.fault) return 0;
    if (import_option(IMPORT_OPT_NO_DIMENSIONS)) return err;
    int r = draw_leader(v, path, arrow, err);
    if (err) return err;
    return r;
}

#include "toolpath/vcarve_clear.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <string>

#include "core/entity_ops.h"
#include "core/island_report.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/selection.h"
#include "core/undo.h"
#include "core/offsets.h"
#include "platform/reset.h"
#include "toolpath/cutorder.h"
#include "toolpath/cutpath.h"
#include "toolpath/islandattach.h"
#include "toolpath/pocketguard.h"
#include "toolpath/ringpocket.h"
#include "toolpath/tooltable.h"
#include "toolpath/vcarve.h"
#include "toolpath/zigzag.h"
#include "toolpath/zigzag_pocket.h"

double lift_clear_step = 1.0;
std::FILE* lift_list_file = nullptr;
int cut_level = 1;
int lift_clear_guard_moves = 0;

namespace {

constexpr int STR_NO_START = 4027;

void reset_clear_state() {
    lift_clear_step = 1.0;
    lift_list_file = nullptr;
    cut_level = 1;
    lift_clear_guard_moves = 0;
}
const bool registered_ = register_reset(&reset_clear_state);

// --- the trace list ---------------------------------------------------------------

// A number with five decimals and a decimal point whatever the locale.
void put_num(std::string& s, double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
    s.append(buf, r.ec == std::errc() ? r.ptr : buf);
}
void put_pt(std::string& s, const char* name, DPT p) {
    s += name;
    put_num(s, p.x);
    s += ',';
    put_num(s, p.y);
}
void put_int(std::string& s, long v, int width = 0) {
    const std::string d = std::to_string(v);
    if (static_cast<int>(d.size()) < width) s.append(static_cast<size_t>(width) - d.size(), ' ');
    s += d;
}
void write(std::FILE* f, const std::string& s) {
    if (f) std::fwrite(s.data(), 1, s.size(), f);
}

int dump_list(const EHEAD* list, std::FILE* f);

// The line of one entity after its number (a polyline also writes its
// segment list).
void dump_one(const ENODE* e, std::FILE* f) {
    std::string s;
    auto sink = seg_sink(
        [&](DPT sp, DPT ep) {
            s = "  line    ";
            put_pt(s, "sp=", sp);
            put_pt(s, "  ep=", ep);
        },
        [&](int type, DPT sp, DPT ep, DPT cp) {
            s = "  arc ";
            put_int(s, type);
            s += "   ";
            put_pt(s, "sp=", sp);
            put_pt(s, "  ep=", ep);
            put_pt(s, "  cp=", cp);
        },
        [&](DPT sp, DPT ep, DPT cp) {
            s = "  bezier3 ";
            put_pt(s, "sp=", sp);
            put_pt(s, "  ep=", ep);
            put_pt(s, "  cp=", cp);
        },
        [&](DPT sp, DPT ep, DPT cp, DPT cp2) {
            s = "  bezier4 ";
            put_pt(s, "sp=", sp);
            put_pt(s, "  ep=", ep);
            put_pt(s, "  cp=", cp);
            put_pt(s, "  cp2=", cp2);
        });
    if (!trace_entity(e, sink)) {
        switch (e->type) {
        case ET_CIRCLE:
            s = "  circle  ";
            put_pt(s, "cp=", as_circle(e)->cp);
            s += "  rad=";
            put_num(s, as_circle(e)->rad);
            break;
        case ET_POINT:
            s = "  point   ";
            put_pt(s, "sp=", as_seg(e)->sp);
            break;
        case ET_PLINE:
            s = "  pnode   ";
            put_pt(s, "sp=", as_pline(e)->sp);
            s += "  no=";
            put_int(s, as_pline(e)->segs.no);
            s += '\n';
            write(f, s);
            dump_list(&as_pline(e)->segs, f);
            return;
        case ET_INSERT: s = "  insert  "; break;
        default: break;
        }
    }
    s += '\n';
    write(f, s);
}

int dump_list(const EHEAD* list, std::FILE* f) {
    if (!f || !list) return 1;
    std::string s = " ehead no=";
    put_int(s, list->no);
    s += '\n';
    write(f, s);
    int i = 0;
    for (const ENODE* e = list->first; e && i < list->no; e = e->next) {
        std::string n = "  ";
        put_int(n, ++i, 3);
        write(f, n);
        dump_one(e, f);
    }
    return 1;
}

// --- contour trees of the outlines ------------------------------------------------

// The shapes nested into a flat list of outer contours with their islands,
// turned for cutting; the contours own the shapes they took.  false when
// no closed shape was among them.
bool nest_outlines(EHEAD* shapes, CHEAD* tree, int expand) {
    select_all(shapes);
    chead_init(tree);
    if (build_island_tree(shapes, tree, expand, 0) <= 0) {
        chead_init(tree);
        return false;
    }
    own_sources(tree, shapes);
    orient_contour_tree(tree, nullptr, 1);
    flatten_contour_tree(tree);
    return true;
}

// Offset results that enclose nothing are left out.
void drop_degenerate(EHEAD* shapes) {
    for (ENODE* e = shapes->first; e;) {
        ENODE* next = e->next;
        const bool gone = e->type == ET_PLINE ? contour_is_degenerate(as_pline(e))
                                              : e->type != ET_CIRCLE || !(as_circle(e)->rad > 1e-6);
        if (gone) {
            ehead_unlink(shapes, e);
            free_enode(e);
        }
        e = next;
    }
    // Where the offsets of a ring and of its concentric island meet, the
    // weld may keep both circles, which bound nothing.
    drop_coincident_circles(shapes, 1e-5);
}

void copy_list(const EHEAD* from, EHEAD* to) {
    ehead_init(to);
    for (const ENODE* e = from ? from->first : nullptr; e; e = e->next) copy_enode(to, e);
}

// How far the walls of the back and forth clearing's look lie outside its
// bottoms: far more than the roundings of the rows' ends, and enough for
// the offset to make (the bottoms of a line of letters offset by 1e-4 mm
// lose outlines), yet a micron.
constexpr double kBottomsMargin = 1e-3;

int count_contours(const CHEAD* level) {
    int n = 0;
    for (const CONTOUR* c = level ? level->first : nullptr; c; c = c->next) n += 1 + count_contours(&c->children);
    return n;
}

// The last look of the back and forth clearing.  The rows end on the
// bottoms and the links between them run along them, where a point lies
// on the outline and its side cannot be told: the moves are held inside
// the bottoms grown by kBottomsMargin and out of their holes shrunk by as
// much (the ring clearing's rings all lie a step inside).  Null when the
// outlines nest into nothing, or an outline's offset came out empty: the
// look would then hold every move of its region as lying outside.
std::unique_ptr<PathGuard> bottoms_guard(const EHEAD* outlines) {
    std::unique_ptr<PathGuard> guard;
    EHEAD walls;
    copy_list(outlines, &walls);
    for (ENODE* e = walls.first; e; e = e->next) measure_entity(e);
    CHEAD tree;
    if (nest_outlines(&walls, &tree, 1)) {
        EHEAD grown;
        ehead_init(&grown);
        offset_contour_set(&grown, &tree, kBottomsMargin, 0, nullptr);
        const int contours = count_contours(&tree);
        free_chead(&tree);
        if (grown.no >= contours && nest_outlines(&grown, &tree, 1)) {
            guard = std::make_unique<PathGuard>(&tree, 0, lift_clear_step);
            free_chead(&tree);
        }
        ehead_free(&grown);
    }
    ehead_free(&walls);
    return guard;
}

}  // namespace

int dump_ehead(const EHEAD* list, std::FILE* f) { return dump_list(list, f); }

int dump_entity(const ENODE* e, std::FILE* f) {
    if (!e || !f) return -1;
    dump_one(e, f);
    return 1;
}

// --- clear mode 1 -------------------------------------------------------------------

int clear_bottom_zigzag(EHEAD* outlines, Dc* dc) {
    // The carving run holds its own checkpoint: this one nests inside it.
    CutCheckpointNest nest;
    checkpoint_cut_list(1, dc);
    flush_cut_modal();
    cut_z = z_work_plane - lift_max_depth;
    pocket_stepover = lift_clear_step;
    // Scan lines run along x: turn the outlines by the hatch turn.
    const double a = zigzag_hatch_turn(pocket_angle);
    XFORM turn, back;
    xform_identity(&turn);
    xform_identity(&back);
    xform_rotate(a, &turn);
    xform_rotate(-a, &back);
    EHEAD shapes;
    copy_list(outlines, &shapes);
    for (ENODE* e = shapes.first; e; e = e->next) {
        xform_enode(e, &turn, 0);
        measure_entity(e);
    }
    CHEAD tree;
    int res = 0;
    lift_clear_guard_moves = 0;
    if (nest_outlines(&shapes, &tree, 1)) {
        // The bottoms are the tool centre's outlines, as the rows come back
        // turned: every move stays inside them and out of their holes.
        std::unique_ptr<PathGuard> path_guard = bottoms_guard(outlines);
        CUTNODE* const guard_after = path_guard_anchor();
        const DPT3 guard_from = cut_pos;
        for (CONTOUR* c = tree.first; c && res == 0; c = c->next) {
            double y_max = c->max_y;
            if (c->source && c->source->type == ET_CIRCLE)
                y_max = as_circle(c->source)->cp.y + as_circle(c->source)->rad;
            res = zigzag_core_fn(c, y_max, pocket_stepover, &back, dc);
            add_rapid_z(z_rapid);
        }
        free_chead(&tree);
        if (res == 0 && path_guard) {
            path_guard->check(guard_after, guard_from, dc);
            lift_clear_guard_moves = path_guard->report().moves;
            say_path_guard(path_guard->report());
        }
    }
    ehead_free(&shapes);
    if (res != 0) {
        checkpoint_cut_list(0, dc);
        if (res == ZIG_NO_LOWEST) error_id(STR_NO_START);
    } else {
        add_rapid_z(z_rapid);
    }
    cut_z = z_cut_depth;
    return res;
}

// --- clear mode 2 ------------------------------------------------------------------------

int island_fill_chead(CHEAD* list, Dc* dc) {
    ++cut_level;
    long no = 0;
    for (CONTOUR* c = list ? list->first : nullptr; c; c = c->next) {
        std::string line = "in island_fill_chead no=";
        put_int(line, ++no);
        line += '\n';
        write(lift_list_file, line);
        // The contour alone with its islands, offset inwards.
        EHEAD shapes;
        ehead_init(&shapes);
        CONTOUR* prev = c->prev;
        CONTOUR* next = c->next;
        c->prev = c->next = nullptr;
        CHEAD one;
        chead_single(&one, c);
        offset_contour_set(&shapes, &one, -pocket_stepover, 1, nullptr);
        c->prev = prev;
        c->next = next;
        drop_degenerate(&shapes);
        // The islands step aside; the children list takes the next level.
        free_chead(&c->islands);
        c->islands = c->children;
        chead_init(&c->children);
        dump_ehead(&shapes, lift_list_file);
        if (shapes.no > 0) {
            char text[32];
            std::snprintf(text, sizeof text, " Level %d", cut_level);
            append_prompt(text);
            CHEAD next_level;
            if (nest_outlines(&shapes, &next_level, 0)) {
                c->children = next_level;
                set_chead_level(&c->children, cut_level);
                attach_rings_to_islands(c);
                island_fill_chead(&c->children, dc);
            }
        }
        ehead_free(&shapes);
    }
    --cut_level;
    return 0;
}

int clear_bottom_rings(EHEAD* outlines, Dc* dc) {
    cut_z = z_work_plane - lift_max_depth;
    pocket_stepover = lift_clear_step;
    EHEAD shapes;
    copy_list(outlines, &shapes);
    for (ENODE* e = shapes.first; e; e = e->next) measure_entity(e);
    CHEAD tree;
    if (nest_outlines(&shapes, &tree, 1)) {
        // The bottoms are the tool centre's outlines: every move stays
        // inside them and out of their holes.
        PathGuard path_guard(&tree, 0, lift_clear_step);
        CUTNODE* const guard_after = path_guard_anchor();
        const DPT3 guard_from = cut_pos;
        cut_level = 1;
        set_chead_level(&tree, 1);
        island_fill_chead(&tree, dc);
        cut_level = 1;
        contour_step = lift_clear_step;
        // The rings round an island clear the bottom even where the next
        // level came out empty (concentric outlines whose offsets meet), so
        // an island far from every ring of its level still goes under its
        // ring and is reached by a link or a lift.
        CHEAD left_out{0, nullptr, nullptr};
        cut_ring_tree(&tree, &left_out, dc);
        free_chead(&tree);
        free_chead(&left_out);
        path_guard.check(guard_after, guard_from, dc);
        lift_clear_guard_moves = path_guard.report().moves;
        say_path_guard(path_guard.report());
    }
    ehead_free(&shapes);
    add_rapid_z(z_rapid);
    cut_z = z_cut_depth;
    return 0;
}

// --- clear mode 3 -------------------------------------------------------------------------

INSERT* bottom_to_group(EHEAD* drawing, EHEAD* outlines, Dc* dc) {
    if (!drawing || !outlines || outlines->no == 0) return nullptr;
    BLOCK* b = new_block_from_list(outlines);
    if (!b) {
        ehead_free(outlines);
        return nullptr;
    }
    ehead_init(outlines);
    INSERT* ins = new_insert(drawing, 0, 0, 1, 1, 0, 0);
    if (!ins) {
        release_block(b);
        return nullptr;
    }
    ins->block = b;
    measure_entity(ins);
    stamp_record_draw(ins, DRAW_MODE_NORMAL, dc);
    return ins;
}

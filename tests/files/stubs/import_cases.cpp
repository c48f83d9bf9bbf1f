// Records of an import plug-in, made by the plug-ins' own constructors, for
// the conversion's tests.  Cases_Build(name) makes one named case in the
// kit's lists and layer table and converts the strings for a byte caller,
// as a plug-in's Read does; Cases_Free frees them as its Free does.
//
//   "attrs":  three layers; lines whose colour, line type and width defer to
//             their layer or give their own; one line on the third layer.
//   "shapes": one record of every drawn kind, a polyline of a line, an arc
//             and a marked cubic, closed.
//   "blocks": block PLAIN (a line by layer width, a circle), block NESTED (a
//             line and a reference to PLAIN), block LABEL (the text "HI",
//             height 2); two references to each, one to a block that is
//             not defined.
//   "turned_labels": block TURNED (the text "Hg", height 2, turned 30
//             degrees and slanted 10, a line under it) referenced at
//             (0, 0) as it is and at (100k, 0) with the scales and turns of
//             the table below.
//   "seeded_labels N": block SEEDED (a text of one to six letters of any
//             height, width, turn and slant at any point, a line) made
//             from seed N, referenced at the origin as it is and at
//             (100k, 0) for k = 1..6 with scales of either sign, equal or
//             not, and any turn.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "plugins/importkit/import_kit.h"
#include "plugins/mv_export.h"

namespace {

void build_attrs() {
    layer_add_named("L0");
    layer_set_colour(0, 1);
    layer_set_ltype(0, 2);
    layer_set_width(0, 0.5);
    layer_add_named("L1");
    layer_set_colour(1, 3);
    layer_set_ltype(1, 4);
    layer_set_width(1, 0.3);
    layer_add_named("L2");
    IMPORT_EHEAD* h = import_entity_head();
    struct Line {
        int layer, colour, ltype;
        double width;
    };
    const Line lines[] = {
        {0, 15, 255, -1}, {1, 255, 254, -3}, {1, 3, 8, -2}, {0, 4, 5, 0.25}, {1, 5, 255, -1}, {2, 6, 1, 0.1},
    };
    double y = 0;
    for (const Line& l : lines) {
        push_attribs_set(l.layer, l.colour, l.ltype, l.width, -1);
        import_new_line_xy(h, 0, y, 10, y);
        pop_attribs();
        y += 1;
    }
}

void build_shapes() {
    import_set_flag_ex(IMPORT_OPT_KEEP_QUADRATIC, IMPORT_OPT_KEEP_QUADRATIC);
    layer_add_named("0");
    IMPORT_EHEAD* h = import_entity_head();
    push_attribs_set(0, 2, 0, 0, -1);
    import_new_arc_xy(h, IK_ARC_CW, 10, 0, 0, 10, 0, 0);
    import_new_circle_xy(h, 5, 5, 2);
    import_new_point_xy(h, 1, 2);
    import_new_bezier3_xy(h, 0, 0, 10, 0, 5, 5);
    import_new_bezier4_xy(h, 0, 0, 10, 0, 3, 4, 7, 4);
    import_new_ellipse(h, IPT{20, 10}, IPT{0, 8}, 0.5, 0, 2 * M_PI);
    IMPORT_PLINE* p = import_new_pline_at(h, IPT{0, 0});
    pline_add_line(p, IPT{10, 0});
    pline_add_arc(p, IK_ARC_CCW, IPT{10, 10}, IPT{10, 5});
    IMPORT_NODE* cubic = pline_add_bezier4(p, IPT{0, 0}, IPT{5, 12}, IPT{0, 5});
    if (cubic) cubic->flags = (cubic->flags & ~INF_CUBIC_MARKS) | 2;
    p->flags |= INF_CLOSED;
    p->box[0] = -1;
    p->box[1] = -1;
    p->box[2] = 11;
    p->box[3] = 12;
    pop_attribs();
}

IMPORT_BLOCK* new_named_block(const char* name) {
    IMPORT_BLOCK* b = import_new_block(import_block_head());
    if (b) istr_assign(&b->name, name);
    return b;
}

IMPORT_INSERT* new_reference(IMPORT_EHEAD* h, const char* name, double x, double y, double xs, double ys, double rot) {
    IMPORT_INSERT* r = import_new_insert(h, x, y, xs, ys, rot);
    if (r) istr_assign(&r->name, name);
    return r;
}

void build_blocks() {
    layer_add_named("0");
    layer_set_width(0, 0.7);
    layer_add_named("REFS");
    push_attribs_set(0, 255, 255, -1, -1);
    IMPORT_BLOCK* plain = new_named_block("PLAIN");
    import_new_line_xy(&plain->members, 0, 0, 1, 0);
    import_new_circle_xy(&plain->members, 0, 0, 1);
    IMPORT_BLOCK* nested = new_named_block("NESTED");
    import_new_line_xy(&nested->members, 0, 0, 2, 0);
    new_reference(&nested->members, "PLAIN", 5, 5, 1, 1, 0);
    IMPORT_BLOCK* label = new_named_block("LABEL");
    if (IMPORT_TEXT* t = import_new_text(&label->members, 2, 1, IPT{0, 0}, 0, 0)) {
        const char16_t text[] = u"HI";
        t->count = 2;
        t->chars = static_cast<char16_t*>(import_alloc(sizeof text));
        if (t->chars) std::memcpy(t->chars, text, sizeof text);
    }
    pop_attribs();

    IMPORT_EHEAD* h = import_entity_head();
    push_attribs_set(1, 15, 255, -1, -1);
    new_reference(h, "PLAIN", 10, 0, 1, 1, 0);
    new_reference(h, "NESTED", 0, 0, 2, 2, M_PI / 2);
    new_reference(h, "PLAIN", 20, 0, 2, 1, 0);
    new_reference(h, "NESTED", 100, 0, -1, 1, 0);
    new_reference(h, "NOWHERE", 0, 0, 1, 1, 0);
    new_reference(h, "LABEL", 0, 50, 3, 3, 0);
    new_reference(h, "LABEL", 0, 80, 1, 1, 0);
    pop_attribs();
}

// The references of "turned_labels" after the first: x scale, y scale and
// rotation, at (100 * (k + 1), 0) for the k-th.
const double kTurnedLabelRefs[][3] = {{3, 3, 0},    {1, -1, 0},   {-1, -1, 0}, {-1, 1, 0},
                                      {2, -2, 0.5}, {-2, -2, 1.2}, {1.5, -1.5, 2.5}};

void build_turned_labels() {
    layer_add_named("0");
    push_attribs_set(0, 255, 255, -1, -1);
    IMPORT_BLOCK* label = new_named_block("TURNED");
    import_new_line_xy(&label->members, 0, -1, 4, -1);
    if (IMPORT_TEXT* t = import_new_text(&label->members, 2, 1, IPT{1, 0.5}, M_PI / 6, 0)) {
        const char16_t text[] = u"Hg";
        t->count = 2;
        t->oblique = M_PI / 18;
        t->chars = static_cast<char16_t*>(import_alloc(sizeof text));
        if (t->chars) std::memcpy(t->chars, text, sizeof text);
    }
    pop_attribs();
    IMPORT_EHEAD* h = import_entity_head();
    push_attribs_set(0, 255, 255, -1, -1);
    new_reference(h, "TURNED", 0, 0, 1, 1, 0);
    int k = 0;
    for (const auto& r : kTurnedLabelRefs) new_reference(h, "TURNED", 100.0 * ++k, 0, r[0], r[1], r[2]);
    pop_attribs();
}

void build_seeded_labels(unsigned seed) {
    std::mt19937 rng(seed);
    auto u = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    layer_add_named("0");
    push_attribs_set(0, 255, 255, -1, -1);
    IMPORT_BLOCK* label = new_named_block("SEEDED");
    import_new_line_xy(&label->members, u(-3, 3), u(-3, 3), u(-3, 3), u(-3, 3));
    const double rot = pick(0, 1) ? pick(0, 3) * M_PI / 2 : u(0, 2 * M_PI);
    if (IMPORT_TEXT* t = import_new_text(&label->members, u(0.5, 5), u(0.5, 2), IPT{u(-3, 3), u(-3, 3)}, rot,
                                         pick(0, 2) == 0 ? 0.0 : u(-0.4, 0.4))) {
        const char16_t letters[] = u"ABDEGHKMNPRSWabdegkmpqy0123456789";
        const int n = pick(1, 6);
        t->count = n;
        t->chars = static_cast<char16_t*>(import_alloc(sizeof(char16_t) * static_cast<size_t>(n + 1)));
        if (t->chars) {
            for (int i = 0; i < n; ++i) t->chars[i] = letters[pick(0, static_cast<int>(sizeof letters / 2) - 2)];
            t->chars[n] = 0;
        }
    }
    pop_attribs();
    IMPORT_EHEAD* h = import_entity_head();
    push_attribs_set(0, 255, 255, -1, -1);
    new_reference(h, "SEEDED", 0, 0, 1, 1, 0);
    for (int k = 1; k <= 6; ++k) {
        const double sx = u(0.3, 3), sy = pick(0, 2) == 0 ? sx : u(0.3, 3);
        new_reference(h, "SEEDED", 100.0 * k, 0, pick(0, 1) ? -sx : sx, pick(0, 1) ? -sy : sy,
                      pick(0, 1) ? pick(0, 3) * M_PI / 2 : u(0, 2 * M_PI));
    }
    pop_attribs();
}

}  // namespace

MV_EXPORT int Cases_Build(const char* name) {
    import_begin_read();
    layer_table_clear();
    if (!name) return -1;
    if (std::strcmp(name, "attrs") == 0)
        build_attrs();
    else if (std::strcmp(name, "shapes") == 0)
        build_shapes();
    else if (std::strcmp(name, "blocks") == 0)
        build_blocks();
    else if (std::strcmp(name, "turned_labels") == 0)
        build_turned_labels();
    else if (std::strncmp(name, "seeded_labels ", 14) == 0)
        build_seeded_labels(static_cast<unsigned>(std::strtoul(name + 14, nullptr, 10)));
    else
        return -1;
    import_results_to_ansi();
    return 0;
}

MV_EXPORT IMPORT_EHEAD* Cases_EHead() { return import_entity_head(); }
MV_EXPORT IMPORT_EHEAD* Cases_BlockHead() { return import_block_head(); }
MV_EXPORT IMPORT_LAYER_TABLE* Cases_Layers() { return import_layer_table(); }
MV_EXPORT void Cases_Free() {
    import_free_results();
    layer_table_clear();
}

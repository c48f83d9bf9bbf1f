/*
 * Builds the global drawing state that the drawing-file tests work on. A reset empties the shared
 * lists and refills the layer, line type and width tables; the builders then append entities that
 * refer to those tables by number, so a reset has to come first. Blocks are made before the
 * inserts that point at them, and each insert adds one reference to its block. The fixture resets
 * both before and after a test, so no entities pass from one test to the next.
 */
#include "tests/files/drawing_support.h"

#include <cstring>

#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "files/wrdfile.h"
#include "platform/files.h"
#include "toolpath/cutpath.h"

namespace {

// Lives at file scope because the hooks keep its address after reset_drawing returns.
double g_dim_scale = 2.0;

// Returns the entity it was given, so a constructor call can be wrapped and its result still used.
template <class T>
T* with(T* e, int layer, int color, int ltype, float width) {
    e->layer = static_cast<uint8_t>(layer);
    e->color = static_cast<uint8_t>(color);
    e->ltype = static_cast<uint8_t>(ltype);
    e->width = width;
    return e;
}

BLOCK* new_def(const char* font, unsigned code, uint32_t flags) {
    BLOCK* b = new_block(&block_list);
    with(b, 2, 7, 0, 0.0f);
    b->code = static_cast<uint16_t>(code);
    std::strncpy(b->font, font, sizeof b->font - 1);
    b->flags |= flags;
    b->refs = 0;
    return b;
}

}  // namespace

void reset_drawing() {
    undo_clear();
    ehead_free(&draw_list);
    ehead_init(&draw_list);
    block_list_free(&block_list);
    ehead_init(&block_list);
    init_block_list();
    free_cut_list(&cut_list);
    layer_table.RemoveAll();
    // The order of adding gives the layer numbers used below: 0 is "0", 1 "*SYS", 2 "*B", 3 "CUT".
    layer_table.Add("0", LAYER_ON, 7, 0);
    layer_table.Add("*SYS", LAYER_ON, 1, 0);
    layer_table.Add("*B", LAYER_ON, 7, 0);
    layer_table.Add("CUT", LAYER_ON, 3, 1);
    layer_table.SetCurrent(0);
    cur_layer = 0;
    cur_color = 255;
    cur_ltype = 255;
    ltype_table.RemoveAll();
    ltype_table.Add("CONTINUOUS", "____", 0, nullptr);
    const double dashed[] = {12.7, -6.35};
    ltype_table.Add("DASHED", "__ __", 2, dashed);
    ltype_table.SetBaseScale(1.0);
    width_table.SetDefault(0.25);
    g_dim_scale = 2.0;
    drawing_file_hooks().dim_scale = &g_dim_scale;
}

BLOCK* add_glyph_block(const char* font, unsigned code) {
    BLOCK* b = new_def(font, code, 0);
    with(new_point(&b->members, DPT{0, 0}), 2, 254, 254, -1.0f);
    return b;
}

INSERT* add_insert(BLOCK* b, uint32_t group, double x, double y) {
    INSERT* i = with(new_insert(&draw_list, x, y, 10, 10, 0, 0), 0, 1, 255, -1.0f);
    i->block = b;
    // The count must match the inserts that point at the block; new_def starts it at 0.
    addref_block(b);
    i->group = group;
    i->code = b->code;
    i->fill = -1;
    measure_entity(i);
    return i;
}

void build_mixed_drawing() {
    BLOCK* glyph = add_glyph_block("MVSANS", 'A');
    add_glyph_block("MVSANS", 'B');  // used by nothing: not stored
    BLOCK* group = new_def("", 0, BLOCK_FLAG_GROUP);
    with(new_line(&group->members, DPT{0, 0}, DPT{5, 0}), 2, 254, 254, -1.0f);
    with(new_point(&group->members, DPT{0, 5}), 2, 254, 254, -1.0f);

    EHEAD* d = &draw_list;
    with(new_line(d, {0, 0}, {10, 0}), 0, 255, 255, -1.0f);
    with(new_arc(d, ET_ARC_CW, {10, 0}, {0, 10}, {0, 0}), 3, 1, 1, 0.5f);
    // Same ends and centre as the arc above, but the other way round: this one sweeps 90 degrees,
    // the clockwise one 270.
    with(new_arc(d, ET_ARC_CCW, {10, 0}, {0, 10}, {0, 0}), 3, 2, 0, 0.0f);
    CNODE* c = with(new_circle(d, {5, 5}, 2.5), 0, 4, 255, -2.0f);
    c->flags |= 0x40;
    c->fill = 3;
    with(new_point(d, {1, 2}), 0, 5, 255, -1.0f);
    with(new_bezier3(d, {0, 0}, {10, 0}, {5, 5}), 0, 6, 255, -1.0f);
    with(new_bezier4(d, {0, 0}, {10, 0}, {3, 5}, {7, 5}), 0, 7, 255, -3.0f);

    // Each segment starts where the previous one ended, so the order of these calls is the shape:
    // it runs from (0, 0) and stops, open, at (30, 30).
    PNODE* p = with(new_pline(d, {0, 0}, {0, 0}), 3, 255, 1, 0.35f);
    p->fill = 2;
    CREAT_SET_PLINE(p, {40, 0})->flags |= 0x300;
    CREAT_SET_PLINE(p, {40, 40});
    CREAT_SET_PLINE(p, {0, 40});
    CREAT_SET_PLINE(p, {0, 10});
    CREAT_SET_PARC(p, ET_ARC_CCW, {10, 10}, {5, 10});
    CREAT_SET_PARC(p, ET_ARC_CW, {20, 10}, {15, 10});
    CREAT_SET_PBEZ3(p, {30, 10}, {25, 20});
    CREAT_SET_PBEZ4(p, {30, 30}, {35, 15}, {35, 25})->flags |= 0x80;

    INSERT* a = add_insert(glyph, 1, 50, 0);
    a->code = 'A';
    INSERT* g = add_insert(group, 2, 60, 10);
    // Changes the scale after add_insert has measured the box at 10, so the box is out of date
    // until measure_ehead at the end.
    g->xscale = g->yscale = 1;
    g->color = 2;

    DIMENSION* dim = zalloc_rec<DIMENSION>();
    with(dim, 0, 3, 255, -1.0f)->type = ET_DIMENSION;
    dim->flags = (1u << EF_DIM_KIND_SHIFT) | 0x100;
    dim->pts[0] = {0, -5};
    dim->pts[1] = {10, -5};
    dim->pts[2] = {5, -8};
    dim->pts[3] = {0, 0};
    // Four characters and the terminating zero.
    dim->text = static_cast<char*>(zalloc(5));
    std::memcpy(dim->text, "10.0", 5);
    ehead_append(d, dim);

    with(new_line(d, {0, 0}, {100, 100}), 1, 255, 255, -1.0f);  // on "*SYS"
    measure_ehead(&draw_list);
}

void DrawingFileTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    const std::string p = dir_.path().toStdString();
    set_folders(p, p);
    // Writes at most 259 characters and a zero into each folder buffer.
    for (char* f : {program_dir, data_dir, work_dir}) std::snprintf(f, 260, "%s", p.c_str());
    reset_drawing();
}

void DrawingFileTest::TearDown() {
    reset_drawing();
    set_folders({}, {});
}

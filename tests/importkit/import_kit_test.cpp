// The common part of the import plug-ins: current attributes and their
// stack, constructors and polylines, copies and release, the layer table,
// options, messages and the profile value.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <string>

#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/reset.h"
#include "plugins/importkit/import_kit.h"
#include "tests/support/big_file.h"

namespace {

// Drives the process-wide state the import plug-ins share: current attributes and their stack, the
// layer table, options, captured messages and the ellipse tolerance. Setters and pushes change
// that state, constructors stamp it on new records, and records are then joined, copied, unlinked
// or freed through list heads. Tests leave layers and options behind while others expect an empty
// table, so they depend on the reset registered here. Records made with a null list belong to the
// test, which frees them or hands them to a polyline; the others go with their list.
const bool registered = register_reset(import_kit_reset);

// The tolerance is absolute and only absorbs rounding, for example from the two-thirds steps that
// turn a quadratic curve into a cubic.
void expect_pt(IPT p, double x, double y) {
    EXPECT_NEAR(p.x, x, 1e-12);
    EXPECT_NEAR(p.y, y, 1e-12);
}

// ---------------------------------------------------------------------------
// Current attributes.

TEST(ImportAttribs, WidthClassesAndLineWeightCodes) {
    // The setter stores a width but returns a code: hundredths for an ordinary width (0.25 gives
    // 25), or the negative class itself.
    struct Case {
        double w;
        double stored;
        int result;
    };
    // Negative widths snap to -1, -2 or -3 when close enough: -2.005 is stored as -2, while -3.02
    // is too far from -3 and becomes 0, as does -5. The small positive width 0.004 also ends as 0.
    const Case cases[] = {
        {0.004, 0.0, 0}, {-0.995, -1.0, -1}, {0.25, 0.25, 25}, {-5, 0.0, 0},  {-2.005, -2.0, -2},
        {-3.0, -3.0, -3}, {-3.02, 0.0, 0},   {1.0, 1.0, 100},  {0.0, 0.0, 0}, {-1.0, -1.0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        EXPECT_EQ(set_cur_width(c.w), c.result);
        // Compared exactly, because a snapped width has to be the class value itself and not
        // merely close to it.
        EXPECT_EQ(get_cur_width(), c.stored);
    }
    struct CodeCase {
        int n;
        double stored;
        int result;
    };
    // Here the input is already in hundredths, so 35 is stored as 0.35. The codes -1 to -3 pass
    // through as they are, and -4, which is no class, becomes 0.
    const CodeCase codes[] = {{35, 0.35, 35}, {-4, 0.0, 0}, {-2, -2.0, -2}, {-1, -1.0, -1}, {0, 0.0, 0}, {-3, -3.0, -3}};
    for (const auto& c : codes) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(set_cur_width_code(c.n), c.result);
        EXPECT_DOUBLE_EQ(get_cur_width(), c.stored);
    }
    // An ordinary width such as 7.5 is classified as -99, which cannot be confused with 0 or with
    // the classes -1 to -3.
    EXPECT_EQ(classify_width(7.5), -99);
}

// A rejected value returns -1 and leaves the earlier one in place, so colour 12 survives both 256
// and -1, and line type 253 survives 300.
TEST(ImportAttribs, ColourAndLineTypeSettersKeepTheRange) {
    EXPECT_EQ(set_cur_colour(12), 12);
    EXPECT_EQ(set_cur_colour(256), -1);
    EXPECT_EQ(set_cur_colour(-1), -1);
    EXPECT_EQ(get_cur_colour(), 12);
    EXPECT_EQ(set_cur_ltype(253), 253);
    EXPECT_EQ(set_cur_ltype(300), -1);
    EXPECT_EQ(get_cur_ltype(), 253);
}

// Index 0 can be made current before any layer record exists, but index 1 is refused until the
// table holds two records.
TEST(ImportAttribs, LayerZeroIsAcceptedOnAnEmptyTable) {
    EXPECT_EQ(set_cur_layer(0), 0);
    EXPECT_EQ(set_cur_layer(1), -1);
    layer_add_named("0");
    layer_add_named("A");
    EXPECT_EQ(set_cur_layer(1), 1);
    // The current layer is also kept in the layer table, so the setter has to show up there as
    // well.
    EXPECT_EQ(import_layer_table()->current, 1);
    // Index 2 is one past the last record; the refusal leaves layer 1 current.
    EXPECT_EQ(set_cur_layer(2), -1);
    EXPECT_EQ(get_cur_layer(), 1);
}

TEST(ImportAttribs, TwentyPushesFitAndTheTwentyFirstFails) {
    // The pushes below use layer indexes 0 to 4, so those records are added first.
    for (int i = 0; i < 5; ++i) layer_add();
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(push_attribs_set(i % 5, i, i + 1, 0.1 * (i + 1), i), 0) << i;
    }
    EXPECT_EQ(push_attribs(), -1);
    // A push on the full stack must fail before it touches the current values; the checks below
    // still find those of push 19 rather than colour 200 or width 3.0.
    EXPECT_EQ(push_attribs_set(0, 200, 200, 3.0, 9), -1);
    // A null record gives 0 and not -1, even while the stack is full.
    EXPECT_EQ(push_attribs_of(nullptr), 0);
    // The values are those the 20th push set.
    EXPECT_EQ(get_cur_layer(), 19 % 5);
    EXPECT_EQ(get_cur_colour(), 19);
    EXPECT_EQ(get_cur_ltype(), 20);
    EXPECT_DOUBLE_EQ(get_cur_width(), 0.1 * 20);
    EXPECT_EQ(get_cur_fill(), 19);
    // Each pop brings back what was current before the matching push. Undoing push i uncovers the
    // values of push i-1: colour i-1 and width 0.1 * ((i-1) + 1), which is 0.1 * i. The values
    // from before the first push are not compared.
    for (int i = 19; i >= 0; --i) {
        ASSERT_EQ(pop_attribs(), 0);
        if (i > 0) {
            EXPECT_EQ(get_cur_colour(), i - 1);
            EXPECT_DOUBLE_EQ(get_cur_width(), 0.1 * i);
        }
    }
    // Exactly twenty pops succeed, which also shows that the refused pushes left no entry behind.
    EXPECT_EQ(pop_attribs(), -1);
}

// Each attribute is resolved on its own against the current ones: layer 0 takes the insert's
// layer, the by-block colour and line type take the insert's, and width -2 takes its width. Other
// values, such as by-layer or width -1, stay as the member has them.
TEST(ImportAttribs, BlockMembersInheritTheInsertsAttributes) {
    layer_add_named("0");
    layer_add_named("A");
    layer_add_named("B");
    layer_add_named("C");
    struct Case {
        int layer, colour, ltype;
        double width;
        int want_layer, want_colour, want_ltype;
        double want_width;
    };
    // The insert: layer 3, colour 1 (red), line type 2, width 0.5.
    const Case cases[] = {
        {0, IMPORT_BY_BLOCK, IMPORT_BY_BLOCK, -2.0, 3, 1, 2, 0.5},  // on "0", all by block: the insert's
        {2, 5, 4, 0.35, 2, 5, 4, 0.35},                            // own attributes stay
        {0, 9, IMPORT_BY_BLOCK, -1.0, 3, 9, 2, -1.0},              // mixed
        {1, IMPORT_BY_LAYER, 0, -2.0, 1, IMPORT_BY_LAYER, 0, 0.5},
    };
    for (const auto& c : cases) {
        // The insert's attributes have to be current before the push, since that is where the
        // inherited values come from.
        set_cur_layer(3);
        set_cur_colour(1);
        set_cur_ltype(2);
        set_cur_width(0.5);
        IMPORT_LINE member{};
        member.kind = IK_LINE;
        member.layer = c.layer;
        member.colour = static_cast<uint8_t>(c.colour);
        member.ltype = static_cast<uint8_t>(c.ltype);
        member.width = c.width;
        // Success is 1 here, whereas push_attribs_set and pop_attribs report it as 0.
        ASSERT_EQ(push_attribs_inherit(&member), 1);
        EXPECT_EQ(get_cur_layer(), c.want_layer);
        EXPECT_EQ(get_cur_colour(), c.want_colour);
        EXPECT_EQ(get_cur_ltype(), c.want_ltype);
        EXPECT_DOUBLE_EQ(get_cur_width(), c.want_width);
        // A line built between push and pop must carry the resolved attributes, so the
        // constructors are checked along with the getters. With no list given, the test has to
        // free the line itself.
        IMPORT_LINE* made = import_new_line_xy(nullptr, 0, 0, 1, 1);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->layer, c.want_layer);
        EXPECT_EQ(made->colour, c.want_colour);
        import_free_node(made);
        ASSERT_EQ(pop_attribs(), 0);
        EXPECT_EQ(get_cur_layer(), 3);
        EXPECT_EQ(get_cur_colour(), 1);
        EXPECT_EQ(get_cur_ltype(), 2);
        EXPECT_DOUBLE_EQ(get_cur_width(), 0.5);
    }
}

// A file with more than 256 layers keeps every entity on its own layer.
TEST(ImportAttribs, NodeLayerIndexIsNotCutToAByte) {
    // The names are all different, so each add returns the next index, which is also the number of
    // layers added before it.
    for (int i = 0; i < 301; ++i) ASSERT_EQ(layer_add_named("L" + std::to_string(i)), i);
    // Cut to a byte, these indexes would turn into 0, 1 and 44.
    for (int layer : {256, 257, 300}) {
        ASSERT_EQ(set_cur_layer(layer), layer);
        IMPORT_POINT* p = import_new_point_xy(nullptr, 1, 2);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->layer, layer);
        import_free_node(p);
    }
}

// ---------------------------------------------------------------------------
// Constructors and polylines.

// Every record a read makes takes one of the entity budget; past it none is
// made, and the read ends as too large keeping nothing.  The next read has
// the whole budget again.
TEST(ImportNodes, RecordsPastTheEntityBudgetAreNotMadeAndTheReadKeepsNothing) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/mv_budget_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/in.nc";
    std::ofstream(file) << "G1 X1\n";
    ASSERT_EQ(small_begin_read(file.c_str()), 0);
    // The small budget is set after small_begin_read, because starting a read restores the full
    // one, as the second read below shows.
    import_budget_reset(5);
    IMPORT_EHEAD* list = import_entity_head();
    for (int i = 0; i < 3; ++i) ASSERT_NE(import_new_line(list, IPT{0, 0}, IPT{1, 1}), nullptr);
    IMPORT_PLINE* p = import_new_pline_at(list, IPT{0, 0});
    // Polylines and their segments both count: three lines, this polyline and its first segment
    // use up the five.
    ASSERT_NE(p, nullptr);
    ASSERT_NE(pline_add_line(p, IPT{1, 0}), nullptr);
    // Using the last record does not yet mark the budget as spent; only a request beyond it does.
    EXPECT_FALSE(import_budget_spent());
    EXPECT_EQ(pline_add_line(p, IPT{1, 1}), nullptr) << "the sixth record";
    // Copying draws on the same budget as constructing, so it is refused too.
    EXPECT_EQ(import_copy_node(list, list->first), nullptr);
    EXPECT_TRUE(import_budget_spent());
    // The caller passes 0, yet the spent budget turns the result into the too-large error and the
    // records already made are dropped.
    EXPECT_EQ(small_end_read(0), IMPORT_ERR_TOO_LARGE);
    EXPECT_EQ(import_entity_head()->no, 0);
    // The message names the constant limit, not the five set for this test.
    const std::string text = small_message(nullptr, 0, 1, nullptr);
    EXPECT_NE(text.find(std::to_string(IMPORT_ENTITY_BUDGET)), std::string::npos) << text;
    // The program's own message, in its code page, as the DXF import gives it.
    EXPECT_EQ(text, utf8_to_big5("圖形數量超過 1000000 個之上限,已停止匯入"));

    // The same file is read again to show that neither the spent mark nor the lowered budget
    // carries over.
    ASSERT_EQ(small_begin_read(file.c_str()), 0);
    EXPECT_FALSE(import_budget_spent());
    EXPECT_NE(import_new_line(import_entity_head(), IPT{0, 0}, IPT{1, 1}), nullptr);
    EXPECT_EQ(small_end_read(0), 0);
    EXPECT_EQ(import_entity_head()->no, 1);
    // Records kept by a successful read outlive small_end_read, so they are released explicitly.
    import_free_results();
    // The file goes first, because rmdir only removes an empty directory.
    unlink(file.c_str());
    rmdir(dir);
}

TEST(ImportNodes, QuadraticCurvesBecomeCubicUnlessKept) {
    IMPORT_EHEAD h{};
    // The arguments are start, end and control point. Each cubic control point lies two thirds of
    // the way from an end to (0,3): from (0,0) that gives (0,2), and from (3,0) it gives (1,2).
    IMPORT_NODE* n = import_new_bezier3_xy(&h, 0, 0, 3, 0, 0, 3);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->kind, IK_BEZIER4);
    auto* c = static_cast<IMPORT_BEZIER4*>(n);
    expect_pt(c->sp, 0, 0);
    expect_pt(c->ep, 3, 0);
    expect_pt(c->c1, 0, 2);
    expect_pt(c->c2, 1, 2);

    // The first argument selects the bit to change and the second gives its new value, so both
    // carry it.
    import_set_flag_ex(IMPORT_OPT_KEEP_QUADRATIC, IMPORT_OPT_KEEP_QUADRATIC);
    n = import_new_bezier3_xy(&h, 0, 0, 3, 0, 0, 3);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->kind, IK_BEZIER3);
    expect_pt(static_cast<IMPORT_BEZIER3*>(n)->cp, 0, 3);
    EXPECT_EQ(h.no, 2);
    // Freeing the list releases its records but only resets the head, which lives on the stack
    // here.
    import_free_list(&h);
    EXPECT_EQ(h.no, 0);
    EXPECT_EQ(h.first, nullptr);
}

TEST(ImportNodes, ConstructorsStampTheCurrentAttributes) {
    layer_add_named("0");
    layer_add_named("X");
    set_cur_layer(1);
    set_cur_colour(13);
    set_cur_ltype(4);
    set_cur_width(0.7);
    set_cur_fill(6);
    IMPORT_EHEAD h{};
    auto* circle = import_new_circle_xy(&h, 1, 2, 3);
    auto* ins = import_new_insert(&h, 1, 2, 2.0, -2.0, 0.5);
    auto* ins2 = import_new_insert(&h, 1, 2, 2.0, 3.0, 0.5);
    auto* text = import_new_text(&h, 2.5, 1.0, IPT{4, 5}, 0, 0);
    auto* mt = import_new_mtext(&h, u"abc", 2, IPT{0, 0}, 0, 10);
    ASSERT_TRUE(circle && ins && ins2 && text && mt);
    EXPECT_EQ(h.no, 5);
    for (IMPORT_NODE* n = h.first; n; n = n->next) {
        EXPECT_EQ(n->layer, 1);
        EXPECT_EQ(n->colour, 13);
        EXPECT_EQ(n->ltype, 4);
        EXPECT_DOUBLE_EQ(n->width, 0.7);
    }
    EXPECT_EQ(circle->fill, 6);
    // Only the sizes of the scales count: 2 and -2 are even in spite of the mirroring, while 2 and
    // 3 are not.
    EXPECT_EQ(ins->flags & INF_UNEVEN_SCALE, 0);
    EXPECT_NE(ins2->flags & INF_UNEVEN_SCALE, 0);
    EXPECT_EQ(ins->cols, 1);
    EXPECT_EQ(ins->rows, 1);
    // A new text starts with its second alignment point on the insertion point.
    expect_pt(text->align2, 4, 5);
    EXPECT_EQ(text->tflags, 256);
    EXPECT_EQ(mt->attach, 1);
    EXPECT_DOUBLE_EQ(mt->linespacing, 1.0);
    EXPECT_DOUBLE_EQ(mt->wfactor, 1.0);
    EXPECT_TRUE(istr_equal(mt->contents.w, u"abc"));
    import_free_list(&h);
}

TEST(ImportNodes, PolylineEndsFollowItsSegments) {
    IMPORT_PLINE* p = import_new_pline_at(nullptr, IPT{5, 5});
    ASSERT_NE(p, nullptr);
    // The first segment built elsewhere moves the start to its own start.
    IMPORT_LINE* seg = import_new_line_xy(nullptr, 1, 1, 2, 2);
    // The polyline takes over the segment, so the test does not free it afterwards.
    ASSERT_EQ(pline_append_segment(p, seg), 1);
    expect_pt(p->sp, 1, 1);
    expect_pt(p->ep, 2, 2);
    // The arc is given its end and then its centre; its start is the polyline's current end.
    // Centre (3,2) lies 1 away from both (2,2) and (4,2).
    ASSERT_NE(pline_add_arc(p, IK_ARC_CCW, IPT{4, 2}, IPT{3, 2}), nullptr);
    ASSERT_NE(pline_add_bezier4(p, IPT{6, 0}, IPT{5, 1}, IPT{6, 1}), nullptr);
    EXPECT_EQ(p->segs.no, 3);
    expect_pt(static_cast<IMPORT_ARC*>(p->segs.first->next)->sp, 2, 2);
    expect_pt(p->ep, 6, 0);
    // Removing the first and the last segment moves the ends inward.
    IMPORT_NODE* first = p->segs.first;
    // Removal only unlinks the segment and corrects the polyline's ends. The record then belongs
    // to the caller, who must free it.
    pline_remove_segment(p, first);
    import_free_node(first);
    expect_pt(p->sp, 2, 2);
    IMPORT_NODE* last = p->segs.last;
    pline_remove_segment(p, last);
    import_free_node(last);
    expect_pt(p->ep, 4, 2);
    // Removing the only segment sets the end to the start.
    IMPORT_NODE* only = p->segs.first;
    pline_remove_segment(p, only);
    import_free_node(only);
    EXPECT_EQ(p->segs.no, 0);
    // With no segments left, the start stays at (2,2), where the arc began, and the end falls back
    // to it.
    expect_pt(p->ep, 2, 2);
    import_free_node(p);
}

TEST(ImportNodes, ClosedFlagAndRectangles) {
    IMPORT_PLINE* p = import_new_pline_at(nullptr, IPT{0, 0});
    EXPECT_EQ(pline_update_closed(p), 0);  // no segments
    pline_add_line(p, IPT{1, 0});
    // A gap of 1e-9 still counts as closed, while the 1e-7 used further down does not.
    pline_add_line(p, IPT{1e-9, 0});
    EXPECT_EQ(pline_update_closed(p), 1);
    EXPECT_NE(p->flags & INF_CLOSED, 0);
    pline_add_line(p, IPT{1e-7, 0});
    // The update also clears a flag set earlier, so it can be called again after every change to
    // the segments.
    EXPECT_EQ(pline_update_closed(p), 0);
    EXPECT_EQ(p->flags & INF_CLOSED, 0);
    import_free_node(p);

    IMPORT_EHEAD h{};
    // The corners are given larger first; the box still comes out as minimum x, minimum y, maximum
    // x, maximum y. These small whole numbers are exact in float, so they can be compared
    // directly.
    IMPORT_PLINE* r = import_new_rect_xy(&h, 4, 3, 1, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->segs.no, 4);
    EXPECT_NE(r->flags & INF_CLOSED, 0);
    EXPECT_EQ(r->box[0], 1.0f);
    EXPECT_EQ(r->box[1], 1.0f);
    EXPECT_EQ(r->box[2], 4.0f);
    EXPECT_EQ(r->box[3], 3.0f);
    expect_pt(static_cast<IMPORT_LINE*>(r->segs.first)->ep, 1, 3);
    import_free_list(&h);
}

TEST(ImportNodes, JoinMovesTheSegmentsOfTheSource) {
    IMPORT_EHEAD h{};
    IMPORT_PLINE* a = import_new_pline_at(&h, IPT{0, 0});
    pline_add_line(a, IPT{1, 0});
    IMPORT_PLINE* b = import_new_pline_at(&h, IPT{1, 0});
    pline_add_line(b, IPT{1, 1});
    pline_add_line(b, IPT{0, 0});
    // The target ends at (1,0), where the source starts. After the join it ends at its own start
    // (0,0), so it is marked closed as well.
    pline_join(a, b);
    EXPECT_EQ(a->segs.no, 3);
    expect_pt(a->ep, 0, 0);
    EXPECT_NE(a->flags & INF_CLOSED, 0);
    // The source stays in the list as an empty polyline. Its segments were moved rather than
    // copied, so freeing the list releases each of them once.
    EXPECT_EQ(b->segs.no, 0);
    EXPECT_EQ(b->kind, IK_PLINE);
    EXPECT_EQ(h.no, 2);
    // Into an empty target the whole source is taken over.
    IMPORT_PLINE* c = import_new_pline_at(&h, IPT{9, 9});
    // An empty target gives up its own start (9,9) for the source's (0,0). Its place in the list
    // does not change.
    pline_join(c, a);
    EXPECT_EQ(c->segs.no, 3);
    expect_pt(c->sp, 0, 0);
    EXPECT_EQ(a->segs.no, 0);
    EXPECT_EQ(h.last, c);
    import_free_list(&h);
}

TEST(ImportNodes, CopiesByKind) {
    IMPORT_EHEAD src{}, dst{};
    IMPORT_INSERT* ins = import_new_insert(&src, 0, 0, 1, 1, 0);
    istr_assign(&ins->name, "BLK");
    // Inserts are not copied: the result is null and the target list stays as it was.
    EXPECT_EQ(import_copy_node(&dst, ins), nullptr);
    EXPECT_EQ(dst.no, 0);

    IMPORT_PLINE* p = import_new_pline_at(&src, IPT{0, 0});
    p->fill = -2;
    pline_add_line(p, IPT{1, 0});
    IMPORT_NODE* cub = pline_add_bezier4(p, IPT{2, 1}, IPT{1, 1}, IPT{2, 0});
    // This bit belongs to the cubic marks, which the copy of the polyline has to keep on the
    // matching segment.
    cub->flags |= 2;
    pline_add_arc(p, IK_ARC_CW, IPT{3, 0}, IPT{2.5, 0.5});
    auto* pc = static_cast<IMPORT_PLINE*>(import_copy_node(&dst, p));
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->segs.no, 3);
    EXPECT_EQ(pc->fill, -2);
    EXPECT_EQ(pc->segs.first->next->flags & INF_CUBIC_MARKS, 2);
    EXPECT_EQ(pc->segs.last->kind, IK_ARC_CW);
    // The copy has segments of its own, so the two lists can be freed independently.
    EXPECT_NE(pc->segs.first, p->segs.first);

    IMPORT_TEXT* t = import_new_text(&src, 2, 1, IPT{0, 0}, 0, 0);
    t->count = 2;
    t->chars = static_cast<char16_t*>(import_alloc(3 * sizeof(char16_t)));
    t->chars[0] = u'A';
    t->chars[1] = u'B';
    istr_assign(&t->style, "STANDARD");
    // Of these flags the copy keeps 256 and the two low bits and drops 0x400.
    t->tflags = 256 | 0x400 | 0x3;
    auto* tc = static_cast<IMPORT_TEXT*>(import_copy_node(&dst, t));
    ASSERT_NE(tc, nullptr);
    EXPECT_NE(tc->chars, t->chars);
    EXPECT_EQ(tc->chars[1], u'B');
    EXPECT_TRUE(istr_equal(tc->style.w, u"STANDARD"));
    EXPECT_EQ(tc->tflags, 256 | 0x3);

    IMPORT_MTEXT* m = import_new_mtext(&src, u"x", 1, IPT{0, 0}, 0, 0);
    // The mirrored mark is not carried over either, although the contents are.
    m->mirrored = 1;
    auto* mc = static_cast<IMPORT_MTEXT*>(import_copy_node(&dst, m));
    ASSERT_NE(mc, nullptr);
    EXPECT_EQ(mc->mirrored, 0);
    EXPECT_TRUE(istr_equal(mc->contents.w, u"x"));
    // Polyline, text and multi-line text make three; segments are counted in their polyline and
    // not in the list.
    EXPECT_EQ(dst.no, 3);
    import_free_list(&src);
    import_free_list(&dst);
}

// A record of a kind the free routine does not know is still freed (the
// sanitizer build reports it otherwise), and the head is emptied.
TEST(ImportNodes, FreeListFreesRecordsOfUnknownKinds) {
    IMPORT_EHEAD h{};
    auto* odd = static_cast<IMPORT_NODE*>(import_alloc(64));
    odd->kind = 14;
    ehead_append(&h, odd);
    IMPORT_BLOCK* b = import_new_block(&h);
    istr_assign(&b->name, "B");
    // The line goes into the block's own member list, so freeing the outer list has to reach one
    // level down.
    import_new_line_xy(&b->members, 0, 0, 1, 1);
    // The result is 0 when a list was freed and 1 when there was no list.
    EXPECT_EQ(import_free_list(&h), 0);
    EXPECT_EQ(h.no, 0);
    EXPECT_EQ(h.first, nullptr);
    EXPECT_EQ(h.last, nullptr);
    EXPECT_EQ(import_free_list(nullptr), 1);
}

// The callback appends to whichever polyline was set as the target. Four control points on one
// line become a line segment, others a cubic curve.
TEST(ImportNodes, FitSinkMakesLinesOfStraightPieces) {
    IMPORT_PLINE* p = import_new_pline_at(nullptr, IPT{0, 0});
    const IPT straight[4] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    const IPT bent[4] = {{3, 0}, {4, 1}, {5, 1}, {6, 0}};
    EXPECT_EQ(fit_segment_cb(3, straight), 0);  // no polyline current
    set_fit_target(p);
    EXPECT_EQ(fit_segment_cb(3, straight), 1);
    EXPECT_EQ(fit_segment_cb(3, bent), 1);
    ASSERT_EQ(p->segs.no, 2);
    EXPECT_EQ(p->segs.first->kind, IK_LINE);
    EXPECT_EQ(p->segs.last->kind, IK_BEZIER4);
    // The target is shared state, so it is cleared before the polyline it points to is freed.
    set_fit_target(nullptr);
    import_free_node(p);
}

TEST(ImportNodes, FailedAllocationIsReportedOnce) {
    IMPORT_EHEAD h{};
    // The count starts at one, so the very next allocation fails.
    import_fail_alloc_after(1);
    EXPECT_EQ(import_new_line_xy(&h, 0, 0, 1, 1), nullptr);
    EXPECT_EQ(h.no, 0);
    ASSERT_EQ(msg_capture().boxes.size(), 1u);
    EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].text), "記憶體不足");
    EXPECT_EQ(big5_to_utf8(msg_capture().boxes[0].title), "錯誤");
    ASSERT_EQ(msg_capture().beeps.size(), 1u);
    EXPECT_EQ(msg_capture().beeps[0].hz, 440);
    EXPECT_EQ(msg_capture().beeps[0].ms, 150);
    // A rectangle whose last side fails is freed whole.
    import_fail_alloc_after(5);
    // The polyline is the first allocation and its sides are the second to fifth, so the fifth is
    // the last side.
    EXPECT_EQ(import_new_rect_xy(&h, 0, 0, 1, 1), nullptr);
    EXPECT_EQ(h.no, 0);
    // Records that set their fields themselves fail silently.
    msg_capture().clear();
    import_fail_alloc_after(1);
    EXPECT_EQ(import_new_insert(&h, 0, 0, 1, 1, 0), nullptr);
    EXPECT_TRUE(msg_capture().boxes.empty());
}

// ---------------------------------------------------------------------------
// Layer table.

TEST(ImportLayers, OperationsOnRecords) {
    EXPECT_EQ(layer_add(), 0);
    EXPECT_EQ(layer_add_named("TWO"), 1);
    // The same pointer is read after each setter below, so the changes must be made in the record
    // itself.
    const IMPORT_LAYER* r = layer_at(1);
    EXPECT_EQ(r->state, IMPORT_LAYER_ON);
    EXPECT_EQ(r->minus1, -1);
    EXPECT_EQ(import_layer_table()->added, 2);
    // Frozen is added to the on bit without replacing it, and state 0 then takes away only the on
    // bit, leaving the layer frozen and off.
    layer_set_state(1, IMPORT_LAYER_FROZEN);
    EXPECT_EQ(r->state, IMPORT_LAYER_ON | IMPORT_LAYER_FROZEN);
    layer_set_state(1, 0);
    EXPECT_EQ(r->state, IMPORT_LAYER_FROZEN);
    layer_set_slot(1, 0, 5);
    layer_set_slot(1, 5, 7);
    // Slots 0 to 5 exist. Index 6 is ignored and must not spill into the field checked below.
    layer_set_slot(1, 6, 9);
    EXPECT_EQ(r->slot[0], 5);
    EXPECT_EQ(r->slot[5], 7);
    EXPECT_EQ(r->more[0], 0);
    // -1 means the current layer; out of range is ignored.
    EXPECT_EQ(layer_set_current(5), 0);
    EXPECT_EQ(import_layer_table()->current, -1);
    layer_set_colour(-1, 3);  // no current layer yet: nothing
    EXPECT_EQ(layer_set_current(1), 1);
    layer_set_colour(-1, 3);
    layer_set_width(-1, 0.25);
    // Index 7 has no record, so nothing changes, neither in the current layer nor in layer 0.
    layer_set_colour(7, 3);
    EXPECT_EQ(r->colour, 3);
    EXPECT_EQ(r->width, 0.25);
    EXPECT_EQ(layer_at(0)->colour, 0);
    EXPECT_EQ(layer_find_bytes("TWO"), 1);
    layer_set_name(1, u"NEW");
    EXPECT_EQ(layer_find_bytes("TWO"), -1);
    EXPECT_EQ(layer_find_bytes("NEW"), 1);
    // The first record of a name is found.
    layer_add_named("NEW");
    EXPECT_EQ(layer_find_bytes("NEW"), 1);
    // Once the first holder of the name is renamed, the lookup moves on to the later duplicate at
    // index 2.
    layer_set_name(1, u"OTHER");
    EXPECT_EQ(layer_find_bytes("NEW"), 2);
}

// A full table grows by the larger of ten and its present size. Going from 10 to 20 fits either
// rule; the 21st record tells them apart, since the step alone would give 30 and not 40.
TEST(ImportLayers, GrowsByTheStepOrByItsOwnSize) {
    const struct {
        int count, alloc;
    } cases[] = {{1, 10}, {10, 10}, {11, 20}, {21, 40}, {41, 80}};
    int added = 0;
    for (const auto& c : cases) {
        while (added < c.count) {
            ASSERT_EQ(layer_add(), added);
            ++added;
        }
        EXPECT_EQ(import_layer_table()->recs.size, c.count);
        EXPECT_EQ(import_layer_table()->recs.alloc, c.alloc);
    }
    EXPECT_EQ(import_layer_table()->recs.grow, 10);
}

TEST(ImportLayers, NamesAreConvertedOnceForByteCallers) {
    layer_add_named("\xB9\xCF\xBC\x68");  // Big5 bytes
    layer_names_to_ansi();
    layer_add_named("ABC");
    // The second call meets layer 0 already converted and layer 1 not yet. It must convert only
    // the new one, as converting a name twice would spoil it.
    layer_names_to_ansi();
    EXPECT_STREQ(layer_at(0)->name.a, "\xB9\xCF\xBC\x68");
    EXPECT_STREQ(layer_at(1)->name.a, "ABC");
    // Lookups still find the converted names.
    EXPECT_EQ(layer_find_bytes("\xB9\xCF\xBC\x68"), 0);
}

// ---------------------------------------------------------------------------
// Options, messages, profile.

TEST(ImportOptions, SetFlagExAndSetFlag) {
    // Bits in the mask are replaced by those of the value and the rest are kept. If the mask
    // includes bit 16, the result is just that bit of the value as 0 or 1; otherwise the value
    // comes back unchanged.
    struct Case {
        unsigned mask, value, result, options_after;
    };
    const Case cases[] = {
        {0x10000, 0x10000, 1, 0x10000},
        {1, 0x10001, 0x10001, 0x10001},
        {0xFFFFFFFF, 0x1006, 0, 0x1006},  // mask bit 16: the value's bit 16
        {0xFFFFFFFF, 0x1007, 0, 0x1007},
        {0x10010, 0x0, 0, 0x1007},
        {0, 0xFFFF, 0xFFFF, 0x1007},
    };
    // The rows run in order on the same options. In the second, 0x10000 is kept and mask 1 adds
    // the low bit, giving 0x10001.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(import_set_flag_ex(c.mask, c.value), c.result);
        EXPECT_EQ(import_options(), c.options_after);
    }
    EXPECT_FALSE(import_option(IMPORT_OPT_SPLINE_CUBICS));
    EXPECT_FALSE(import_option(IMPORT_OPT_NO_TEXT));
    EXPECT_FALSE(import_option(IMPORT_OPT_NO_DIMENSIONS));
    // import_set_flag returns its argument; 2 leaves the keep-inserts option off and 1 turns it
    // on.
    EXPECT_EQ(import_set_flag(2), 2);
    EXPECT_FALSE(import_option(IMPORT_OPT_KEEP_INSERTS));
    EXPECT_EQ(import_set_flag(1), 1);
    EXPECT_TRUE(import_option(IMPORT_OPT_KEEP_INSERTS));
}

TEST(ImportMessages, TextsOfTheResultCodes) {
    // Codes without a message give an empty string rather than null, and only some of the texts
    // carry the line number.
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0, ""},
        {1, "找不到檔案 \"/x/a.dxf\""},
        {2, "檔案結束，但資料不完整 !"},
        {3, "橢圓之半徑值錯誤 (第42行)"},
        {4, "聚合線(Polyline)之弧無法求得圓心 (第42行)"},
        {5, "無法找到區塊(Block)或區塊是巢狀的 (第42行)"},
        {6, "RText 指定之檔案不存在 (第42行)"},
        {10, "記憶體不足"},
        {11, "Leader 指定太多的點 (第42行)"},
        {12, "DXF 資料不完整! (第42行)"},
        {90, ""},
        {99, "嚴重錯誤, DXF 資料錯誤! (第42行)"},
        {7, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The result is untyped because its character type depends on the wide option: Big5 bytes
        // here, UTF-16 once the option is set. The cast and the type of the file name have to
        // match it.
        const char* m = static_cast<const char*>(import_message(c.code, "/x/a.dxf", 42));
        EXPECT_EQ(big5_to_utf8(m), c.text);
    }
    import_set_flag_ex(IMPORT_OPT_WIDE, IMPORT_OPT_WIDE);
    const auto* w = static_cast<const char16_t*>(import_message(1, u"/x/\u4E2D.dxf", 1));
    EXPECT_EQ(std::u16string(w), u"找不到檔案 \"/x/\u4E2D.dxf\"");
}

// Points the configuration directory at a temporary one for each test, so the user's own profile
// is neither read nor changed, and puts the environment back afterwards.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/importkit-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const char* old = getenv("XDG_CONFIG_HOME");
        had_old_ = old != nullptr;
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // The separate flag tells an unset variable from an empty one.
        if (old) old_ = old;
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        mkdir((dir_ + "/Zemrak").c_str(), 0700);
    }
    void TearDown() override {
        if (had_old_)
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // Removal goes from the file outwards, since each directory must be empty first.
        unlink((dir_ + "/Zemrak/Pavlo.ini").c_str());
        rmdir((dir_ + "/Zemrak").c_str());
        rmdir(dir_.c_str());
    }
    void write(const std::string& text) {
        // Opening truncates the old profile, and the temporary stream closes at the end of the
        // statement, so the text is in the file before the next read.
        std::ofstream(dir_ + "/Zemrak/Pavlo.ini") << text;
    }
    std::string dir_, old_;
    bool had_old_ = false;
};

TEST_F(ProfileTest, EllipseToleranceFromTheProfile) {
    EXPECT_EQ(shell_profile_path("Pavlo"), dir_ + "/Zemrak/Pavlo.ini");
    struct Step {
        const char* file;  // null: no file
        double tol;
    };
    // The tolerance carries over from row to row. The values 0.00005, empty and abc are not taken
    // and neither is the key under another section, while CRLF line ends and quotes around the
    // number are accepted.
    const Step steps[] = {
        {nullptr, 0.01},
        {"[Settings]\nEllipseFitLineEpf=0.00005\n", 0.01},
        {"[Other]\nEllipseFitLineEpf=0.5\n", 0.01},
        {"[General]\nx=1\n\n[Settings]\r\nFirstCutPause=1\r\nEllipseFitLineEpf=0.2\r\n", 0.2},
        {"[Settings]\nEllipseFitLineEpf=\n", 0.2},  // empty: unchanged
        {"[Settings]\nEllipseFitLineEpf=\"0.05\"\n", 0.05},
        {"[Settings]\nEllipseFitLineEpf=abc\n", 0.05},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.file ? s.file : "(none)");
        // A row without a file works only as the first one, because later rows would still find
        // the profile written before them.
        if (s.file) write(s.file);
        shell_read_profile("Pavlo");
        EXPECT_DOUBLE_EQ(ellipse_tolerance(), s.tol);
    }
}

}  // namespace

TEST_F(ProfileTest, AProfileOfTwoGigabytesIsNotRead) {
    // A short head, then a hole: one line of zero bytes to the end.
    const std::string path = dir_ + "/Zemrak/Pavlo.ini";
    ASSERT_TRUE(make_sparse_file(path, "[General]\nOther=1\n", kTwoGigabytes));
    // The lookup runs in a child process so that its peak memory can be measured apart from the
    // test's own. The name is not in the file, so an empty answer is expected and passed back as
    // 1.
    const ChildRun run = run_in_child([] { return shell_profile_string("Pavlo", "", "Missing").empty() ? 1 : 0; });
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.result, 1);
    // The right answer alone would not show how it was found; the memory bound rules out loading
    // the whole file.
    EXPECT_LT(run.peak_growth, kReaderMemoryBound) << "the profile was read whole";
}

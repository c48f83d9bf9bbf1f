// Engraving a line of text: twenty characters laid out from DejaVu Sans
// (fonts-dejavu-core), picked one by one through the test driver; every
// segment of every glyph outline is cut exactly once, as it stands.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "tests/support/bytes_check.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/own_fonts.h"
#include "tests/support/toolpath_check.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "text/textcfg.h"
#include "toolpath/cutpath.h"
#include "toolpath/engrave.h"
#include "toolpath/engrave_cmd.h"
#include "toolpath/tooltable.h"
#include "view/cmdids.h"
#include "view/mapping.h"
#include "view/pointinput.h"

namespace fs = std::filesystem;

namespace {

const char kDejaVuDir[] = "/usr/share/fonts/truetype/dejavu";

// One segment of a glyph outline in drawing coordinates.
struct Seg {
    int kind;
    DPT a, b, c, c2;
    int cut = 0;
};

// The program's folders in work, the fixtures' own fonts copied into own and
// read, DejaVu Sans as the current English font, and one tool of 3 mm
// cutting 0.3 deep.
void use_own_fonts_and_tool(const QTemporaryDir& work, const QTemporaryDir& own) {
    build_scramble_table(0, font_scramble_table);
    set_folders(work.path().toStdString(), work.path().toStdString());
    set_ttf_font_source({});
    for (const char* n : {"MVNEW.CHP", "MVNEW.ENP"})
        fs::copy_file(fixture_path(std::string("fonts/") + n), own.path().toStdString() + "/" + n);
    init_font_catalogs(own.path().toStdString().c_str());
    FontCatalog::SetTtfFolder(kDejaVuDir);
    const int n = en_font_catalog.Add(0, ttf_short_name("DejaVuSans.ttf"), "DejaVu Sans", 1, 1, -1, 0, "DejaVuSans.ttf");
    en_font_catalog.Select(n - 1);
    tool_table.LoadText("[MM]\n1/3/100/50/18000/\n");
    prog_origin = {0, 0, 20};
    z_rapid = 5;
    z_cut_depth = -0.3;
}

bool same(DPT p, DPT q) { return std::fabs(p.x - q.x) < 1e-6 && std::fabs(p.y - q.y) < 1e-6; }

}  // namespace

TEST(EngraveText, EverySegmentOfATwentyCharacterLineIsCutOnce) {
    if (!fs::exists(std::string(kDejaVuDir) + "/DejaVuSans.ttf")) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    QTemporaryDir work, own;
    use_own_fonts_and_tool(work, own);
    install_toolpath_commands();
    reset_cut_state();

    const char* text = "Morvane cuts DejaVu!";
    ASSERT_EQ(std::strlen(text), 20u);
    EHEAD out;
    ehead_init(&out);
    layout_text_horizontal_str(&out, 10, 10, 0, 0, 0.1, 0.2, 1, text);
    std::vector<INSERT*> glyphs;
    while (ENODE* e = out.first) {
        ehead_unlink(&out, e);
        ehead_append(&draw_list, e);
        INSERT* ins = as_insert(e);
        ins->x += 20;
        ins->y += 200;
        measure_entity(ins);
        BLOCK* b = resolve_block(ins->block);
        if (b && b != default_block() && b->members.no > 0) glyphs.push_back(ins);
    }
    ASSERT_EQ(glyphs.size(), 18u);  // two blanks

    // The outlines as they stand in the drawing (no slant, no rotation).
    std::vector<Seg> segs;
    std::vector<DPT> picks;
    for (INSERT* ins : glyphs) {
        auto at = [&](DPT p) { return DPT{ins->x + ins->xscale * p.x, ins->y + ins->yscale * p.y}; };
        BLOCK* b = resolve_block(ins->block);
        bool first = true;
        for (ENODE* m = b->members.first; m; m = m->next) {
            ASSERT_EQ(m->type, ET_PLINE);
            PNODE* p = as_pline(m);
            if (first) picks.push_back(at(p->sp));
            first = false;
            for (ENODE* s = p->segs.first; s; s = s->next) {
                DPT sp;
                seg_start_pt(p, s, &sp);
                const SNODE* g = as_seg(s);
                segs.push_back(Seg{s->type, at(sp), at(g->ep), at(g->cp), at(g->cp2)});
            }
        }
    }

    ASSERT_GT(segs.size(), 150u);
    CmdDriver drv;
    ASSERT_EQ(drv.start(ID_MVCUT_SINGLE), 0);
    for (DPT p : picks) drv.click(p.x, p.y);
    drv.enter();
    EXPECT_EQ(cur_cmd, 0);

    for (const auto& b : tpcheck::general(cut_list, {z_rapid, z_cut_depth, prog_origin, true})) ADD_FAILURE() << b;
    int unmatched = 0;
    for (const auto& c : tpcheck::cut_pieces(cut_list, prog_origin)) {
        EXPECT_NEAR(c.z, z_cut_depth, 1e-9);
        bool found = false;
        for (Seg& s : segs) {
            if (s.kind != c.kind || !same(s.a, c.piece.a) || !same(s.b, c.piece.b)) continue;
            if ((c.kind == CT_ARC_CW || c.kind == CT_ARC_CCW || c.kind == CT_BEZIER3) && !same(s.c, c.piece.c)) continue;
            if (c.kind == CT_BEZIER4 && (!same(s.c, c.piece.c) || !same(s.c2, c.c2))) continue;
            ++s.cut;
            found = true;
            break;
        }
        unmatched += !found;
    }
    EXPECT_EQ(unmatched, 0);
    int not_once = 0;
    for (const Seg& s : segs) not_once += s.cut != 1;
    EXPECT_EQ(not_once, 0) << "of " << segs.size() << " segments";
    set_folders({}, {});
}

// A blank glyph is an instance of the default definition, a point: cut with
// the per-shape routine, as the variable text cuts every character it lays
// out, each blank became a drilled hole.  Blanks add nothing; the letters
// give the same path as without them.
TEST(EngraveText, BlanksAddNothingToThePath) {
    if (!fs::exists(std::string(kDejaVuDir) + "/DejaVuSans.ttf")) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    QTemporaryDir work, own;
    use_own_fonts_and_tool(work, own);

    EHEAD out;
    ehead_init(&out);
    layout_text_horizontal_str(&out, 10, 10, 0, 0, 0.1, 0.2, 1, "A B  C D");
    int blanks = 0;
    for (ENODE* e = out.first; e; e = e->next) {
        measure_entity(e);
        if (resolve_block(as_insert(e)->block) == default_block()) ++blanks;
    }
    ASSERT_EQ(blanks, 4);
    // Every character, blanks included; then the letters alone.
    std::vector<std::string> dumps;
    for (bool with_blanks : {true, false}) {
        free_cut_list(&cut_list);
        reset_cut_state();
        cut_z = z_cut_depth;
        for (ENODE* e = out.first; e; e = e->next) {
            if (with_blanks || resolve_block(as_insert(e)->block) != default_block()) {
                EXPECT_EQ(cut_entity_single(e, nullptr), 0);
            }
        }
        for (CUTNODE* r = cut_list.first; r; r = r->next) EXPECT_NE(r->kind(), CT_DRILL);
        dumps.push_back(tpcheck::dump(cut_list));
    }
    EXPECT_EQ(dumps[0], dumps[1]);
    ehead_free(&out);
    free_cut_list(&cut_list);
    set_folders({}, {});
}

// The operator's sign text with a space, laid out in MV Ming and MV Sans
// in the drawing beside a
// point drawn by hand, exploded by the explode command (the text picked
// before it) and engraved by the engraving command (everything picked),
// both through the dispatcher: the blank character leaves nothing in the
// drawing, the engraving has no move at the space, and the drawn point is
// still drilled, once.
TEST(EngraveText, AnExplodedTextIsEngravedWithNoMoveAtItsSpace) {
    QTemporaryDir work, own;
    use_own_fonts_and_tool(work, own);
    use_own_fonts(MV_STAGED_DATA_DIR);
    install_point_input();
    autosnap_hooks() = AutoSnapHooks{};
    install_toolpath_commands();
    install_draw_commands();
    reset_cut_state();

    EHEAD out;
    ehead_init(&out);
    layout_text_horizontal_str(&out, 10, 10, 0, 0, 0.1, 0.2, 1, utf8_to_big5("開幕誌慶 2026").c_str());
    // The ink boxes of the characters either side of the space.
    double before_space = -1e30, after_space = 1e30;
    bool seen_blank = false;
    int inked = 0;
    while (ENODE* e = out.first) {
        ehead_unlink(&out, e);
        ehead_append(&draw_list, e);
        INSERT* ins = as_insert(e);
        ins->x += 20;
        ins->y += 200;
        measure_entity(ins);
        BLOCK* b = resolve_block(ins->block);
        if (b == default_block()) {
            seen_blank = true;
            continue;
        }
        ++inked;
        if (seen_blank)
            after_space = std::min<double>(after_space, ins->box[0]);
        else
            before_space = std::max<double>(before_space, ins->box[2]);
    }
    ASSERT_TRUE(seen_blank);
    ASSERT_EQ(inked, 8);
    ASSERT_LT(before_space + 1, after_space) << "the space is a gap between the letters";
    const DPT drawn{before_space - 30, 150};
    ASSERT_NE(new_point_xy(&draw_list, drawn.x, drawn.y), nullptr);

    CmdDriver drv;
    auto pick_all = [] {
        for (ENODE* e = draw_list.first; e; e = e->next) sel_add(&pick_list, e);
    };
    pick_all();
    ASSERT_EQ(drv.start(ID_EDIT_EXPLODE), 0);
    EXPECT_EQ(cur_cmd, 0);
    int points = 0;
    for (ENODE* e = draw_list.first; e; e = e->next) {
        EXPECT_NE(e->type, ET_INSERT) << "every character exploded";
        points += e->type == ET_POINT;
    }
    EXPECT_EQ(points, 1) << "the blank character leaves nothing";

    pick_all();
    ASSERT_EQ(drv.start(ID_MVCUT_SINGLE), 0);
    drv.enter();
    EXPECT_EQ(cur_cmd, 0);
    int drills = 0;
    for (CUTNODE* r = cut_list.first; r; r = r->next) {
        if (r->kind() != CT_DRILL) continue;
        ++drills;
        EXPECT_TRUE(same(r->d.drill.to, drawn)) << "a hole at " << r->d.drill.to.x << "," << r->d.drill.to.y;
    }
    EXPECT_EQ(drills, 1) << "the drawn point is drilled";
    int in_space = 0, cuts = 0;
    for (const auto& c : tpcheck::cut_pieces(cut_list, prog_origin)) {
        ++cuts;
        for (double t : {0.0, 0.5, 1.0}) {
            const DPT p = tpcheck::point(c, t);
            if (p.y > 150 && p.x > before_space + 1e-6 && p.x < after_space - 1e-6) ++in_space;
        }
    }
    EXPECT_GT(cuts, 100);
    EXPECT_EQ(in_space, 0) << "moves at the space";
    free_cut_list(&cut_list);
    set_folders({}, {});
}

// The operator's sign text with a space, turned 30 degrees by the rotate
// command, then stretched alone by the position command's corner grip (0.8
// across, 1.1 up), then engraved, each through the dispatcher.  Turned off
// the axes and stretched, every character gets a definition of its own;
// the blank one must not get the default definition's point, which the
// engraving would drill at the space.  A point drawn by hand is still
// drilled, once, where it was stretched to.
TEST(EngraveText, ATurnedTextStretchedByItsCornerGripIsEngravedWithNoHoleAtItsSpace) {
    QTemporaryDir work, own;
    use_own_fonts_and_tool(work, own);
    use_own_fonts(MV_STAGED_DATA_DIR);
    install_toolpath_commands();
    install_draw_commands();
    reset_cut_state();

    EHEAD out;
    ehead_init(&out);
    layout_text_horizontal_str(&out, 10, 10, 0, 0, 0.1, 0.2, 1, utf8_to_big5("開幕誌慶 2026").c_str());
    int blanks = 0;
    while (ENODE* e = out.first) {
        ehead_unlink(&out, e);
        ehead_append(&draw_list, e);
        INSERT* ins = as_insert(e);
        ins->x += 20;
        ins->y += 200;
        measure_entity(ins);
        blanks += resolve_block(ins->block) == default_block();
    }
    ASSERT_EQ(blanks, 1);
    ASSERT_NE(new_point_xy(&draw_list, 60, 190), nullptr);

    CmdDriver drv;
    // The view as the operator has it: the whole sign on the canvas, so the
    // grips are hit where they are typed.
    set_test_view(-100, 50, 300, 350);
    marker_size = 0.5;
    auto pick_all = [] {
        for (ENODE* e = draw_list.first; e; e = e->next) sel_add(&pick_list, e);
    };
    auto xy = [](DPT p) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%.17g,%.17g", p.x, p.y);
        return std::string(buf);
    };
    pick_all();
    ASSERT_EQ(drv.start(ID_EDIT_ROTATE), 0);
    drv.enter("20,200");
    drv.enter("30");
    drv.enter("");
    ASSERT_EQ(cur_cmd, 0);
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_INSERT) ASSERT_NEAR(as_insert(e)->angle, M_PI / 6, 1e-6);
    DPT turned{};
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_POINT) turned = as_seg(e)->sp;

    // The corner grip top right, pulled to 0.8 of the width and 1.1 of the
    // height from the corner bottom left.
    pick_all();
    ASSERT_EQ(drv.start(ID_EDIT_POSITION), 0);
    // The frame as the command draws it round what it took.
    DPT mn, mx;
    ASSERT_GE(ext_of_selected(&draw_list, &mn.x, &mn.y, &mx.x, &mx.y), 0);
    ASSERT_NE(drv.prompt().find(utf8_to_big5("移動點")), std::string::npos) << big5_to_utf8(drv.prompt());
    drv.enter(xy(mx));
    ASSERT_NE(drv.prompt().find(utf8_to_big5("參考位置")), std::string::npos) << big5_to_utf8(drv.prompt());
    drv.enter(xy(DPT{mn.x + 0.8 * (mx.x - mn.x), mn.y + 1.1 * (mx.y - mn.y)}));
    drv.esc();
    ASSERT_EQ(cur_cmd, 0);
    DPT drawn{};
    int points = 0, own_definitions = 0;
    for (ENODE* e = draw_list.first; e; e = e->next) {
        if (e->type == ET_POINT) {
            drawn = as_seg(e)->sp;
            ++points;
            continue;
        }
        ASSERT_EQ(e->type, ET_INSERT);
        const BLOCK* b = resolve_block(as_insert(e)->block);
        if (b == default_block()) continue;
        ++own_definitions;
        for (const ENODE* m = b->members.first; m; m = m->next)
            EXPECT_NE(m->type, ET_POINT) << "a point in the definition of character " << as_insert(e)->code;
    }
    ASSERT_EQ(points, 1);
    EXPECT_EQ(own_definitions, 8) << "each inked character stretched into a definition of its own";
    EXPECT_TRUE(same(drawn, DPT{mn.x + 0.8 * (turned.x - mn.x), mn.y + 1.1 * (turned.y - mn.y)}))
        << "the drawn point stretched with the text, to " << drawn.x << "," << drawn.y;

    pick_all();
    ASSERT_EQ(drv.start(ID_MVCUT_SINGLE), 0);
    drv.enter();
    EXPECT_EQ(cur_cmd, 0);
    int drills = 0;
    for (CUTNODE* r = cut_list.first; r; r = r->next) {
        if (r->kind() != CT_DRILL) continue;
        ++drills;
        EXPECT_TRUE(same(r->d.drill.to, drawn)) << "a hole at " << r->d.drill.to.x << "," << r->d.drill.to.y;
    }
    EXPECT_EQ(drills, 1) << "only the drawn point is drilled";
    free_cut_list(&cut_list);
    set_folders({}, {});
}

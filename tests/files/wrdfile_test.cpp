// The drawing file: written bytes against fixtures packed by
// tests/fixtures/wrd/make_wrd.py (from the format's tables, not by our
// writer), save -> open -> save, older versions, merging, glyphs rebuilt
// from the installed fonts and damaged files.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/fontcat.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "files/clffile.h"
#include "files/wrdfile.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "plugins/import_records.h"
#include "tests/files/drawing_support.h"
#include "tests/support/big_file.h"
#include "tests/support/bytes_check.h"
#include "tests/support/open_files.h"
#include "tests/support/own_fonts.h"
#include "text/fontscramble.h"
#include "text/fontfile.h"
#include "text/glyphcache.h"
#include "text/layout.h"

namespace fs = std::filesystem;

namespace {

class WrdFile : public DrawingFileTest {};

std::vector<uint8_t> file_of(const std::string& path) { return read_file_bytes(path); }

// Bytes 240-255 (the date and time of the save) taken from the fixture.
std::vector<uint8_t> masked(std::vector<uint8_t> got, const std::vector<uint8_t>& want) {
    for (size_t i = WRD_STAMP_OFFSET; i < WRD_STAMP_OFFSET + WRD_STAMP_SIZE && i < got.size() && i < want.size(); ++i)
        got[i] = want[i];
    return got;
}

std::vector<uint32_t> ref_counts() {
    std::vector<uint32_t> v;
    for (ENODE* n = block_list.first; n; n = n->next) v.push_back(as_block(n)->refs);
    return v;
}

std::vector<int> types_of(const EHEAD& h) {
    std::vector<int> v;
    for (ENODE* e = h.first; e; e = e->next) v.push_back(e->type);
    return v;
}

INSERT* nth_insert(int n) {
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_INSERT && n-- == 0) return as_insert(e);
    return nullptr;
}

std::vector<std::string> box_texts() {
    std::vector<std::string> v;
    for (const MsgBoxRequest& b : msg_capture().boxes) v.push_back(b.text);
    return v;
}

// `bytes` with the 16-bit value `v` written over the two bytes at `at`,
// saved as `file` and opened into an empty drawing with no message shown
// yet: what the open returns.
int open_with_u16(const std::string& bytes, size_t at, uint16_t v, const std::string& file) {
    std::string copy = bytes;
    copy[at] = static_cast<char>(v & 0xFF);
    copy[at + 1] = static_cast<char>(v >> 8);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << copy;
    }
    reset_drawing();
    msg_capture().clear();
    return load_wrd_file(file.c_str(), nullptr);
}

// The group the drawing's first instance places after a damaged open:
// `members` of its members kept, -1 no instance at all, 0 the default
// definition placed instead.
void expect_group_kept(int members) {
    INSERT* ins = nth_insert(0);
    if (members < 0) {
        EXPECT_EQ(ins, nullptr);
        return;
    }
    ASSERT_NE(ins, nullptr);
    const BLOCK* b = resolve_block(ins->block);
    ASSERT_NE(b, nullptr);
    if (members == 0)
        EXPECT_EQ(b, default_block());
    else
        EXPECT_EQ(b->members.no, members);
}

// The one message of a damaged open that read `kept` shapes of `file`.
void expect_damaged_said(const std::string& file, int r, size_t kept) {
    report_wrd_load_error(file.c_str(), r);
    const std::string want = utf8_to_big5("檔案 \"") + path_text(file) +
                             utf8_to_big5("\" 已損壞:讀出了 " + std::to_string(kept) +
                                          " 個圖形,損壞的部分沒有讀出");
    EXPECT_EQ(box_texts(), std::vector<std::string>{want});
}

int boxes_starting(const char* big5_prefix) {
    int n = 0;
    for (const MsgBoxRequest& b : msg_capture().boxes) n += b.text.rfind(big5_prefix, 0) == 0;
    return n;
}

// Six shapes on layer "0", each of its own colour: a line (211), an arc
// (212), a circle (213), a group (214) of a line (221), a circle (222) and a
// line (223), a rectangle (215) and a line (216).
void build_six_shape_sign(int zero) {
    auto paint = [&](ENODE* e, int colour) {
        e->layer = static_cast<uint8_t>(zero);
        e->color = static_cast<uint8_t>(colour);
        measure_entity(e);
    };
    BLOCK* group = new_block(&block_list);
    group->flags |= BLOCK_FLAG_GROUP;
    group->code = 0;
    group->refs = 0;
    paint(new_line_xy(&group->members, 0, 0, 5, 0), 221);
    paint(new_circle_xy(&group->members, 2, 2, 1), 222);
    paint(new_line_xy(&group->members, 0, 5, 5, 5), 223);
    paint(new_line_xy(&draw_list, 0, 0, 10, 0), 211);
    paint(new_arc_xy(&draw_list, ET_ARC_CCW, 20, 0, 10, 10, 10, 0), 212);
    paint(new_circle_xy(&draw_list, 30, 30, 5), 213);
    paint(add_insert(group, 1, 40, 40), 214);
    paint(new_rect_xy(&draw_list, 50, 50, 60, 60), 215);
    paint(new_line_xy(&draw_list, 70, 0, 80, 10), 216);
}

}  // namespace

// The saves run in both orders: the buffer a save keeps for the next one
// holds a larger drawing's bytes before a smaller drawing's save, and none
// of them may reach its file.
TEST_F(WrdFile, WrittenBytesMatchTheFixturesAndSurviveSaveOpenSave) {
    // The version-120 fixture holds the mixed drawing without its widths,
    // line types, fill indexes, settings and dimension.
    struct Case {
        const char* fixture;
        void (*build)();
        int (*save)(const char*);
    } cases[] = {{"empty.wrd", [] {}, &save_wrd_file},
                 {"mixed.wrd", &build_mixed_drawing, &save_wrd_file},
                 {"v120.wrd", &build_mixed_drawing, &save_wrd120_file},
                 {"empty.wrd", [] {}, &save_wrd_file},
                 {"v120.wrd", &build_mixed_drawing, &save_wrd120_file},
                 {"mixed.wrd", &build_mixed_drawing, &save_wrd_file},
                 {"empty.wrd", [] {}, &save_wrd_file}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        reset_drawing();
        c.build();
        const std::vector<uint32_t> refs = ref_counts();
        const std::string first = path("first.wrd");
        ASSERT_EQ(c.save(first.c_str()), 0);
        EXPECT_EQ(ref_counts(), refs) << "the save changes no reference count";
        const std::vector<uint8_t> want = file_of(fixture_path(std::string("wrd/") + c.fixture));
        const std::vector<uint8_t> got = file_of(first);
        EXPECT_TRUE(same_bytes(c.save == &save_wrd_file ? masked(got, want) : got, want));

        reset_drawing();
        ASSERT_EQ(load_wrd_file(first.c_str(), nullptr), WRD_LOAD_DONE);
        const std::string second = path("second.wrd");
        ASSERT_EQ(c.save(second.c_str()), 0);
        EXPECT_TRUE(same_bytes(c.save == &save_wrd_file ? masked(file_of(second), want) : file_of(second), want));
    }
}

TEST_F(WrdFile, Version120ReadsBackWithoutDimensionsWidthsFillsOrLineTypes) {
    build_mixed_drawing();
    const std::string p = path("old.wrd");
    ASSERT_EQ(save_wrd120_file(p.c_str()), 0);

    // The drawing it reads into has other line types; they stay.
    reset_drawing();
    ltype_table.RemoveAll();
    ltype_table.Add("CONTINUOUS", "____", 0, nullptr);
    const double dots[] = {0.5, -0.5};
    ltype_table.Add("DOTS", ". . .", 2, dots);
    ltype_table.Add("DOTS2", ". . .", 2, dots);
    ASSERT_EQ(load_wrd_file(p.c_str(), nullptr), WRD_LOAD_DONE);
    EXPECT_EQ(types_of(draw_list), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9, 10, 10}));
    for (ENODE* e = draw_list.first; e; e = e->next) {
        EXPECT_EQ(e->width, 0.0f);
        EXPECT_EQ(e->ltype, 0);
        if (e->type == ET_CIRCLE) { EXPECT_EQ(as_circle(e)->fill, -1); }
        if (e->type == ET_PLINE) { EXPECT_EQ(as_pline(e)->fill, -1); }
        if (e->type == ET_INSERT) { EXPECT_EQ(as_insert(e)->fill, -1); }
    }
    EXPECT_EQ(resolve_block(nth_insert(1)->block)->members.no, 2) << "the group keeps its members";
    ASSERT_EQ(layer_table.GetCount(), 4);
    EXPECT_STREQ(layer_table.GetName(3), "CUT");
    EXPECT_EQ(layer_table.GetColor(3), 3);
    EXPECT_EQ(layer_table.GetState(3), LAYER_ON);
    EXPECT_EQ(layer_table.GetLineType(3), 0);
    ASSERT_EQ(ltype_table.GetCount(), 3);
    EXPECT_STREQ(ltype_table.GetName(2), "DOTS2");
}

// A group whose members all lie on "*SYS" would come back empty, and a
// reader drops the INSERTs of empty BLOCKs: the save leaves such an INSERT
// (and its BLOCK) out, so opening the file drops nothing and saving it
// again gives the same bytes.
TEST_F(WrdFile, GroupsWithNothingStoredAreLeftOut) {
    BLOCK* sys_only = new_block(&block_list);
    sys_only->flags |= BLOCK_FLAG_GROUP;
    sys_only->code = 0;
    sys_only->refs = 0;
    new_line(&sys_only->members, DPT{0, 0}, DPT{5, 0})->layer = static_cast<uint8_t>(layer_table.FindSys());
    add_insert(sys_only, 1, 10, 10);
    new_line(&draw_list, DPT{0, 0}, DPT{10, 0});
    std::string first;
    ASSERT_EQ(build_wrd_bytes(first), 0);
    reset_drawing();
    msg_capture().clear();
    ASSERT_EQ(read_wrd_bytes(first, nullptr), WRD_LOAD_DONE);
    EXPECT_EQ(types_of(draw_list), (std::vector<int>{ET_LINE}));
    EXPECT_EQ(block_list.no, 1) << "only the default BLOCK";
    EXPECT_TRUE(box_texts().empty()) << "nothing dropped on opening";
    std::string second;
    ASSERT_EQ(build_wrd_bytes(second), 0);
    EXPECT_TRUE(second == first);
}

// Instance levels below a BLOCK: 1 for one that places no other.
int levels_of(const BLOCK* b) {
    int deepest = 0;
    const ENODE* m = b->members.first;
    for (int i = 0; m && i < b->members.no; ++i, m = m->next)
        if (m->type == ET_INSERT) {
            const BLOCK* inner = resolve_block(as_insert(m)->block);
            if (inner && inner != b) deepest = std::max(deepest, levels_of(inner));
        }
    return deepest + 1;
}

TEST_F(WrdFile, GroupsNestedDeeperThanTheProgramDrawsAreRefused) {
    // A chain of groups, each placing the one before; the last placed once
    // in the drawing: `depth` levels of instances.
    struct Case {
        int depth;
        int want;
    } cases[] = {{1, WRD_LOAD_DONE}, {32, WRD_LOAD_DONE}, {33, WRD_LOAD_SHORT}, {3000, WRD_LOAD_SHORT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        reset_drawing();
        BLOCK* inner = new_block(&block_list);
        inner->flags |= BLOCK_FLAG_GROUP;
        new_line(&inner->members, DPT{0, 0}, DPT{5, 0});
        for (int i = 1; i < c.depth; ++i) {
            BLOCK* outer = new_block(&block_list);
            outer->flags |= BLOCK_FLAG_GROUP;
            INSERT* ins = new_insert(&outer->members, 1, 1, 1, 1, 0, 0);
            ins->block = resolve_addref_block(inner);
            inner = outer;
        }
        add_insert(inner, 1, 0, 0);
        std::string bytes;
        ASSERT_EQ(build_wrd_bytes(bytes), 0);
        reset_drawing();
        msg_capture().clear();
        EXPECT_EQ(read_wrd_bytes(bytes, nullptr), c.want);
        // Whatever stays is no deeper than the program draws.
        const ENODE* b = block_list.first;
        for (int i = 0; b && i < block_list.no; ++i, b = b->next) ASSERT_LE(levels_of(as_block(b)), 32);
        if (c.want == WRD_LOAD_DONE) {
            ASSERT_EQ(types_of(draw_list), (std::vector<int>{ET_INSERT}));
            EXPECT_EQ(levels_of(resolve_block(as_insert(draw_list.first)->block)), c.depth);
        } else {
            EXPECT_EQ(draw_list.no, 0);
        }
    }
    reset_drawing();
}

// A group BLOCK appended to block_list, placed by nothing yet.
BLOCK* add_group() {
    BLOCK* b = new_block(&block_list);
    b->flags |= BLOCK_FLAG_GROUP;
    b->code = 0;
    b->refs = 0;
    return b;
}

// Places `what` in the members of group `in`.
void place_in(BLOCK* in, BLOCK* what, double x) {
    INSERT* ins = new_insert(&in->members, x, 0, 1, 1, 0, 0);
    ins->block = resolve_addref_block(what);
}

// Places `what` in the drawing, unmeasured: measuring walks every shape
// it draws.
void place_top(BLOCK* what, double x) {
    INSERT* ins = new_insert(&draw_list, x, 0, 1, 1, 0, 0);
    ins->block = resolve_addref_block(what);
}

// The text of the one message box shown since the capture was cleared.
std::string only_box() {
    const std::vector<std::string> texts = box_texts();
    return texts.size() == 1 ? texts[0] : "(" + std::to_string(texts.size()) + " boxes)";
}

// Groups that place groups multiply what a small file draws; the drawing
// reader holds them to the import's shape budget beyond the file's own
// records, and refuses a file past it before anything is measured, with the
// budget's message and the file's name, through the drawing and the
// cut-path file alike.
TEST_F(WrdFile, GroupsPlacedInGroupsAreHeldToTheImportShapeBudget) {
    struct Case {
        const char* what;
        int lines;   // lines of the innermost group
        int levels;  // groups in the chain, each placing the one before `copies` times
        int copies;
        int placed;  // instances of the outermost group in the drawing
        bool refused;
    } cases[] = {
        {"31 groups, each placing the one before twice: 2^30 lines", 1, 31, 2, 1, true},
        {"20 groups, each placing the one before twice: 2^19 lines", 1, 20, 2, 1, false},
        {"a group of 1000 lines placed 999 times", 1000, 1, 1, 999, false},
        {"a group of 1000 lines placed 1010 times", 1000, 1, 1, 1010, true},
    };
    char budget[300];
    std::snprintf(budget, sizeof budget, load_str(2961), static_cast<int>(IMPORT_ENTITY_BUDGET));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_drawing();
        BLOCK* inner = add_group();
        for (int i = 0; i < c.lines; ++i) new_line(&inner->members, DPT{0, double(i)}, DPT{5, double(i)});
        for (int level = 1; level < c.levels; ++level) {
            BLOCK* outer = add_group();
            for (int k = 0; k < c.copies; ++k) place_in(outer, inner, 10.0 * k);
            inner = outer;
        }
        for (int k = 0; k < c.placed; ++k) place_top(inner, 10.0 * k);
        std::string bytes;
        ASSERT_EQ(build_wrd_bytes(bytes), 0);
        for (const char* name : {"fan.wrd", "fan.clf"}) {
            SCOPED_TRACE(name);
            reset_drawing();
            msg_capture().clear();
            const std::string p = path(name);
            ASSERT_TRUE(atomic_write_file(p, bytes));
            const bool clf = std::string(name).ends_with(".clf");
            int r = clf ? load_clf_file(p.c_str()) : load_wrd_file(p.c_str(), nullptr);
            if (!c.refused) {
                EXPECT_EQ(r, clf ? 0 : WRD_LOAD_DONE);
                EXPECT_EQ(draw_list.no, c.placed);
                EXPECT_TRUE(box_texts().empty());
                continue;
            }
            EXPECT_EQ(r, WRD_LOAD_TOO_MANY);
            EXPECT_EQ(draw_list.no, 0) << "nothing of a refused file is kept";
            if (!clf) report_wrd_load_error(p.c_str(), r);
            const std::string shown = only_box();
            EXPECT_EQ(shown.rfind(budget, 0), 0u) << big5_to_utf8(shown);
            EXPECT_NE(shown.find(name), std::string::npos) << big5_to_utf8(shown);
        }
    }
    reset_drawing();
}

// Groups that place each other round a cycle stand for no drawing: the
// file is refused with a message naming it, and nothing of it is kept (a
// save could only store it changed).  A group placing a group stored after
// it comes back as it was; a group's instance of itself places the default
// BLOCK and is counted with the shapes filtered out.
TEST_F(WrdFile, GroupsPlacingEachOtherInACycleAreRefusedWithAMessage) {
    enum Want { kSame, kCycle, kSelf };
    struct Case {
        const char* what;
        int groups;  // groups G0 .. Gn-1, Gi placing G(i+1)
        bool back;   // the last one placing G0
        Want want;
    } cases[] = {
        {"a group placing itself", 1, true, kSelf},
        {"two groups placing each other", 2, true, kCycle},
        {"three groups round a cycle", 3, true, kCycle},
        {"three groups, each placing one stored after it", 3, false, kSame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_drawing();
        std::vector<BLOCK*> g;
        for (int i = 0; i < c.groups; ++i) {
            g.push_back(add_group());
            new_line(&g.back()->members, DPT{0, double(i)}, DPT{5, double(i)});
        }
        for (int i = 0; i + 1 < c.groups; ++i) place_in(g[i], g[i + 1], 1.0 + i);
        if (c.back) place_in(g.back(), g.front(), 9);
        add_insert(g.front(), 1, 0, 0);
        std::string bytes;
        ASSERT_EQ(build_wrd_bytes(bytes), 0);
        // The cycle is broken before the drawing goes.
        if (c.back) {
            INSERT* back = as_insert(g.back()->members.last);
            release_block(back->block);
            back->block = resolve_addref_block(default_block());
        }
        reset_drawing();
        msg_capture().clear();
        const std::string p = path("cycle.wrd");
        ASSERT_TRUE(atomic_write_file(p, bytes));
        const int r = load_wrd_file(p.c_str(), nullptr);
        if (c.want == kCycle) {
            EXPECT_EQ(r, WRD_LOAD_GROUP_CYCLE);
            EXPECT_EQ(draw_list.no, 0);
            // Whatever stays places no group round a cycle.
            const ENODE* b = block_list.first;
            for (int i = 0; b && i < block_list.no; ++i, b = b->next) ASSERT_LE(levels_of(as_block(b)), 32);
            report_wrd_load_error(p.c_str(), r);
            const std::string shown = only_box();
            EXPECT_EQ(shown.rfind(load_str(2941), 0), 0u) << big5_to_utf8(shown);
            EXPECT_NE(shown.find("cycle.wrd"), std::string::npos) << big5_to_utf8(shown);
            continue;
        }
        ASSERT_EQ(r, WRD_LOAD_DONE);
        EXPECT_EQ(block_list.no, 1 + c.groups);
        // Each group holds its line and places the next one (the last: the
        // default BLOCK when it placed itself).
        const BLOCK* b = resolve_block(as_insert(draw_list.first)->block);
        for (int i = 0; i < c.groups; ++i) {
            ASSERT_NE(b, nullptr);
            const bool places = i + 1 < c.groups || c.want == kSelf;
            ASSERT_EQ(b->members.no, places ? 2 : 1);
            EXPECT_EQ(b->members.first->type, ET_LINE);
            if (!places) break;
            const BLOCK* next = resolve_block(as_insert(b->members.last)->block);
            EXPECT_EQ(next == default_block(), c.want == kSelf);
            b = next;
        }
        if (c.want == kSelf) {
            char text[300];
            std::snprintf(text, sizeof text, load_str(3010), 1);
            EXPECT_EQ(only_box(), text);
            continue;
        }
        EXPECT_TRUE(box_texts().empty());
        std::string again;
        ASSERT_EQ(build_wrd_bytes(again), 0);
        EXPECT_TRUE(masked(std::vector<uint8_t>(again.begin(), again.end()),
                           std::vector<uint8_t>(bytes.begin(), bytes.end())) ==
                    std::vector<uint8_t>(bytes.begin(), bytes.end()))
            << "saved again, the file is the same";
    }
    reset_drawing();
}

TEST_F(WrdFile, AFailedWriteKeepsTheFileAndTheReferenceCounts) {
    for (int (*save)(const char*) : {&save_wrd_file, &save_wrd120_file}) {
        SCOPED_TRACE(save == &save_wrd_file ? "current" : "version 120");
        reset_drawing();
        msg_capture().clear();
        build_mixed_drawing();
        const std::string target = path("keep.wrd");
        std::ofstream(target) << "previous";
        const std::vector<uint32_t> refs = ref_counts();
        drawing_file_hooks().write_file = [](const std::string&, const std::string&) { return false; };
        EXPECT_EQ(save(target.c_str()), WRD_SAVE_WRITE_ERROR);
        EXPECT_EQ(ref_counts(), refs);
        ASSERT_EQ(msg_capture().boxes.size(), 1u);
        EXPECT_EQ(boxes_starting(load_str(2025)), 1);
        std::string kept;
        ASSERT_TRUE(read_file_bytes(target, kept));
        EXPECT_EQ(kept, "previous");

        // A folder that does not exist takes no file at all: 2021.
        drawing_file_hooks().write_file = nullptr;
        msg_capture().clear();
        EXPECT_EQ(save(path("no/such/folder.wrd").c_str()), -1);
        EXPECT_EQ(boxes_starting(load_str(2021)), 1);
    }
}

TEST_F(WrdFile, LineTypesBeyondTheSectionLengthRefuseTheSave) {
    // 13 x (66 + 8 x 640) bytes do not fit a 16-bit length; 641 dashes are
    // stored as 640.
    std::vector<double> dashes(641, 1.0);
    for (int i = 0; i < 13; ++i) ltype_table.Add("LONG", "long", static_cast<int>(dashes.size()), dashes.data());
    const std::string target = path("long.wrd");
    EXPECT_EQ(save_wrd_file(target.c_str()), WRD_SAVE_WRITE_ERROR);
    EXPECT_EQ(boxes_starting(load_str(2025)), 1);
    EXPECT_FALSE(fs::exists(target));

    // Twelve such types fit, and read back with 640 dashes each.
    reset_drawing();
    for (int i = 0; i < 12; ++i) ltype_table.Add("LONG", "long", static_cast<int>(dashes.size()), dashes.data());
    ASSERT_EQ(save_wrd_file(target.c_str()), 0);
    reset_drawing();
    ASSERT_EQ(load_wrd_file(target.c_str(), nullptr), WRD_LOAD_DONE);
    ASSERT_EQ(ltype_table.GetCount(), 14);
    EXPECT_EQ(ltype_table.GetDashCount(13), WRD_MAX_DASHES);
}

TEST_F(WrdFile, OlderVersionsLoadWithoutWidthsFillsOrDimensions) {
    struct Case {
        const char* fixture;
        int layer_ltype;  // line type of layer "CUT" as read
        int circle_flags;
    } cases[] = {{"v120.wrd", 0, 0x40}, {"v110.wrd", 1, 0x40}, {"v100.wrd", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        reset_drawing();
        layer_table.RemoveAll();
        layer_table.Add("0", 1, 7, 0);
        ASSERT_EQ(load_wrd_file(fixture_path(std::string("wrd/") + c.fixture).c_str(), nullptr), WRD_LOAD_DONE);
        EXPECT_EQ(types_of(draw_list), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9, 10, 10}));
        for (ENODE* e = draw_list.first; e; e = e->next) {
            EXPECT_EQ(e->width, 0.0f);
            EXPECT_EQ(e->ltype, 0);
            if (e->type == ET_CIRCLE) {
                EXPECT_EQ(as_circle(e)->fill, -1);
                EXPECT_EQ(e->flags & EF_NODE_KIND_MASK, static_cast<uint32_t>(c.circle_flags));
            }
            if (e->type == ET_PLINE) {
                EXPECT_EQ(as_pline(e)->fill, -1);
                EXPECT_EQ(as_pline(e)->segs.no, 8);
            }
            if (e->type == ET_INSERT) { EXPECT_EQ(as_insert(e)->fill, -1); }
        }
        ASSERT_EQ(layer_table.GetCount(), 4);
        EXPECT_EQ(layer_table.GetLineType(3), c.layer_ltype);
        EXPECT_EQ(layer_table.GetColor(3), 3);
        EXPECT_STREQ(layer_table.GetName(3), "CUT");
        EXPECT_EQ(ltype_table.GetCount(), 2) << "older files keep the drawing's line types";
    }
}

TEST_F(WrdFile, WhatIsNoDrawingOrTooNewLeavesTheDrawingAlone) {
    build_mixed_drawing();
    const int before = draw_list.no;
    std::string bytes;
    ASSERT_TRUE(read_file_bytes(fixture_path("wrd/mixed.wrd"), bytes));
    struct Case {
        std::string bytes;
        int want;
    } cases[] = {
        {std::string(bytes).replace(38, 3, "210"), WRD_LOAD_TOO_NEW},
        {std::string(bytes).replace(32, 4, "TEXT"), WRD_LOAD_NOT_WRD},
        {bytes.substr(0, 40), WRD_LOAD_NOT_WRD},
    };
    for (const Case& c : cases) {
        const std::string p = path("bad.wrd");
        std::ofstream(p, std::ios::binary) << c.bytes;
        EXPECT_EQ(load_wrd_file(p.c_str(), nullptr), c.want);
        EXPECT_EQ(draw_list.no, before);
        EXPECT_EQ(layer_table.GetCount(), 4);
    }
    EXPECT_EQ(load_wrd_file(path("missing.wrd").c_str(), nullptr), WRD_LOAD_CANNOT_OPEN);
    EXPECT_TRUE(msg_capture().boxes.empty());
}

TEST_F(WrdFile, AFileTooLargeIsRefusedFromItsHeaderOrSizeWithoutReadingIt) {
    build_mixed_drawing();
    const int before = draw_list.no;
    std::string header;
    ASSERT_TRUE(read_file_bytes(fixture_path("wrd/mixed.wrd"), header));
    header.resize(WRD_HEADER_SIZE);
    struct Case {
        const char* what;
        std::string head;
        int want;
    } cases[] = {
        {"a drawing's header", header, WRD_LOAD_NO_MEMORY},
        {"no drawing", "just text", WRD_LOAD_NOT_WRD},
        {"too new", std::string(header).replace(38, 3, "210"), WRD_LOAD_TOO_NEW},
    };
    const uint64_t peak = peak_rss_bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = path("big.wrd");
        ASSERT_TRUE(make_sparse_file(p, c.head, kTwoGigabytes));
        EXPECT_EQ(load_wrd_file(p.c_str(), nullptr), c.want);
        EXPECT_EQ(draw_list.no, before);
        std::remove(p.c_str());
    }
    EXPECT_LT(peak_rss_bytes(), peak + (64u << 20)) << "a file was read whole";
}

TEST_F(WrdFile, MergingMapsBlocksAndGroupsBehindTheDrawings) {
    // The drawing: 5 BLOCKs (the default one and four glyphs of another
    // font) used by INSERTs of groups 7 and 9.
    for (unsigned code = 'K'; code < 'O'; ++code) {
        BLOCK* b = add_glyph_block("OTHER", code);
        INSERT* i = add_insert(b, code < 'M' ? 7 : 9, 0, 0);
        i->layer = 0;
    }
    ASSERT_EQ(block_list.no, 5);
    const std::vector<ENODE*> old_entities = [] {
        std::vector<ENODE*> v;
        for (ENODE* e = draw_list.first; e; e = e->next) v.push_back(e);
        return v;
    }();
    ASSERT_EQ(load_wrd_file(fixture_path("wrd/mixed.wrd").c_str(), nullptr), WRD_LOAD_DONE);

    // The drawing's groups became 1 and 2, the file's 1 and 2 follow.
    std::vector<uint32_t> groups;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_INSERT) groups.push_back(as_insert(e)->group);
    EXPECT_EQ(groups, (std::vector<uint32_t>{1, 1, 2, 2, 3, 4}));
    EXPECT_EQ(group_serial, 5u);
    // File BLOCK 2 (the glyph) went to position 5, BLOCK 3 (the group) to 6.
    EXPECT_EQ(block_index(nth_insert(4)->block), 5);
    EXPECT_EQ(block_index(nth_insert(5)->block), 6);
    EXPECT_EQ(as_block(block_at_index(6))->members.no, 2);
    // The file's entities keep the current layer; the drawing's stay first.
    for (size_t i = 0; i < old_entities.size(); ++i) EXPECT_EQ(old_entities[i], nth_insert(static_cast<int>(i)));
    for (ENODE* e = draw_list.first; e; e = e->next) EXPECT_EQ(e->layer, 0);
}

TEST_F(WrdFile, MergingSharesAGlyphTheDrawingHasAlready) {
    BLOCK* a = add_glyph_block("MVSANS", 'A');
    add_insert(a, 1, 0, 0)->layer = 0;
    ASSERT_EQ(a->refs, 1u);
    const int blocks = block_list.no;
    ASSERT_EQ(load_wrd_file(fixture_path("wrd/mixed.wrd").c_str(), nullptr), WRD_LOAD_DONE);
    EXPECT_EQ(nth_insert(1)->block, a);
    EXPECT_EQ(a->refs, 2u);
    EXPECT_EQ(block_list.no, blocks + 1) << "the duplicate glyph lost its only reference";
}

// Merging a file of characters into a drawing that has glyphs already: each
// character of the file takes the drawing's first glyph of its font and
// code, with the arcs mark of the drawing's first instance of that glyph
// (none when only a group uses it); a glyph of another font, or one the
// drawing lacks, stays the file's own with the file's mark.
TEST_F(WrdFile, MergedCharactersShareTheDrawingsGlyphsWithItsFirstInstancesArcsMark) {
    struct Old {
        const char* font;
        unsigned code;
        std::vector<bool> arcs;  // its instances in the drawing, in order
        bool in_group;           // also a member of a group the drawing places
    };
    struct Char {
        const char* font;
        unsigned code;
        bool arcs;     // the mark the file stores
        int shares;    // the drawing's glyph it takes (index into olds), or -1
        bool want_arcs;
    };
    struct Case {
        const char* name;
        std::vector<Old> olds;
        std::vector<Char> chars;
    };
    const Case cases[] = {
        {"the first of two like glyphs, marked by its first instance",
         {{"MVSANS", 'A', {true, false}, false}, {"MVSANS", 'A', {false}, false}},
         {{"MVSANS", 'A', false, 0, true}, {"MVSANS", 'A', false, 0, true}}},
        {"the first instance's mark, not a later one's",
         {{"MVSANS", 'B', {false, true, true}, false}},
         {{"MVSANS", 'B', true, 0, false}}},
        {"a glyph only a group uses: no mark",
         {{"MVSANS", 'C', {}, true}},
         {{"MVSANS", 'C', true, 0, false}}},
        {"another font or a glyph the drawing lacks stays the file's",
         {{"MVSANS", 'D', {true}, false}, {"OTHER", 'E', {true}, false}},
         {{"OTHER", 'D', true, -1, true}, {"MVSANS", 'E', false, -1, false}, {"MVSANS", 'D', false, 0, true}}},
        {"many characters of several glyphs, instances among the drawing's other entities",
         {{"MVSANS", 'F', {false, true}, false}, {"MVMING", 0xA440, {true}, true}, {"MVSANS", 'G', {}, true}},
         {{"MVMING", 0xA440, false, 1, true},
          {"MVSANS", 'F', true, 0, false},
          {"MVSANS", 'G', true, 2, false},
          {"MVMING", 0xA440, false, 1, true},
          {"MVSANS", 'H', true, -1, true},
          {"MVSANS", 'F', true, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file: the characters in their stored order.
        reset_drawing();
        for (size_t k = 0; k < c.chars.size(); ++k) {
            const Char& ch = c.chars[k];
            BLOCK* b = find_glyph_block(ch.font, ch.code);
            if (!b) b = add_glyph_block(ch.font, ch.code);
            INSERT* i = add_insert(b, 1, 5.0 * static_cast<double>(k), 0);
            if (ch.arcs) i->flags |= EF_HAS_ARCS;
        }
        std::string bytes;
        ASSERT_EQ(build_wrd_bytes(bytes), 0);

        // The drawing.
        reset_drawing();
        std::vector<BLOCK*> olds;
        BLOCK* group = nullptr;
        for (const Old& o : c.olds) {
            BLOCK* b = add_glyph_block(o.font, o.code);
            olds.push_back(b);
            if (o.in_group) {
                if (!group) {
                    group = add_glyph_block("", 0);
                    group->flags |= BLOCK_FLAG_GROUP;
                }
                INSERT* m = new_insert(&group->members, 0, 0, 1, 1, 0, 0);
                m->block = b;
                addref_block(b);
                m->flags |= EF_HAS_ARCS;
            }
        }
        if (group) add_insert(group, 1, -50, 0);
        // The instances of the drawing's glyphs, between lines.
        double x = 0;
        for (size_t k = 0; k < c.olds.size(); ++k)
            for (bool arcs : c.olds[k].arcs) {
                new_line_xy(&draw_list, x, 10, x + 1, 10);
                INSERT* i = add_insert(olds[k], 1, x, 20);
                i->flags = arcs ? (i->flags | EF_HAS_ARCS) : (i->flags & ~static_cast<uint32_t>(EF_HAS_ARCS));
                x += 3;
            }
        const int drawing_entities = draw_list.no;

        ASSERT_EQ(read_wrd_bytes(bytes, nullptr), WRD_LOAD_DONE);
        ASSERT_EQ(draw_list.no, drawing_entities + static_cast<int>(c.chars.size()));
        ENODE* e = draw_list.first;
        for (int k = 0; k < drawing_entities; ++k) e = e->next;
        for (size_t k = 0; k < c.chars.size(); ++k, e = e->next) {
            const Char& ch = c.chars[k];
            ASSERT_EQ(e->type, ET_INSERT);
            BLOCK* b = resolve_block(as_insert(e)->block);
            ASSERT_NE(b, nullptr);
            if (ch.shares >= 0) {
                EXPECT_EQ(b, olds[static_cast<size_t>(ch.shares)]) << "character " << k;
            } else {
                EXPECT_EQ(std::find(olds.begin(), olds.end(), b), olds.end()) << "character " << k;
                EXPECT_EQ(b->code, ch.code);
                EXPECT_STREQ(b->font, ch.font);
            }
            EXPECT_EQ((e->flags & EF_HAS_ARCS) != 0, ch.want_arcs) << "character " << k;
        }
        // Every glyph is still counted by what uses it.
        std::vector<uint32_t> uses(static_cast<size_t>(block_list.no), 0);
        std::vector<EHEAD*> lists{&draw_list};
        for (ENODE* n = block_list.first; n; n = n->next) lists.push_back(&as_block(n)->members);
        for (EHEAD* h : lists)
            for (ENODE* m = h->first; m; m = m->next)
                if (m->type == ET_INSERT) ++uses[static_cast<size_t>(block_index(as_insert(m)->block))];
        for (int k = 1; k < block_list.no; ++k)
            EXPECT_EQ(as_block(block_at_index(k))->refs, uses[static_cast<size_t>(k)]) << "block " << k;
    }
}

TEST_F(WrdFile, GlyphsComeBackFromTheInstalledFonts) {
    FontCatalog::SetTtfFolder("/usr/share/fonts/truetype/dejavu");
    const std::string dejavu = ttf_short_name("DejaVuSans.ttf");
    const int n = en_font_catalog.Add(0, dejavu, "DejaVu Sans", 1, 1, -1, 0, "DejaVuSans.ttf");
    en_font_catalog.Select(n - 1);
    EHEAD want;
    ehead_init(&want);
    ASSERT_GT(load_ttf_glyph(&want, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 'A', -1, 0, 1), 0);
    ASSERT_GT(want.no, 0);

    // 'A' in DejaVu Sans, and 'B' and 'C' in a font that is not installed.
    add_insert(add_glyph_block(dejavu.c_str(), 'A'), 1, 0, 0);
    add_insert(add_glyph_block("NOSUCH", 'B'), 1, 10, 0);
    add_insert(add_glyph_block("NOSUCH", 'C'), 1, 20, 0);
    const std::string p = path("glyphs.wrd");
    ASSERT_EQ(save_wrd_file(p.c_str()), 0);
    reset_drawing();
    en_font_catalog.Select(n - 1);
    ASSERT_EQ(load_wrd_file(p.c_str(), nullptr), WRD_LOAD_DONE);

    for (int k = 0; k < 3; ++k) {
        BLOCK* b = resolve_block(nth_insert(k)->block);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->font, dejavu.c_str()) << "a missing font is replaced by the current one";
        EXPECT_GT(b->members.no, 0);
        EXPECT_EQ(b->members.first->type, ET_PLINE) << "an outline, not the stand-in point";
    }
    EXPECT_EQ(resolve_block(nth_insert(0)->block)->members.no, want.no);
    char fmt[200];
    std::snprintf(fmt, sizeof fmt, "%.9s", load_str(3009));  // up to the blank before the name
    EXPECT_EQ(boxes_starting(fmt), 1) << "one message for the missing font";
    ehead_free(&want);
}

// Drawings of TrueType text opened again and again (each open rebuilds its
// glyphs from the font) leave no file open: with the descriptor limit a
// little above what is open, the opens all read their glyphs, the count
// stays where it was and Save over the drawing still works.
TEST_F(WrdFile, OpeningTextDrawingsLeavesNoFileOpenAndSaveStillWorks) {
    FontCatalog::SetTtfFolder("/usr/share/fonts/truetype/dejavu");
    const std::string dejavu = ttf_short_name("DejaVuSans.ttf");
    const int n = en_font_catalog.Add(0, dejavu, "DejaVu Sans", 1, 1, -1, 0, "DejaVuSans.ttf");
    en_font_catalog.Select(n - 1);
    add_insert(add_glyph_block(dejavu.c_str(), 'A'), 1, 0, 0);
    add_insert(add_glyph_block(dejavu.c_str(), 'g'), 1, 10, 0);
    const std::string p = path("text.wrd");
    ASSERT_EQ(save_wrd_file(p.c_str()), 0);
    const int opens = std::max(50, rounds_from_env("MV_FD_ROUNDS", 1000) / 10);

    const int start = open_descriptor_count();
    ScopedDescriptorLimit limit(16);
    ASSERT_TRUE(limit.ok());
    int failed = 0;
    for (int i = 0; i < opens; ++i) {
        reset_drawing();
        glyph_cache_clear();
        en_font_catalog.Select(n - 1);
        if (load_wrd_file(p.c_str(), nullptr) != WRD_LOAD_DONE) {
            ++failed;
            continue;
        }
        const BLOCK* b = resolve_block(nth_insert(1)->block);
        if (!b || b->members.no == 0 || b->members.first->type != ET_PLINE) ++failed;
    }
    EXPECT_EQ(failed, 0) << "of " << opens << " opens";
    EXPECT_EQ(open_descriptor_count(), start) << "after " << opens << " opens";
    EXPECT_EQ(save_wrd_file(p.c_str()), 0) << "Save over the drawing";
    EXPECT_TRUE(msg_capture().boxes.empty());
}

TEST_F(WrdFile, GlyphsOfOwnFontFilesComeBack) {
    // An own font file (not TrueType) in the catalogue: its glyphs are read
    // from the file again, as outlines.
    build_scramble_table(0, font_scramble_table);  // as the program does at its start
    FontCatalog::SetFontFolder(MV_STAGED_DATA_DIR);
    ASSERT_GT(scan_font_catalog(MV_STAGED_DATA_DIR, &en_font_catalog), 0);
    const int sans = en_font_catalog.FindByName("MVSANS");
    ASSERT_GE(sans, 0);
    ASSERT_EQ(en_font_catalog.GetTtfKind(sans), 0);
    en_font_catalog.Select(sans);
    add_insert(add_glyph_block("MVSANS", 'A'), 1, 0, 0);
    const std::string p = path("own.wrd");
    ASSERT_EQ(save_wrd_file(p.c_str()), 0);
    reset_drawing();
    en_font_catalog.Select(sans);
    ASSERT_EQ(load_wrd_file(p.c_str(), nullptr), WRD_LOAD_DONE);

    BLOCK* b = resolve_block(nth_insert(0)->block);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->font, "MVSANS");
    ASSERT_GT(b->members.no, 0);
    EXPECT_EQ(b->members.first->type, ET_PLINE) << "an outline, not the stand-in point";
}

TEST_F(WrdFile, DamagedFilesLoadWithoutCrashingAndCountWhatWasDropped) {
    // Cut at every 97th byte: never a crash; a short file gives -1 or -2.
    std::string whole;
    ASSERT_TRUE(read_file_bytes(fixture_path("wrd/mixed.wrd"), whole));
    for (size_t len = 0; len < whole.size(); len += 97) {
        SCOPED_TRACE(len);
        reset_drawing();
        std::vector<char> cut(whole.begin(), whole.begin() + static_cast<long>(len));  // heap block of that size
        const int r = read_wrd_bytes(std::string_view(cut.data(), cut.size()), nullptr);
        EXPECT_TRUE(r == WRD_LOAD_NOT_WRD || r == WRD_LOAD_SHORT) << r;
    }

    // BLOCKs behind the entities that use them end the load (they would
    // replace the BLOCKs those entities point to); the file read short adds
    // nothing to the drawing.
    reset_drawing();
    EXPECT_EQ(load_wrd_file(fixture_path("wrd/blocks_after_entities.wrd").c_str(), nullptr), WRD_LOAD_SHORT);
    EXPECT_EQ(draw_list.no, 0);

    // An INSERT of a group without members is dropped with its BLOCK; a
    // second entity section naming that BLOCK gets the default one.
    reset_drawing();
    EXPECT_EQ(load_wrd_file(fixture_path("wrd/empty_group_twice.wrd").c_str(), nullptr), WRD_LOAD_DONE);
    ASSERT_EQ(draw_list.no, 1);
    EXPECT_EQ(resolve_block(nth_insert(0)->block), default_block());

    // One damaged record each: the entity is dropped (or moved to layer
    // "0") and one 3010 counts it.
    struct Case {
        const char* fixture;
        int dropped_type;  // one entity of it less than mixed.wrd holds
    } cases[] = {{"nan_segment.wrd", ET_PLINE},
                 {"nan_insert.wrd", ET_INSERT},
                 {"nan_dimension.wrd", ET_DIMENSION},
                 {"layer200.wrd", 0}};
    auto count_of = [](int type) {
        int n = 0;
        for (ENODE* e = draw_list.first; e; e = e->next) n += e->type == type;
        return n;
    };
    reset_drawing();
    ASSERT_EQ(load_wrd_file(fixture_path("wrd/mixed.wrd").c_str(), nullptr), WRD_LOAD_DONE);
    const int whole_count[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, count_of(ET_PLINE), count_of(ET_INSERT), count_of(ET_DIMENSION)};
    char want[200];
    std::snprintf(want, sizeof want, load_str(3010), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        reset_drawing();
        msg_capture().clear();
        ASSERT_EQ(load_wrd_file(fixture_path(std::string("wrd/") + c.fixture).c_str(), nullptr), WRD_LOAD_DONE);
        EXPECT_EQ(draw_list.no, c.dropped_type ? 10 : 11);
        if (c.dropped_type) { EXPECT_EQ(count_of(c.dropped_type), whole_count[c.dropped_type] - 1); }
        const std::vector<std::string> texts = box_texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(want)), 1);
        if (c.dropped_type == 0) { EXPECT_EQ(draw_list.first->layer, layer_table.Find("0")); }
    }
}

TEST_F(WrdFile, EveryCutOfEachVersionIsRefusedAtTheSameLengths) {
    // Each drawing cut at every length it has: the outcome of each length,
    // gathered into runs of lengths with the same result code, entities and
    // definitions left, must stay as the reader has always given it.  Every
    // record of every kind meets a cut in each of its fields.
    struct Case {
        const char* fixture;
        const char* runs;  // "first-last:code/entities/definitions" for each run
    } cases[] = {
        {"mixed.wrd",
         "0-47:-1/0/1 48-567:-2/0/1 568-613:-2/0/2 614-1470:-2/0/3 1471-1543:-2/0/2 1544-1686:-2/0/1 "},
        {"v100.wrd",
         "0-47:-1/0/1 48-319:-2/0/1 320-365:-2/0/2 366-1148:-2/0/3 1149-1215:-2/0/2 1216-1221:-2/0/1 "},
        {"v110.wrd",
         "0-47:-1/0/1 48-319:-2/0/1 320-365:-2/0/2 366-1166:-2/0/3 1167-1233:-2/0/2 1234-1239:-2/0/1 "},
        {"v120.wrd",
         "0-47:-1/0/1 48-321:-2/0/1 322-367:-2/0/2 368-1174:-2/0/3 1175-1241:-2/0/2 1242-1247:-2/0/1 "},
        {"empty_group_twice.wrd",
         "0-47:-1/0/1 48-567:-2/0/1 568-702:-2/0/2 703-793:-2/0/1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        std::string whole;
        ASSERT_TRUE(read_file_bytes(fixture_path(std::string("wrd/") + c.fixture), whole));
        std::string runs, last;
        size_t first = 0;
        auto close_run = [&](size_t end) {
            if (!last.empty()) runs += std::to_string(first) + "-" + std::to_string(end - 1) + ":" + last + " ";
        };
        for (size_t len = 0; len < whole.size(); ++len) {
            reset_drawing();
            std::vector<char> cut(whole.begin(), whole.begin() + static_cast<long>(len));  // heap block of that size
            const int r = read_wrd_bytes(std::string_view(cut.data(), cut.size()), nullptr);
            const std::string key = std::to_string(r) + "/" + std::to_string(draw_list.no) + "/" + std::to_string(block_list.no);
            if (key != last) {
                close_run(len);
                first = len;
                last = key;
            }
        }
        close_run(whole.size());
        EXPECT_EQ(runs, c.runs);
    }
}

namespace {

// Every field of the drawing's entities and definitions that a read sets,
// in order, definitions named by their place in the list.
void print_shape(std::string& out, const ENODE* e);

void print_list(std::string& out, const EHEAD& h) {
    out += "[" + std::to_string(h.no);
    for (const ENODE* e = h.first; e; e = e->next) print_shape(out, e);
    out += "]";
}

void print_pt(std::string& out, DPT p) {
    char t[80];
    std::snprintf(t, sizeof t, " %a,%a", p.x, p.y);
    out += t;
}

void print_shape(std::string& out, const ENODE* e) {
    char t[200];
    std::snprintf(t, sizeof t, " {%d l%d c%d t%d w%a f%x", e->type, e->layer, e->color, e->ltype,
                  static_cast<double>(e->width), e->flags);
    out += t;
    auto box = [&](const float* b) {
        for (int k = 0; k < 4; ++k) {
            std::snprintf(t, sizeof t, " %a", static_cast<double>(b[k]));
            out += t;
        }
    };
    if (e->type == ET_PLINE) {
        const PNODE* p = as_pline(e);
        print_pt(out, p->sp);
        print_pt(out, p->ep);
        box(p->box);
        out += " fill" + std::to_string(p->fill);
        print_list(out, p->segs);
    } else if (e->type == ET_CIRCLE) {
        const CNODE* c = as_circle(e);
        print_pt(out, c->cp);
        std::snprintf(t, sizeof t, " r%a fill%d", c->rad, c->fill);
        out += t;
    } else if (e->type == ET_INSERT) {
        const INSERT* i = as_insert(e);
        std::snprintf(t, sizeof t, " %a,%a b%d g%u c%u %a %a %a %a fill%d", i->x, i->y, block_index(i->block), i->group,
                      i->code, static_cast<double>(i->xscale), static_cast<double>(i->yscale),
                      static_cast<double>(i->slant), static_cast<double>(i->angle), i->fill);
        out += t;
        box(i->box);
    } else if (e->type == ET_BLOCK) {
        const BLOCK* b = as_block(e);
        std::snprintf(t, sizeof t, " code%u font%.10s refs%u", b->code, b->font, b->refs);
        out += t;
        print_list(out, b->members);
    } else if (e->type >= ET_LINE && e->type <= ET_BEZIER4) {
        const SNODE* s = as_seg(e);
        for (DPT p : {s->sp, s->ep, s->cp, s->cp2}) print_pt(out, p);
    }
    out += "}";
}

std::string drawing_print() {
    std::string out;
    print_list(out, draw_list);
    print_list(out, block_list);
    return out + " trailer" + std::to_string(glyph_trailer.left[20]) + "," + std::to_string(glyph_trailer.right[20]);
}

double g_case_view = 0.0;
double case_view() { return g_case_view; }

// The index entry of an English code in the own font file at path, or its
// replacement by *put (plain values; the file's entries are scrambled, as
// its catalogue entry says).
uint32_t sbcs_entry(const std::string& path, unsigned code, const uint32_t* put = nullptr) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    char key = 0;
    f.seekg(FONT_KEY_OFFSET);
    f.read(&key, 1);
    const uint32_t slot = sbcs_index_slot(code);
    uint8_t e[4];
    if (put) {
        for (int k = 0; k < 4; ++k) e[k] = static_cast<uint8_t>(*put >> (8 * k));
        scramble_index_entry(e, slot, static_cast<uint8_t>(key), font_scramble_table);
        f.seekp(slot);
        f.write(reinterpret_cast<const char*>(e), 4);
        return *put;
    }
    f.seekg(slot);
    f.read(reinterpret_cast<char*>(e), 4);
    descramble_index_entry(e, slot, static_cast<uint8_t>(key), font_scramble_table);
    return static_cast<uint32_t>(e[0]) | (static_cast<uint32_t>(e[1]) << 8) | (static_cast<uint32_t>(e[2]) << 16) |
           (static_cast<uint32_t>(e[3]) << 24);
}

}  // namespace

// Glyphs kept from one read to the next: every read gives the drawing that
// reading the font files gives (shapes, attributes taken from the current
// width and fill, boxes at the view scale, the last kerning profile met),
// and a font file changed since is read again however it changed.
TEST_F(WrdFile, KeptGlyphsGiveTheDrawingReadingTheFontFilesGives) {
    build_scramble_table(0, font_scramble_table);
    // What the test changes comes back however it ends.
    struct Restore {
        int width = width_table.GetCurrentIndex();
        int16_t fill = cur_fill;
        ~Restore() {
            set_mm_per_px_fn(nullptr);
            width_table.Select(width);
            cur_fill = fill;
            ch_font_catalog.RemoveAll();
            en_font_catalog.RemoveAll();
            set_glyph_cache_enabled(true);
            glyph_cache_clear();
        }
    } restore;
    // The own fonts copied into the test's folder, where they may change.
    for (const char* f : {"MVSANS.ENP", "MVMING.CHP"})
        fs::copy_file(std::string(MV_STAGED_DATA_DIR) + "/" + f, path(f));
    FontCatalog::SetFontFolder(dir_.path().toStdString());
    select_own_font_catalogues();
    set_mm_per_px_fn(&case_view);
    struct Glyph {
        const char* font;
        unsigned code;
        double scale, angle;
    };
    struct Case {
        const char* name;
        std::vector<Glyph> glyphs;
        double view;  // 0: no view, curves at their finest
    };
    const std::vector<Case> cases = {
        {"curved letters", {{"MVSANS", 'S', 10, 0}, {"MVSANS", 'g', 5, 0.3}, {"MVSANS", 'o', 20, 0}}, 0.0},
        {"the same letters in a window", {{"MVSANS", 'S', 10, 0}, {"MVSANS", 'g', 5, 0.3}}, 0.4},
        {"Chinese and English", {{"MVMING", 0xA440, 8, 0}, {"MVMING", 0xA4A4, 8, 1.2}, {"MVSANS", 'A', 8, 0}}, 0.0},
        {"no glyph for the code, a missing font", {{"MVSANS", 0x7F, 5, 0}, {"NOSUCH", 'B', 5, 0}}, 0.0},
        {"digits and a dot", {{"MVSANS", '8', 3, 0}, {"MVSANS", '.', 3, 0}, {"MVSANS", 'Q', 3, 2.0}}, 0.05},
    };
    std::vector<std::string> files;
    for (const Case& c : cases) {
        reset_drawing();
        uint32_t group = 1;
        double x = 0;
        for (const Glyph& g : c.glyphs) {
            INSERT* i = add_insert(add_glyph_block(g.font, g.code), group++, x, 0);
            i->xscale = i->yscale = static_cast<float>(g.scale);
            i->angle = static_cast<float>(g.angle);
            x += 30;
        }
        std::string bytes;
        ASSERT_EQ(build_wrd_bytes(bytes), 0);
        files.push_back(bytes);
    }
    // The drawing as the font files give it now, and as the cache gives it.
    int pass = 0;
    auto read = [&](size_t k, bool cached) {
        reset_drawing();
        select_own_font_catalogues();
        // Later passes find the glyphs kept, under another current width
        // and fill.
        width_table.Select(2 + pass);
        cur_fill = static_cast<int16_t>(pass ? 2 + pass : -1);
        g_case_view = cases[k].view;
        set_glyph_cache_enabled(cached);
        const int r = read_wrd_bytes(files[k], nullptr);
        set_glyph_cache_enabled(true);
        EXPECT_EQ(r, WRD_LOAD_DONE);
        return drawing_print();
    };
    glyph_cache_clear();
    for (pass = 0; pass < 3; ++pass) {
        for (size_t k = 0; k < cases.size(); ++k) {
            SCOPED_TRACE(std::string(cases[k].name) + " pass " + std::to_string(pass));
            const std::string want = read(k, false);
            EXPECT_EQ(read(k, true), want);
            EXPECT_EQ(read(k, true), want);
        }
        EXPECT_GT(glyph_cache_size(), 0u);
    }

    // The font file changes: 'S' points at the glyph of 'o'.
    const std::string sans = path("MVSANS.ENP");
    const uint32_t o_at = sbcs_entry(sans, 'o');
    const std::string before = read(0, true);
    enum How { kRenamedOver, kInPlaceLater, kLonger };
    for (How how : {kRenamedOver, kInPlaceLater, kLonger}) {
        SCOPED_TRACE(how);
        const std::string fresh = path("fresh.ENP");
        fs::copy_file(sans, fresh, fs::copy_options::overwrite_existing);
        const uint32_t s_at = sbcs_entry(fresh, 'S');
        if (how == kRenamedOver) {
            sbcs_entry(fresh, 'S', &o_at);
            fs::rename(fresh, sans);
        } else {
            fs::remove(fresh);
            sbcs_entry(sans, 'S', &o_at);
            if (how == kLonger) {
                std::ofstream(sans, std::ios::app | std::ios::binary) << "more";
            } else {
                // Later than any time the kept glyphs could have been read.
                const auto t = fs::last_write_time(sans);
                fs::last_write_time(sans, t + std::chrono::seconds(5));
            }
        }
        const std::string cached = read(0, true);
        EXPECT_NE(cached, before) << "the change shows";
        EXPECT_EQ(cached, read(0, false));
        sbcs_entry(sans, 'S', &s_at);  // back as it was
        fs::last_write_time(sans, fs::last_write_time(sans) + std::chrono::seconds(10));
        EXPECT_EQ(read(0, true), before);
    }

    // A damaged font file: 'S' points past the file's end, into the middle
    // of its own glyph, into the index; then the file ends inside the index
    // entry of 'S' (and before those of 'g' and 'o').  The kept way reads
    // what the font file gives, and shows the messages it gives.
    auto read_shown = [&](bool cached) {
        msg_capture().clear();
        std::string d = read(0, cached);
        for (const MsgBoxRequest& b : msg_capture().boxes) d += " box:" + b.text;
        return d;
    };
    const uint32_t s_at = sbcs_entry(sans, 'S');
    const uint32_t past = static_cast<uint32_t>(fs::file_size(sans)) + 100, inside = s_at + 3,
                   index = FONT_INDEX_OFFSET + 8;
    int bump = 20;
    for (const uint32_t* at : {&past, &inside, &index, static_cast<const uint32_t*>(nullptr)}) {
        SCOPED_TRACE(at ? *at : 0u);
        if (at)
            sbcs_entry(sans, 'S', at);
        else
            fs::resize_file(sans, sbcs_index_slot('S') + 2);
        fs::last_write_time(sans, fs::last_write_time(sans) + std::chrono::seconds(bump++));
        const std::string want = read_shown(false);
        EXPECT_EQ(read_shown(true), want);
        EXPECT_EQ(read_shown(true), want);
    }
}

namespace {

// A text-heavy drawing as the own fonts give it: characters at several
// sizes and angles, slanted and mirrored, in groups numbered out of order,
// among polylines of every segment kind, circles and lines.
void build_text_drawing() {
    const uint16_t codes[] = {'S', 'g', 'o', '8', 0xA440, 0xA4A4, 'Q', 'A'};
    struct Placing {
        double scale, angle, slant;
        bool mirror;
    } placings[] = {{4, 0, 0, false}, {8, M_PI / 2, 0, false}, {3, 0.37, 0.2, false}, {5, 2.0, 0, true}};
    uint32_t group = 40;
    double x = 0;
    for (const Placing& p : placings) {
        EHEAD laid;
        ehead_init(&laid);
        layout_text_horizontal(&laid, p.scale, p.scale, p.slant, p.angle, 0.0, 0.1, 1, codes, 8);
        for (ENODE* e = laid.first; e; e = e->next) {
            INSERT* c = as_insert(e);
            c->x += x;
            if (p.mirror) c->xscale = -c->xscale;
            c->group = group;
            c->layer = 0;
        }
        ehead_splice(&draw_list, &laid);
        group = group * 7 % 101;
        x += 60;
        PNODE* pl = new_pline_xy(&draw_list, x, 0, x, 0);
        CREAT_SET_PLINE_XY(pl, x + 3, 0);
        CREAT_SET_PARC_XY(pl, ET_ARC_CCW, x + 4, 1, x + 3, 1);
        CREAT_SET_PBEZ3_XY(pl, x + 2, 4, x + 5, 3);
        CREAT_SET_PBEZ4_XY(pl, x, 3, x + 1, 5, x - 1, 4);
        new_circle_xy(&draw_list, x, 10, 2.5);
        new_line_xy(&draw_list, x, -5, x + 7, -3);
    }
    measure_ehead(&draw_list);
}

// Every entity read after the first `old` of the drawing: its box as
// measuring it alone gives it (to the bit), one stamp for all with ids
// handed out in the list's order from `first_id`, no character of a glyph
// without shapes, and the next group number past the largest read.
void expect_read_entities_measured_stamped_numbered(int old, int first_id) {
    ENODE* e = draw_list.first;
    for (int k = 0; k < old && e; ++k) e = e->next;
    int id = first_id;
    int serial = e ? e->serial : 0;
    uint32_t largest = 0;
    for (int k = 0; e; e = e->next, ++k) {
        SCOPED_TRACE("entity " + std::to_string(k) + " of type " + std::to_string(e->type));
        EXPECT_EQ(e->id, id);
        EXPECT_EQ(e->serial, serial);
        id += ENTITY_ID_STEP;
        float* box = e->type == ET_INSERT ? as_insert(e)->box : e->type == ET_PLINE ? as_pline(e)->box : nullptr;
        if (box) {
            float read[4];
            std::memcpy(read, box, sizeof read);
            measure_entity(e);
            EXPECT_EQ(std::memcmp(read, box, sizeof read), 0)
                << read[0] << " " << read[1] << " " << read[2] << " " << read[3] << " against " << box[0] << " "
                << box[1] << " " << box[2] << " " << box[3];
        }
        if (e->type == ET_INSERT && layer_table.IsSys(e->layer) == 0) {
            const BLOCK* b = resolve_block(as_insert(e)->block);
            ASSERT_NE(b, nullptr);
            EXPECT_GT(b->members.no, 0);
            largest = std::max(largest, as_insert(e)->group);
        }
    }
    EXPECT_EQ(next_entity_id, id);
    if (largest > 0) { EXPECT_EQ(group_serial, largest + 1); }
}

double g_read_view = 0.0;
double read_view() { return g_read_view; }

}  // namespace

// Reading measures, stamps and numbers what it adds, whether into an empty
// drawing or merged behind the operator's shapes (its characters then
// sharing the drawing's glyphs), with and without a view scale, and
// whether or not the file holds characters of glyphs without shapes.
TEST_F(WrdFile, ReadEntitiesAreMeasuredStampedAndNumberedInTheListsOrder) {
    build_scramble_table(0, font_scramble_table);
    struct Restore {
        ~Restore() {
            set_mm_per_px_fn(nullptr);
            ch_font_catalog.RemoveAll();
            en_font_catalog.RemoveAll();
        }
    } restore;
    FontCatalog::SetFontFolder(MV_STAGED_DATA_DIR);
    select_own_font_catalogues();
    set_mm_per_px_fn(&read_view);
    std::string text_bytes, mixed_bytes, shapeless_bytes;
    reset_drawing();
    build_text_drawing();
    ASSERT_EQ(build_wrd_bytes(text_bytes), 0);
    ASSERT_TRUE(read_file_bytes(fixture_path("wrd/mixed.wrd"), mixed_bytes));
    ASSERT_TRUE(read_file_bytes(fixture_path("wrd/empty_group_twice.wrd"), shapeless_bytes));
    struct Case {
        const char* name;
        const std::string* bytes;
        bool merge;
        double view;
    } cases[] = {
        {"characters, no view", &text_bytes, false, 0.0},
        {"characters in a window", &text_bytes, false, 0.4},
        {"characters merged", &text_bytes, true, 0.4},
        {"every kind", &mixed_bytes, false, 0.0},
        {"every kind merged", &mixed_bytes, true, 0.05},
        {"a group without shapes", &shapeless_bytes, false, 0.0},
        {"a group without shapes merged", &shapeless_bytes, true, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_drawing();
        select_own_font_catalogues();
        g_read_view = c.view;
        if (c.merge) {
            // The operator's shapes: a line and a character the file also
            // holds, in group 3.
            new_line_xy(&draw_list, -10, -10, -5, -5);
            EHEAD laid;
            ehead_init(&laid);
            const uint16_t s = 'S';
            layout_text_horizontal(&laid, 4, 4, 0, 0, 0, 0.1, 1, &s, 1);
            as_insert(laid.first)->group = 3;
            as_insert(laid.first)->layer = 0;
            ehead_splice(&draw_list, &laid);
            measure_ehead(&draw_list);
            stamp_ehead(&draw_list);
        }
        const int old = draw_list.no;
        const int first_id = next_entity_id;
        ASSERT_EQ(read_wrd_bytes(*c.bytes, nullptr), WRD_LOAD_DONE);
        ASSERT_GT(draw_list.no, old);
        expect_read_entities_measured_stamped_numbered(old, first_id);
    }
}

// A saved drawing of six shapes (a line, an arc, a circle, a group of three
// shapes, a rectangle and a line) with the kind of one record damaged, at
// each record in turn: the open says the file is damaged and how many
// shapes it read, and keeps them: every shape before a damaged shape of the
// drawing, every shape but the group (or what of it came before the damage)
// for a damaged member of the group.  Never an empty drawing that opens as
// if whole.
TEST_F(WrdFile, ADamagedRecordIsSaidAndWhatCouldBeReadIsKept) {
    const int zero = layer_table.Find("0");
    ASSERT_GE(zero, 0);
    build_six_shape_sign(zero);
    const std::vector<int> whole = types_of(draw_list);
    ASSERT_EQ(whole.size(), 6u);
    const std::string saved = path("SIGN.WRD");
    ASSERT_EQ(save_wrd_file(saved.c_str()), 0);
    std::string bytes;
    ASSERT_TRUE(read_file_bytes(saved, bytes));

    // Where each record begins: its kind, then its layer and colour.
    auto record_at = [&](int kind, int colour) {
        size_t found = std::string::npos;
        int matches = 0;
        for (size_t p = WRD_HEADER_SIZE; p + 4 <= bytes.size(); ++p) {
            const auto b = [&](size_t k) { return static_cast<uint8_t>(bytes[p + k]); };
            if (b(0) == kind && b(1) == 0 && b(2) == zero && b(3) == colour) {
                found = p;
                ++matches;
            }
        }
        EXPECT_EQ(matches, 1) << "colour " << colour;
        return found;
    };

    // The kinds of the file's records: 1 line, 3 counter-clockwise arc, 4
    // circle, 7 polyline, 8 instance.
    struct Case {
        int kind, colour;         // the record damaged: its kind and colour
        std::vector<int> kept;    // the drawing's shapes after the open
        int group_members;        // members of the group kept, -1 no group
    } cases[] = {
        {1, 211, {}, -1},
        {3, 212, {ET_LINE}, -1},
        {4, 213, {ET_LINE, ET_ARC_CCW}, -1},
        {8, 214, {ET_LINE, ET_ARC_CCW, ET_CIRCLE}, -1},
        {7, 215, {ET_LINE, ET_ARC_CCW, ET_CIRCLE, ET_INSERT}, 3},
        {1, 216, {ET_LINE, ET_ARC_CCW, ET_CIRCLE, ET_INSERT, ET_PLINE}, 3},
        {1, 221, {ET_LINE, ET_ARC_CCW, ET_CIRCLE, ET_PLINE, ET_LINE}, -1},
        {4, 222, {ET_LINE, ET_ARC_CCW, ET_CIRCLE, ET_INSERT, ET_PLINE, ET_LINE}, 1},
        {1, 223, {ET_LINE, ET_ARC_CCW, ET_CIRCLE, ET_INSERT, ET_PLINE, ET_LINE}, 2},
    };
    const std::string damaged = path("DAMAGED.WRD");
    for (const Case& c : cases) {
        const size_t at = record_at(c.kind, c.colour);
        ASSERT_NE(at, std::string::npos);
        for (const uint16_t bad : {uint16_t{0}, uint16_t{11}, uint16_t{0x7F}, uint16_t{0x2A00}}) {
            SCOPED_TRACE("colour " + std::to_string(c.colour) + " kind " + std::to_string(bad));
            const int r = open_with_u16(bytes, at, bad, damaged);
            ASSERT_EQ(r, WRD_LOAD_DAMAGED);
            EXPECT_EQ(types_of(draw_list), c.kept);
            ASSERT_NO_FATAL_FAILURE(expect_group_kept(c.group_members));
            expect_damaged_said(damaged, r, c.kept.size());
        }
    }
    // The file as saved opens whole.
    reset_drawing();
    ASSERT_EQ(load_wrd_file(saved.c_str(), nullptr), WRD_LOAD_DONE);
    EXPECT_EQ(types_of(draw_list), whole);
}

// The same drawing with a count, a definition's kind or a mark of the
// layout damaged: each leaves the reading out of step with the records, so
// the open says the file is damaged and keeps only what was read whole
// before the damage (and the drawing's shapes behind damage among the
// definitions).  Never a drawing that lost shapes, or holds a polyline
// that lost a side, opening as if whole.
TEST_F(WrdFile, ADamagedCountKindOrMarkIsSaidAndNeverReadAsWhole) {
    const int zero = layer_table.Find("0");
    ASSERT_GE(zero, 0);
    build_six_shape_sign(zero);
    const std::string saved = path("SIGN.WRD");
    ASSERT_EQ(save_wrd_file(saved.c_str()), 0);
    std::string bytes;
    ASSERT_TRUE(read_file_bytes(saved, bytes));
    auto find = [&](std::initializer_list<int> seq) {
        const std::string want(seq.begin(), seq.end());
        const size_t at = bytes.find(want, WRD_HEADER_SIZE);
        EXPECT_NE(at, std::string::npos);
        EXPECT_EQ(bytes.find(want, at + 1), std::string::npos) << "found twice";
        return at;
    };
    // The definitions: the section's tag and count, then the group's record
    // (kind 32, 44 bytes) and its member list (tag 0x40, count); the group
    // ends its list, its record and the section; the drawing's list.
    const size_t blocks = find({0x20, 0x01, 1, 0, 0, 0, 32, 0});
    const size_t group_kind = blocks + 6;
    const size_t members = group_kind + 44 + 2;
    ASSERT_EQ(bytes.substr(members - 2, 6), std::string("\x40\0\3\0\0\0", 6));
    const size_t group_end = find({0x40, 0x40, 0x20, 0x40, 0x00, 0x40, 0x30, 0x01}) + 2;
    const size_t drawing = find({0x30, 0x01, 0x40, 0x00, 6, 0, 0, 0}) + 2;
    size_t rect = std::string::npos;
    for (size_t p = drawing; p + 4 <= bytes.size(); ++p)
        if (bytes[p] == 7 && bytes[p + 1] == 0 && static_cast<uint8_t>(bytes[p + 2]) == zero &&
            static_cast<uint8_t>(bytes[p + 3]) == 215)
            rect = p;
    ASSERT_NE(rect, std::string::npos);
    const size_t sides = rect + 2 + 7;  // the polyline's segment count
    ASSERT_EQ(bytes[sides], 4);
    // The tables ahead: settings (tag, length, count), layers and line types
    // (tag, length, count), each where the one before ends.
    auto u16_at = [&](size_t p) { return static_cast<uint8_t>(bytes[p]) | static_cast<uint8_t>(bytes[p + 1]) << 8; };
    const size_t settings = WRD_HEADER_SIZE;
    ASSERT_EQ(u16_at(settings), WRD_SEC_SETTINGS);
    const size_t layers = settings + 4 + u16_at(settings + 2);
    ASSERT_EQ(u16_at(layers), WRD_SEC_LAYERS);
    const size_t ltypes = layers + 4 + u16_at(layers + 2);
    ASSERT_EQ(u16_at(ltypes), WRD_SEC_LTYPES);
    ASSERT_EQ(ltypes + 4 + u16_at(ltypes + 2), blocks);

    const std::vector<int> all = {ET_LINE, ET_ARC_CCW, ET_CIRCLE, ET_INSERT, ET_PLINE, ET_LINE};
    const std::vector<int> no_group = {ET_LINE, ET_ARC_CCW, ET_CIRCLE, ET_PLINE, ET_LINE};
    struct Case {
        const char* what;
        size_t at;
        uint16_t value;
        std::vector<int> kept;  // the drawing's shapes after the open
        int group_members;      // members of the group kept, -1 no group,
                                // 0 the instance places the default BLOCK
    } cases[] = {
        // No definition read: the instance's number names none of the file's
        // and places the default BLOCK.
        {"the group's kind 0", group_kind, 0, all, 0},
        {"the group's kind 33", group_kind, 33, all, 0},
        {"the group's kind 0x2000", group_kind, 0x2000, all, 0},
        {"no definitions counted", blocks + 2, 0, all, 0},
        {"two definitions counted", blocks + 2, 2, all, 3},
        {"two members counted", members, 2, all, 2},
        {"four members counted", members, 4, all, 3},
        {"the member list's tag", members - 2, 0x41, no_group, -1},
        {"the group's end mark", group_end, 0x4021, all, 3},
        {"the section's end mark", group_end + 2, 0x4001, all, 3},
        {"five shapes counted", drawing + 2, 5, {ET_LINE, ET_ARC_CCW, ET_CIRCLE, ET_INSERT, ET_PLINE}, 3},
        {"seven shapes counted", drawing + 2, 7, all, 3},
        {"three sides counted", sides, 3, {ET_LINE, ET_ARC_CCW, ET_CIRCLE, ET_INSERT}, 3},
        {"five sides counted", sides, 5, {ET_LINE, ET_ARC_CCW, ET_CIRCLE, ET_INSERT}, 3},
        {"the drawing's list tag", drawing, 0x41, {}, -1},
        {"the drawing's section tag", drawing - 2, 0x131, {}, -1},
        {"the definitions' section tag", blocks, 0x121, all, 0},
        // A table that does not read whole to its end mark where its
        // length says is not taken, and what follows is looked for.
        {"four settings counted", settings + 4, 4, all, 0},
        {"the settings' length", settings + 2, 38, all, 0},
        {"the layer table's tag", layers, 0x111, all, 0},
        {"a layer fewer counted", layers + 4, static_cast<uint16_t>(u16_at(layers + 4) - 1), all, 0},
        {"a line type more counted", ltypes + 4, static_cast<uint16_t>(u16_at(ltypes + 4) + 1), all, 0},
    };
    const std::string damaged = path("DAMAGED.WRD");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int r = open_with_u16(bytes, c.at, c.value, damaged);
        ASSERT_EQ(r, WRD_LOAD_DAMAGED);
        EXPECT_EQ(types_of(draw_list), c.kept);
        ASSERT_NO_FATAL_FAILURE(expect_group_kept(c.group_members));
        for (ENODE* e = draw_list.first; e; e = e->next)
            if (e->type == ET_PLINE) EXPECT_EQ(as_pline(e)->segs.no, 4) << "a polyline that lost a side";
        expect_damaged_said(damaged, r, c.kept.size());
    }
}

// A damaged drawing whose shapes are looked for behind its damage: a place
// that fails frees the instances it read, and their definitions must stay
// for the places tried after it (the last instance's release freed a
// definition the reader still named, and the next place used it).  Every
// instance then names a definition of the list, and each definition's use
// count is its instances.
namespace {

void expect_definitions_counted() {
    std::map<const BLOCK*, int> uses;
    std::function<void(const EHEAD&)> count = [&](const EHEAD& h) {
        for (ENODE* e = h.first; e; e = e->next) {
            if (e->type == ET_DIMENSION) count(as_dim(e)->parts);
            if (e->type != ET_INSERT) continue;
            BLOCK* b = resolve_block(as_insert(e)->block);
            ASSERT_NE(b, nullptr);
            ASSERT_GE(block_index(b), 0) << "an instance names a definition no longer in the list";
            ++uses[b];
        }
    };
    ASSERT_NO_FATAL_FAILURE(count(draw_list));
    for (ENODE* n = block_list.first; n; n = n->next) ASSERT_NO_FATAL_FAILURE(count(as_block(n)->members));
    for (ENODE* n = block_list.first->next; n; n = n->next) {
        const BLOCK* b = as_block(n);
        EXPECT_EQ(static_cast<int>(b->refs), uses[b]) << "definition " << block_index(as_block(n));
    }
}

}  // namespace

TEST_F(WrdFile, ShapesLookedForBehindDamageNameOnlyDefinitionsStillInTheList) {
    // As the fuzzer found it: a glyph and a group, damage among them, and
    // places behind it that all fail.  The definitions read stay.
    reset_drawing();
    ASSERT_EQ(load_wrd_file(fixture_path("fuzz/damaged-drawing-read-after-its-damage.wrd").c_str(), nullptr),
              WRD_LOAD_DAMAGED);
    EXPECT_EQ(draw_list.no, 0);
    EXPECT_EQ(block_list.no, 3) << "a definition read was freed";
    ASSERT_NO_FATAL_FAILURE(expect_definitions_counted());

    // The six-shape sign with its group's end mark damaged, and its shapes'
    // section once more ahead of it, counting a shape too many: that place
    // reads the group's instance and fails, the next reads whole and places
    // the group.
    reset_drawing();
    const int zero = layer_table.Find("0");
    ASSERT_GE(zero, 0);
    build_six_shape_sign(zero);
    const std::string saved = path("SIGN.WRD");
    ASSERT_EQ(save_wrd_file(saved.c_str()), 0);
    std::string bytes;
    ASSERT_TRUE(read_file_bytes(saved, bytes));
    const size_t group_end = bytes.find(std::string("\x40\x40\x20\x40\x00\x40\x30\x01", 8), WRD_HEADER_SIZE) + 2;
    const size_t section = bytes.find(std::string("\x30\x01\x40\x00\x06\x00\x00\x00", 8), WRD_HEADER_SIZE);
    ASSERT_NE(section, std::string::npos);
    ASSERT_EQ(section, group_end + 4);
    ASSERT_EQ(bytes.substr(bytes.size() - 2), std::string("\xFF\xFF"));
    std::string one_too_many = bytes.substr(section, bytes.size() - 2 - section);
    one_too_many[4] = 7;
    bytes[group_end] = 0x21;  // 0x4021
    bytes.insert(section, one_too_many);
    const std::string damaged = path("DAMAGED.WRD");
    ASSERT_TRUE(atomic_write_file(damaged, bytes));
    reset_drawing();
    ASSERT_EQ(load_wrd_file(damaged.c_str(), nullptr), WRD_LOAD_DAMAGED);
    EXPECT_EQ(types_of(draw_list), (std::vector<int>{ET_LINE, ET_ARC_CCW, ET_CIRCLE, ET_INSERT, ET_PLINE, ET_LINE}));
    ASSERT_NO_FATAL_FAILURE(expect_group_kept(3));
    ASSERT_NO_FATAL_FAILURE(expect_definitions_counted());
    // What was read writes and reads back whole.
    std::string again;
    ASSERT_EQ(build_wrd_bytes(again), 0);
    reset_drawing();
    ASSERT_EQ(read_wrd_bytes(again, nullptr), WRD_LOAD_DONE);
    EXPECT_EQ(types_of(draw_list), (std::vector<int>{ET_LINE, ET_ARC_CCW, ET_CIRCLE, ET_INSERT, ET_PLINE, ET_LINE}));
    ASSERT_NO_FATAL_FAILURE(expect_group_kept(3));
}

// A drawing the program saved (texts in its two own fonts, a group holding
// a nested group, seven layers) and the same file with one byte changed so
// that the reference of a Chinese character, or of the nested group, names
// a definition past the file's.  The damaged ones open with everything the
// file holds but the lost character or group, which places the default
// definition (drawing nothing), and say how many references were lost as
// other damage is said; never as a sound drawing.
namespace {

// The shapes each of the drawing's entities draws, counting through the
// definitions an instance places (the default one draws nothing).
int shapes_drawn(const ENODE* e, int depth = 0) {
    if (e->type != ET_INSERT) return 1;
    const BLOCK* b = resolve_block(as_insert(e)->block);
    if (!b || b == default_block() || depth > 32) return 0;
    int n = 0;
    for (const ENODE* m = b->members.first; m; m = m->next) n += shapes_drawn(m, depth + 1);
    return n;
}

std::vector<int> drawn_by_entity() {
    std::vector<int> v;
    for (ENODE* e = draw_list.first; e; e = e->next) v.push_back(shapes_drawn(e));
    return v;
}

}  // namespace

TEST_F(WrdFile, AReferenceToADefinitionTheFileDoesNotHoldIsSaidAsDamage) {
    use_own_fonts(MV_STAGED_DATA_DIR);
    reset_drawing();
    const std::string sound = fixture_path("damaged/sign-with-text-groups-and-layers.WRD");
    ASSERT_EQ(load_wrd_file(sound.c_str(), nullptr), WRD_LOAD_DONE);
    const std::vector<int> types = types_of(draw_list);
    const std::vector<int> drawn = drawn_by_entity();
    size_t chinese = drawn.size(), i = 0;
    for (ENODE* e = draw_list.first; e; e = e->next, ++i)
        if (e->type == ET_INSERT && as_insert(e)->code == 0xC04A) chinese = i;
    ASSERT_LT(chinese, drawn.size());
    ASSERT_GT(drawn[chinese], 1) << "the character's outline, not a stand-in point";

    struct Case {
        const char* file;
        int lost_shapes;  // what the lost reference drew in the sound drawing
    } cases[] = {
        {"damaged/character-reference-past-the-definitions.WRD", drawn[chinese]},
        {"damaged/group-reference-past-the-definitions.WRD", 5},  // 2 circles, a rectangle, a line, an arc
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string damaged = path("DAMAGED.WRD");
        fs::copy_file(fixture_path(c.file), damaged, fs::copy_options::overwrite_existing);
        fs::permissions(damaged, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        reset_drawing();
        msg_capture().clear();
        const int r = load_wrd_file(damaged.c_str(), nullptr);
        EXPECT_EQ(r, WRD_LOAD_DAMAGED) << "opened as a sound drawing";
        if (r != WRD_LOAD_DAMAGED) continue;
        EXPECT_EQ(wrd_last_damage().lost_refs, 1);
        // Everything else the file holds is read: one entity draws the lost
        // shapes fewer, every other as in the sound drawing.
        EXPECT_EQ(types_of(draw_list), types);
        const std::vector<int> got = drawn_by_entity();
        ASSERT_EQ(got.size(), drawn.size());
        int differing = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] == drawn[i]) continue;
            ++differing;
            EXPECT_EQ(drawn[i] - got[i], c.lost_shapes) << "entity " << i;
        }
        EXPECT_EQ(differing, 1);
        // Said once, as damage, with the count of references lost.
        EXPECT_TRUE(box_texts().empty()) << "the reader shows nothing itself";
        report_wrd_load_error(damaged.c_str(), r);
        const std::string want = utf8_to_big5("檔案 \"") + path_text(damaged) +
                                 utf8_to_big5("\" 已損壞:讀出了 " + std::to_string(types.size()) +
                                              " 個圖形,1 個字元或群組所用的定義不在檔案內,它們的圖形沒有讀出");
        EXPECT_EQ(box_texts(), std::vector<std::string>{want});
    }
}

// Shapes with a coordinate, radius or scale the drawing cannot hold (no
// number, infinite, past its range), as a command fed a division by zero
// once made them, beside sound ones: the save writes every sound shape,
// leaves those out and says how many; the file opens whole (nothing
// dropped, no message), and the drawing in memory keeps them all.
TEST_F(WrdFile, ASaveLeavesOutShapesAtNoPlaceAndSaysHowMany) {
    const int zero = layer_table.Find("0");
    ASSERT_GE(zero, 0);
    const double nan = std::nan(""), inf = HUGE_VAL;
    auto on_zero = [&](ENODE* e) {
        e->layer = static_cast<uint8_t>(zero);
        measure_entity(e);
    };
    on_zero(new_line_xy(&draw_list, 0, 0, 10, 0));
    on_zero(new_line_xy(&draw_list, nan, nan, 10, 5));
    on_zero(new_circle_xy(&draw_list, 5, 5, inf));
    on_zero(new_arc_xy(&draw_list, ET_ARC_CCW, 1e30, 0, 0, 1e30, 0, 0));
    PNODE* rect = new_rect_xy(&draw_list, 0, 0, 10, 4);
    on_zero(rect);
    PNODE* bent = new_rect_xy(&draw_list, 0, 0, 10, 4);
    as_seg(bent->segs.first)->ep.x = nan;
    on_zero(bent);
    on_zero(new_point_xy(&draw_list, 3, 3));
    BLOCK* g = add_glyph_block("NOSUCH", 'A');
    INSERT* fine = add_insert(g, 1, 20, 0);
    INSERT* lost = add_insert(g, 1, 30, 0);
    lost->xscale = static_cast<float>(inf);
    const int shapes = draw_list.no;
    ASSERT_EQ(shapes, 9);

    for (const bool v120 : {false, true}) {
        SCOPED_TRACE(v120 ? "version 120" : "current version");
        const std::string file = path(v120 ? "OLD.WRD" : "SIGN.WRD");
        msg_capture().clear();
        ASSERT_EQ(v120 ? save_wrd120_file(file.c_str()) : save_wrd_file(file.c_str()), 0);
        EXPECT_EQ(wrd_left_out(), 5);
        const std::string said = utf8_to_big5("檔案 \"") + path_text(file) +
                                 utf8_to_big5("\" 已存檔,但有 5 個圖形的座標不是有效的數字或超出圖面範圍,沒有存入檔案");
        EXPECT_EQ(box_texts(), std::vector<std::string>{said});
        EXPECT_EQ(draw_list.no, shapes) << "the drawing keeps them";

        // What was written opens whole: every sound shape, nothing dropped.
        DetachedDrawing d;
        msg_capture().clear();
        std::string bytes;
        ASSERT_TRUE(read_file_bytes(file, bytes));
        ASSERT_EQ(d.read(bytes), WRD_LOAD_DONE);
        d.swap_with_document();
        EXPECT_EQ(types_of(draw_list), (std::vector<int>{ET_LINE, ET_PLINE, ET_POINT, ET_INSERT}));
        d.swap_with_document();
        EXPECT_TRUE(box_texts().empty());
    }
    (void)fine;
    (void)rect;
}

// The symbol border command, scripted through the real event road with its
// insertion dialog driven through the modal seam.

#include "text/symcmd.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "tests/text/staged_fonts_view.h"
#include "text/fontgen.h"
#include "text/symboldlg.h"
#include "text/textcfg.h"
#include "text/ttflist.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/render.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// What the test does in the insertion dialog.
struct DlgChoice {
    int arrange = 0;
    const char* code = "1";
    bool size = true;
    const char* height = "10";
    bool angles = true;
    const char* slant = "0";
    const char* rotation = "0";
    int font_row = -1;  // -1: as offered
    bool cancel = false;
};

std::vector<INSERT*> inserts() {
    std::vector<INSERT*> v;
    for (ENODE* e = CmdDriver::drawing().first; e; e = e->next)
        if (e->type == ET_INSERT) v.push_back(static_cast<INSERT*>(e));
    return v;
}

DPT box_centre(INSERT* i) {
    measure_entity(i);
    return DPT{(i->box[0] + i->box[2]) / 2.0, (i->box[1] + i->box[3]) / 2.0};
}

// The staged view with a symbol file TSYM.SYP of the test: symbol 1 is a
// square off its base point, (0.5, 0.2)-(0.9, 0.6) of the cell; symbols 2-4
// and 8 are squares; 5-7 are empty.
class SymbolBorder : public StagedFontsView {
protected:
    void SetUp() override {
        StagedFontsView::SetUp();
        install_symbol_command();
        const std::string fonts = dir_.path().toStdString() + "/fonts";
        const std::string path = fonts + "/TSYM.SYP";
        ASSERT_EQ(make_symbol_font_from_ttf(path.c_str(), "TSym", kDejaVu, -1, 0, {}, 0, 3, {1, 1, 2026}, nullptr), 0);
        for (unsigned n : {1u, 2u, 3u, 4u, 8u}) {
            EHEAD g;
            ehead_init(&g);
            if (n == 1)
                new_rect_xy(&g, 0.5, 0.2, 0.9, 0.6);
            else
                new_rect_xy(&g, 0.1, 0.1, 0.9, 0.9);
            ASSERT_EQ(store_cell_glyph(&g, path.c_str(), FONT_CLASS_SYMBOL, n), 1);
            ehead_free(&g);
        }
        init_font_catalogs(fonts.c_str());
        sym_font_catalog.Select(sym_font_catalog.FindByName("TSYM"));
        ASSERT_EQ(sym_font_catalog.GetFileName(-1), std::string("TSYM"));
        polar_readout = 0;
    }
    void TearDown() override {
        set_ttf_font_dirs({});
        set_ttf_font_source({});
        StagedFontsView::TearDown();
    }
    // The dialog answers with the choice; the dialog's own checks run.
    void answer(const DlgChoice& c) {
        set_modal_hook([c](QDialog& d) {
            if (c.cancel) return static_cast<int>(QDialog::Rejected);
            if (c.font_row >= 0) {
                auto* fonts = dlg_ctl<QComboBox>(&d, 1315);
                fonts->setCurrentIndex(c.font_row);
                emit fonts->activated(c.font_row);
            }
            dlg_ctl<QLineEdit>(&d, 1085)->setText(QString::fromLatin1(c.code));
            dlg_ctl<QComboBox>(&d, 1316)->setCurrentIndex(c.arrange);
            dlg_ctl<QCheckBox>(&d, 1321)->setChecked(c.size);
            dlg_ctl<QCheckBox>(&d, 1322)->setChecked(true);
            dlg_ctl<QLineEdit>(&d, 1089)->setText(QString::fromLatin1(c.height));
            dlg_ctl<QCheckBox>(&d, 1323)->setChecked(c.angles);
            dlg_ctl<QLineEdit>(&d, 1088)->setText(QString::fromLatin1(c.slant));
            dlg_ctl<QLineEdit>(&d, 1090)->setText(QString::fromLatin1(c.rotation));
            dlg_ctl<QPushButton>(&d, 1)->click();
            return d.result();
        });
    }
};

TEST_F(SymbolBorder, FixedSizeAndAnglesPlaceOneSymbolWithOneClick) {
    answer(DlgChoice{0, "1", true, "10", true, "0", "30"});
    const uint32_t group = group_serial;
    ASSERT_EQ(d_.start(ID_TEXT_SYMBOL), 0);
    d_.click(5, 7);
    EXPECT_EQ(cur_cmd, 0);
    const auto v = inserts();
    ASSERT_EQ(v.size(), 1u);
    INSERT* i = v[0];
    EXPECT_DOUBLE_EQ(i->x, input_pt.x);
    EXPECT_DOUBLE_EQ(i->y, input_pt.y);
    EXPECT_NEAR(i->x, 5, 0.5);
    EXPECT_NEAR(i->y, 7, 0.5);
    EXPECT_FLOAT_EQ(i->xscale, 10);
    EXPECT_FLOAT_EQ(i->yscale, 10);
    EXPECT_NEAR(i->angle, 30 * kPi / 180, 1e-6);
    EXPECT_EQ(i->code, 0);
    EXPECT_EQ(i->group & 0xFFFFF, group);
    EXPECT_EQ(group_serial, group + 1);
    ASSERT_NE(i->block, nullptr);
    EXPECT_EQ(i->block->refs, 1u);
    EXPECT_EQ(i->block->code, 0);
    EXPECT_STREQ(i->block->font, "TSYM");
    EXPECT_EQ(i->block->members.no, 1);
    EXPECT_EQ(sym_index, 0);
    EXPECT_EQ(undo_last(d_.dc()), 1);
    EXPECT_TRUE(inserts().empty());
}

// The second corner may lie anywhere: the rectangle is normalised.
TEST_F(SymbolBorder, FourCornersShareOneDefinitionAndOneUndoStep) {
    answer(DlgChoice{1, "2", true, "4", true, "0", "0"});
    d_.start(ID_TEXT_SYMBOL);
    EXPECT_EQ(sym_arrange, ID_TEXT_SYMBOL_CORNER);
    d_.enter("0,0");
    EXPECT_EQ(cmd_step, SYM_STEP_CORNER);
    EXPECT_EQ(polar_readout, 0);
    d_.enter("-40,30");
    EXPECT_EQ(cur_cmd, 0);
    const auto v = inserts();
    ASSERT_EQ(v.size(), 4u);
    const DPT at[4] = {{-40, 0}, {0, 0}, {0, 30}, {-40, 30}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(v[k]->x, at[k].x);
        EXPECT_DOUBLE_EQ(v[k]->y, at[k].y);
        EXPECT_NEAR(std::remainder(v[k]->angle - k * kPi / 2, 2 * kPi), 0, 1e-6);
        EXPECT_EQ(v[k]->block, v[0]->block);
        EXPECT_EQ(v[k]->group, v[0]->group);
    }
    EXPECT_EQ(v[0]->block->refs, 4u);
    EXPECT_EQ(undo_last(d_.dc()), 1);
    EXPECT_TRUE(inserts().empty());
}

// Each copy's box is centred on its edge's middle, though the symbol lies
// off its base point.
TEST_F(SymbolBorder, MiddlesCentreEachSymbolOnItsEdge) {
    answer(DlgChoice{2, "1", true, "10", true, "0", "0"});
    d_.start(ID_TEXT_SYMBOL);
    d_.enter("100,60");
    d_.enter("0,0");
    const auto v = inserts();
    ASSERT_EQ(v.size(), 4u);
    const DPT c0 = box_centre(v[0]), c1 = box_centre(v[1]), c2 = box_centre(v[2]), c3 = box_centre(v[3]);
    EXPECT_NEAR(c0.x, 50, 1e-3);
    EXPECT_NEAR(c1.y, 30, 1e-3);
    EXPECT_NEAR(c2.x, 50, 1e-3);
    EXPECT_NEAR(c3.y, 30, 1e-3);
    // Bottom and top copies on their edges, left and right ones on theirs.
    EXPECT_NEAR(v[0]->y, 0, 1e-9);
    EXPECT_NEAR(v[1]->x, 100, 1e-9);
    EXPECT_NEAR(v[2]->y, 60, 1e-9);
    EXPECT_NEAR(v[3]->x, 0, 1e-9);
}

// Without fixed values every one is asked for: the width typed, the height
// taken from the width by an empty Enter, the slant and rotation typed.
TEST_F(SymbolBorder, TypedValuesAndTheirLimits) {
    answer(DlgChoice{0, "3", false, "1", false});
    d_.start(ID_TEXT_SYMBOL);
    d_.enter("");  // the base point (0, 0)
    EXPECT_EQ(cmd_step, SYM_STEP_WIDTH);
    const size_t beeps = CmdDriver::messages().beeps.size();
    d_.enter("0");
    EXPECT_EQ(cmd_step, SYM_STEP_WIDTH);
    EXPECT_EQ(CmdDriver::messages().beeps.size(), beeps + 1);
    d_.enter("8");
    EXPECT_EQ(cmd_step, SYM_STEP_HEIGHT);
    d_.enter("");
    EXPECT_EQ(cmd_step, SYM_STEP_SLANT);
    const struct {
        const char* typed;
        bool taken;
    } slants[] = {{"90.1", false}, {"-90.1", false}, {"abc", false}, {"90", true}};
    for (const auto& s : slants) {
        SCOPED_TRACE(s.typed);
        const size_t before = CmdDriver::messages().beeps.size();
        d_.enter(s.typed);
        EXPECT_EQ(cmd_step, s.taken ? SYM_STEP_ROTATION : SYM_STEP_SLANT);
        EXPECT_EQ(CmdDriver::messages().beeps.size(), before + (s.taken ? 0 : 1));
    }
    d_.enter("");
    EXPECT_EQ(cur_cmd, 0);
    const auto v = inserts();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_DOUBLE_EQ(v[0]->x, 0);
    EXPECT_FLOAT_EQ(v[0]->xscale, 8);
    EXPECT_FLOAT_EQ(v[0]->yscale, 8);
    EXPECT_NEAR(v[0]->slant, kPi / 2, 1e-6);
    EXPECT_FLOAT_EQ(v[0]->angle, 0);
}

TEST_F(SymbolBorder, SizeAndAnglesFromPoints) {
    answer(DlgChoice{0, "1", false, "1", false});
    d_.start(ID_TEXT_SYMBOL);
    d_.click(10, 10);
    d_.click(10, 10);  // a zero width
    EXPECT_EQ(cmd_step, SYM_STEP_WIDTH);
    ASSERT_FALSE(CmdDriver::messages().boxes.empty());
    d_.click(16, 10);
    d_.click(10, 14);
    d_.click(20, 10);  // a horizontal slant line
    EXPECT_EQ(cmd_step, SYM_STEP_SLANT);
    d_.click(15, 15);  // up and to the right: leans right by 45 degrees
    d_.click(10, 20);  // straight up: a quarter turn
    const auto v = inserts();
    ASSERT_EQ(v.size(), 1u);
    // Clicks land on pixels of half a unit.
    EXPECT_NEAR(v[0]->xscale, 6, 0.5);
    EXPECT_NEAR(v[0]->yscale, 4, 0.5);
    EXPECT_NEAR(v[0]->slant, kPi / 4, 0.1);
    EXPECT_NEAR(v[0]->angle, kPi / 2, 0.1);
}

// ESC at any step leaves the drawing as it was and gives the coordinate
// readout back.
TEST_F(SymbolBorder, EscapeAtEveryStepChangesNothing) {
    const std::vector<std::function<void(CmdDriver&)>> to_step = {
        [](CmdDriver&) {},
        [](CmdDriver& d) { d.click(1, 1); },
        [](CmdDriver& d) { d.click(1, 1), d.enter("5"); },
        [](CmdDriver& d) { d.click(1, 1), d.enter("5"), d.enter("5"); },
        [](CmdDriver& d) { d.click(1, 1), d.enter("5"), d.enter("5"), d.enter("0"); },
        [](CmdDriver& d) { d.click(1, 1), d.enter("5"), d.enter("5"), d.enter("0"), d.enter("0"); },
    };
    for (int readout : {0, 1})
        for (size_t step = 0; step < to_step.size(); ++step) {
            SCOPED_TRACE(step);
            answer(DlgChoice{1, "1", false, "1", false});
            polar_readout = readout;
            d_.start(ID_TEXT_SYMBOL);
            to_step[step](d_);
            const QImage before = d_.canvas().copy();
            EXPECT_EQ(cmd_step, static_cast<int>(step));
            EXPECT_EQ(polar_readout, step == SYM_STEP_CORNER ? 0 : 1);  // offsets, else polar
            d_.move(30, 30);
            d_.move(20, 25);
            EXPECT_NE(d_.canvas(), before);  // the drag image, the rubber line or rectangle
            d_.esc();
            EXPECT_EQ(d_.canvas(), before);
            EXPECT_EQ(cur_cmd, 0);
            EXPECT_EQ(polar_readout, readout);
            EXPECT_TRUE(inserts().empty());
            EXPECT_EQ(drag_list.no, 0);
        }
}

// A view command on top takes the drag image off the screen; once the view
// is repainted the next move shows it again.
TEST_F(SymbolBorder, DragImageComesBackAfterARepaint) {
    answer(DlgChoice{0, "2", true, "20", true});
    d_.start(ID_TEXT_SYMBOL);
    const QImage base = d_.canvas().copy();
    d_.move(10, 10);
    const QImage shown = d_.canvas().copy();
    ASSERT_NE(shown, base);
    // As the view suspends the command before a view command runs.
    cmd_suspended = 0;
    cmd_dispatch(CMD_SUSPEND, d_.dc());
    EXPECT_EQ(cmd_suspended, SUSPEND_DONE);
    EXPECT_EQ(d_.canvas(), base);
    d_.repaint();
    d_.move(10, 10);
    EXPECT_EQ(d_.canvas(), shown);
    d_.esc();
    EXPECT_EQ(d_.canvas(), base);
}

TEST_F(SymbolBorder, CancelledDialogOrNoSymbolFontEndsTheCommand) {
    answer(DlgChoice{0, "1", true, "1", true, "0", "0", -1, true});
    d_.start(ID_TEXT_SYMBOL);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_TRUE(inserts().empty());
    sym_font_catalog.RemoveAll();
    d_.start(ID_TEXT_SYMBOL);
    EXPECT_EQ(cur_cmd, 0);
    ASSERT_EQ(CmdDriver::messages().boxes.size(), 1u);
}

// Picking an item of menu 361 while the command runs changes the
// arrangement and keeps the step.
TEST_F(SymbolBorder, ArrangementChosenWhileRunning) {
    answer(DlgChoice{0, "1", true, "2", true, "0", "0"});
    d_.start(ID_TEXT_SYMBOL);
    last_cmd = ID_TEXT_SYMBOL_BOUND;
    d_.send(ID_TEXT_SYMBOL);
    EXPECT_EQ(sym_arrange, ID_TEXT_SYMBOL_BOUND);
    EXPECT_EQ(cur_cmd, ID_TEXT_SYMBOL);
    d_.click(0, 0);
    EXPECT_EQ(cmd_step, SYM_STEP_CORNER);
    d_.click(20, 20);
    EXPECT_EQ(inserts().size(), 4u);
}

// A TrueType symbol font of the machine: the test offers wine's font
// folder through its own fontconfig configuration.
TEST_F(SymbolBorder, TrueTypeSymbolFont) {
    const std::string wine = "/usr/share/wine/fonts";
    if (!std::filesystem::exists(wine + "/wingding.ttf")) GTEST_SKIP() << "fonts-wine is not installed";
    set_ttf_font_dirs({wine});
    ASSERT_GT(init_ttf_fonts(), 0);
    init_font_catalogs((dir_.path().toStdString() + "/fonts").c_str());
    int row = -1;
    for (int i = 0; i < sym_font_catalog.GetCount(); ++i)
        if (sym_font_catalog.GetTtfKind(i) != 0 &&
            font_name_casecmp(sym_font_catalog.Entry(i)->real_file.empty() ? sym_font_catalog.GetFileName(i)
                                                                           : sym_font_catalog.Entry(i)->real_file.c_str(),
                              "wingding") == 0)
            row = i;
    if (row < 0)
        for (int i = 0; i < sym_font_catalog.GetCount(); ++i)
            if (std::string(sym_font_catalog.GetPathBuf(i)).find("wingding") != std::string::npos) row = i;
    ASSERT_GE(row, 0);
    sym_font_catalog.Select(0);
    // Wine's font holds a few symbols only: typing 74 moves on to the filled
    // circle at 108.
    answer(DlgChoice{0, "74", true, "10", true, "0", "0", row});
    d_.start(ID_TEXT_SYMBOL);
    EXPECT_EQ(sym_font_catalog.GetCurrent(), row);
    EXPECT_EQ(sym_index, 107);
    d_.enter("0,0");
    const auto v = inserts();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_GT(v[0]->block->members.no, 0);
    const DPT c = box_centre(v[0]);
    EXPECT_GT(c.x, 0);
    EXPECT_LT(c.x, 10);
}

}  // namespace

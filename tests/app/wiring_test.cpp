// The started program with its pieces in place: the attribute bar and the
// layer dock on the frame, the settings commands reaching their dialogs, and
// a site menu file replacing the menu bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/attrbar.h"
#include "app/colordlg.h"
#include "app/compose.h"
#include "core/docstate.h"
#include "app/dlgutil.h"
#include "app/layerbar.h"
#include "app/layerdlg.h"
#include "app/mainframe.h"
#include "app/mvapp.h"
#include "app/mvview.h"
#include "app/smalldlgs.h"
#include "app/usermenu.h"
#include "app/viewcmds.h"
#include "app/workenvdlg.h"
#include "commands/line.h"
#include "core/layer.h"
#include "core/messages.h"
#include "output/machtable.h"
#include "output/outcfg.h"
#include "output/userplot.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/qt/qtbase.h"
#include "text/fontchoosedlg.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/idlepick.h"
#include "view/install.h"
#include "view/pointinput.h"
#include "view/viewhost.h"

namespace {

// Each case runs against three temporary folders of its own, for work, program and settings. SetUp
// only points the globals at them; the program starts when the case calls start(), so a case that
// needs a site file writes it first.
class Wired : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work_.isValid());
        ASSERT_TRUE(prog_.isValid());
        ASSERT_TRUE(cfg_.isValid());
        // The path counts only for QSettings objects made after this call, so it has to be set
        // before the program starts. INI user settings are then read and written in the temporary
        // folder.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, cfg_.path());
        set_folders(prog_.path().toStdString(), work_.path().toStdString());
    }
    // Builds the program and lets its window settle. Files the program reads at start-up must be
    // in the working folder before this call.
    void start() {
        app_ = std::make_unique<CMvApp>();
        char arg0[] = "morvane";
        char arg1[] = "-nologo";
        char* argv[] = {arg0, arg1, nullptr};
        ASSERT_TRUE(app_->InitInstance(2, argv));
        frame_ = app_->frame();
        ASSERT_NE(frame_, nullptr);
        // Several passes, since handling one event can post another; showing and layout should be
        // done before a case looks at the window.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    // The modified flag is cleared first, so the program goes down with a drawing that counts as
    // unchanged. A case that has already reset app_ loses nothing, as a second reset of an empty
    // pointer does nothing.
    void TearDown() override {
        drawing_modified = 0;
        app_.reset();
    }
    // Binary mode keeps the bytes as given, so a "\r\n" in the text reaches the file as exactly
    // those two.
    void writeWork(const char* name, const std::string& text) {
        std::ofstream out(work_.path().toStdString() + "/" + name, std::ios::binary);
        out << text;
    }
    // The layer names the dock lists, in order.
    std::vector<std::string> dockNames() const {
        // Column 1 holds the layer name as Qt text. It is turned back to Big5 so that it compares
        // byte for byte with the names in layer_table.
        std::vector<std::string> out;
        CLayerWatchList* l = frame_->layerBar()->list();
        for (int r = 0; r < l->rowCount(); ++r) out.push_back(big5_of(l->topLevelItem(r)->text(1)));
        return out;
    }
    // The expected content of the dock and the layer combo: the table's names in table order,
    // without the system layers.
    static std::vector<std::string> tableNames() {
        std::vector<std::string> out;
        for (int i = 0; i < layer_table.GetCount(); ++i)
            if (layer_table.IsSystem(i) != 1) out.push_back(layer_table.GetName(i));
        return out;
    }

    // Members are destroyed in reverse order, so the program goes before the folders it works in.
    // frame_ belongs to app_ and must not be used after app_.reset().
    QTemporaryDir work_, prog_, cfg_;
    std::unique_ptr<CMvApp> app_;
    CMainFrame* frame_ = nullptr;
};

TEST_F(Wired, TheAttributeBarAndTheLayerDockAreTheRealOnes) {
    start();
    auto* bar = qobject_cast<CAttrBar*>(frame_->attributeBar());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // The loop relies on the attribute ids being consecutive from ATTR_LAYER to ATTR_SYM_FONT. The
    // frame must hand out the bar's own combo, not merely an equal one.
    for (int id = ATTR_LAYER; id <= ATTR_SYM_FONT; ++id) {
        ASSERT_NE(bar->Combo(id), nullptr) << id;
        EXPECT_EQ(frame_->get_attr_control(id), bar->Combo(id)) << id;
    }
    // The colour list holds "by layer" and the 254 colours; the layer list
    // and the dock hold the drawing's layers.
    EXPECT_EQ(bar->Combo(ATTR_COLOR)->count(), 255);
    const std::vector<std::string> names = tableNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(bar->Combo(ATTR_LAYER)->count(), static_cast<int>(names.size()));
    auto* dock = qobject_cast<CLayerWatchBar*>(frame_->layerDock());
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(dock->isVisible());
    EXPECT_EQ(dockNames(), names);

    // A request of the dock makes a layer current; the attribute bar follows.
    const int other = layer_table.Add("WIRED", LAYER_ON, 3, 0);
    ASSERT_GE(other, 0);
    // The table was changed directly, so the refill is asked for here. Only the combo is named;
    // the dock has to follow by itself.
    frame_->refreshLayerCombo();
    EXPECT_EQ(dockNames(), tableNames()) << "the dock follows a refill of the layer list";
    frame_->layerBarNotify(LBA_SELECT, other);
    EXPECT_FALSE(frame_->inLayerNotify());
    EXPECT_EQ(cur_layer, other);
    // The row's data is compared, not its number: it holds the table index, which differs from the
    // row once a system layer has been skipped.
    EXPECT_EQ(bar->Combo(ATTR_LAYER)->currentData().toInt(), other);
}

TEST_F(Wired, ColourCommandSelectsTheRowInTheBar) {
    start();
    // The timer is queued before the command because the modal dialog runs its own event loop
    // inside onCommand. It fires in that loop, finds the dialog active and closes it; queued
    // afterwards it would come too late, as onCommand would still be waiting.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<CColorDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->ChooseColor(7);
        d->accept();
    });
    frame_->onCommand(33703);
    EXPECT_EQ(cur_color, 7);
    QApplication::processEvents();
    // The row is one more than the colour number, since "by layer" takes row 0: colour 7 is in row
    // 8.
    EXPECT_EQ(frame_->get_attr_control(ATTR_COLOR)->currentIndex(), 8);
}

TEST_F(Wired, LayerCommandOpensTheDialogAndTheListsFollowItsOk) {
    start();
    ASSERT_TRUE(frame_->action(ID_SET_LAYER)->isEnabled());
    // A failed ASSERT inside the lambda leaves only the lambda, so this flag tells the case
    // whether the dialog was really reached.
    bool opened = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<CLayerDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        opened = true;
        // The dialog's controls carry their number as object name. The name has to be in the field
        // before onNew() reads it, and button 1 then closes the dialog with OK.
        d->findChild<QLineEdit*>("1088")->setText("NEWL");
        d->onNew();
        d->findChild<QPushButton*>("1")->click();
    });
    frame_->onCommand(ID_SET_LAYER);
    ASSERT_TRUE(opened);
    const std::vector<std::string> names = tableNames();
    ASSERT_EQ(names.back(), "NEWL");
    EXPECT_EQ(dockNames(), names);
    EXPECT_EQ(frame_->get_attr_control(ATTR_LAYER)->count(), static_cast<int>(names.size()));
}

TEST_F(Wired, EnvironmentCommandReachesItsDialog) {
    start();
    ASSERT_TRUE(frame_->action(ID_SET_ENVIRONMENT)->isEnabled());
    QString seen;
    // The hook is called with the dialog and answers at once, so nobody has to close it. The 0 it
    // returns equals QDialog::Rejected.
    set_modal_hook([&](QDialog& d) {
        if (dynamic_cast<CEnvironmentDlg*>(&d)) seen = "env";
        return 0;
    });
    frame_->onCommand(ID_SET_ENVIRONMENT);
    // The hook refers to a local variable of this case, so it must be gone before the case
    // returns.
    set_modal_hook(nullptr);
    EXPECT_EQ(seen, "env");
}

// The font button of the dimension settings opens the font chooser with
// its folder button.
TEST_F(Wired, DimensionSettingsFontButtonOpensTheFontChooser) {
    start();
    bool chooser = false, folder_button = false;
    // The hook is entered twice, one call inside the other. Button 3 of the dimension dialog opens
    // the font chooser, whose own call notes the folder button and leaves by button 2; only then
    // does the outer call go on and cancel the dimension dialog.
    set_modal_hook([&](QDialog& d) {
        if (auto* f = dynamic_cast<CFontChooseDlg*>(&d)) {
            chooser = true;
            folder_button = dlg_ctl<QPushButton>(f, 1206) != nullptr;
            dlg_ctl<QPushButton>(f, 2)->click();
        } else if (dynamic_cast<CDimSetDlg*>(&d)) {
            dlg_ctl<QPushButton>(&d, 3)->click();
            dlg_ctl<QPushButton>(&d, 2)->click();
        }
        return d.result();
    });
    DimSetValues v;
    EXPECT_EQ(run_dim_set_dialog(v, frame_), 0);
    set_modal_hook(nullptr);
    EXPECT_TRUE(chooser);
    EXPECT_TRUE(folder_button);
}

TEST_F(Wired, ASiteMenuFileReplacesTheMenuBar) {
    writeWork("morvane.mnx",
              "[menu]\nMENU NAME \"Site\"\nBEGIN\n"
              "    POPUP \"&Site\"\n    BEGIN\n"
              "        MENUITEM \"&Environment\", ID_SET_ENVIRONMENT\n"
              "        MENUITEM SEPARATOR\n"
              "        MENUITEM \"&Line\", ID_DRAW_LINE\n"
              "    END\nEND\n");
    start();
    EXPECT_EQ(user_menu.IsApplied(), 1);
    const QList<QAction*> top = frame_->menuBar()->actions();
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top[0]->text(), "&Site");
    QMenu* m = top[0]->menu();
    ASSERT_NE(m, nullptr);
    // The separator counts as an action too, so two commands and one separator make three.
    ASSERT_EQ(m->actions().size(), 3);
    // Opening the popup sets the states; its items reach the frame's commands.
    emit m->aboutToShow();
    QAction* env = m->actions()[0];
    EXPECT_TRUE(env->isEnabled());
    int seen = 0;
    set_modal_hook([&](QDialog& d) {
        if (dynamic_cast<CEnvironmentDlg*>(&d)) ++seen;
        return 0;
    });
    // Triggering a disabled action does nothing, so the states set by aboutToShow are needed for
    // this to reach the frame.
    env->trigger();
    set_modal_hook(nullptr);
    EXPECT_EQ(seen, 1);
}

TEST_F(Wired, WithoutAMenuFileTheBuiltInBarStays) {
    start();
    EXPECT_EQ(user_menu.IsApplied(), 0);
    EXPECT_GT(frame_->menuBar()->actions().size(), 5);
}

// What the program and its window wired outlives them (the close of the
// window empties only the window's own hooks); the tests' start empties all
// of it before installing the headless wiring again.
TEST_F(Wired, TheViewReadsTheUserPlotterAndFreesItWhenItGoes) {
    // The running program's folder is the operator's working folder.
    writeWork("TVIX-PLT.DRV", "ZEMRAK-UNIVERSAL-PLOT / 1.0 / Shop cutter /\r\n(12) Pen up : \"PU;\"\r\n");
    start();
    // The title is the third field between the slashes. The blank before it is dropped and the one
    // after it stays.
    EXPECT_EQ(user_plotter.title, "Shop cutter ");
    EXPECT_EQ(user_text(12), "PU;");
    app_.reset();
    EXPECT_EQ(user_text(12), "");
}

TEST_F(Wired, TheViewReadsTheMachineTableAndOffersTheMachineSetUp) {
    writeWork("tvix-tbl.def", "MORVANE-TABLE\r\n\"Big\" 1200 900\r\n\"Small\" 300 200\r\n");
    writeWork("MORVANE.ENV", "[CutSetting]\r\nTabMode=1\r\n");
    start();
    ASSERT_EQ(machine_table.count, 2);
    EXPECT_STREQ(machine_table.rows[0].name, "Big");
    // Rows count from 0, so TabMode=1 selects the second one, "Small", and the current size
    // becomes 300 by 200.
    EXPECT_EQ(machine_table_cur, 1);
    EXPECT_EQ(machine_table_size[0], 300);
    EXPECT_EQ(machine_table_size[1], 200);
    bool enabled = false;
    EXPECT_TRUE(view_cmd_update(ID_MVCUT_SET_MORVANER, &enabled, nullptr));
    EXPECT_TRUE(enabled);
}

TEST_F(Wired, WhatTheProgramWiredIsEmptiedBeforeTheNextCase) {
    start();
    app_.reset();
    // These are still set although the program is gone, which shows that the nulls further down
    // come from uninstall_program().
    EXPECT_NE(cmd_handler(ID_DRAW_LINE), nullptr);
    EXPECT_NE(cmd_hooks().idle_pick, nullptr);
    EXPECT_NE(autosnap_hooks().popup_menu, nullptr);

    // Emptying comes first and the headless wiring second, because both deal with the same hook
    // tables.
    uninstall_program();
    install_headless();
    EXPECT_EQ(cmd_handler(ID_DRAW_LINE), nullptr);
    EXPECT_EQ(cmd_hooks().idle_pick, nullptr);
    EXPECT_EQ(cmd_hooks().center_scroll, nullptr);
    EXPECT_EQ(autosnap_hooks().popup_menu, nullptr);
    EXPECT_EQ(idle_pick_hooks().background, nullptr);
    EXPECT_EQ(idle_pick_hooks().drawing_changed, nullptr);
    EXPECT_EQ(view_services().zoom_at_cursor, nullptr);
    // The headless wiring is back: point input and the prompt line.
    EXPECT_NE(cmd_hooks().input_point, nullptr);
    EXPECT_NE(cmd_hooks().clear_prompt, nullptr);
}

}  // namespace

// The symbol border command as the operator meets it in the started
// program: the menu starts it, its dialog chooses the shipped symbol font,
// the attribute bar shows that font, F1 changes the arrangement and typed
// points place the symbols.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "app/attrbar.h"
#include "app/attrbar_logic.h"
#include "app/menutable.h"
#include "app/mvapp.h"
#include "core/fontcat.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"
#include "started_frame.h"
#include "text/symcmd.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"
#include "view/dispatch.h"

namespace {

using SymbolSession = StartedFrame;

int instances() {
    int n = 0;
    for (ENODE* e = draw_list.first; e; e = e->next) n += e->type == ET_INSERT;
    return n;
}

}  // namespace

TEST_F(SymbolSession, MenuDialogHelpKeyAndTypedCorners) {
    if (!startup_done) app_idle(0);
    settle();
    const int font = sym_font_catalog.FindByName("MVSYM");
    ASSERT_GE(font, 0);
    set_modal_hook([font](QDialog& d) {
        auto* fonts = dlg_ctl<QComboBox>(&d, 1315);
        fonts->setCurrentIndex(font);
        emit fonts->activated(font);
        dlg_ctl<QLineEdit>(&d, 1085)->setText("3");
        dlg_ctl<QCheckBox>(&d, 1321)->setChecked(true);
        dlg_ctl<QLineEdit>(&d, 1089)->setText("5");
        dlg_ctl<QCheckBox>(&d, 1323)->setChecked(true);
        dlg_ctl<QPushButton>(&d, 1)->click();
        return d.result();
    });
    command(ID_TEXT_SYMBOL);
    ASSERT_EQ(cur_cmd, ID_TEXT_SYMBOL);
    // The dialog took the focus and suspended the command; closed, it gives
    // the focus back to the view, which resumes the command.  The offscreen
    // platform activates no window on its own.
    frame_->activateWindow();
    view_->setFocus();
    settle();
    EXPECT_EQ(cmd_suspended, 0);
    EXPECT_EQ(sym_font_catalog.GetCurrent(), font);
    EXPECT_TRUE(frame_->promptText().startsWith(QString::fromUtf8("符號花邊(單個排列)")))
        << frame_->promptText().toStdString();
    // The attribute bar's symbol font list shows the chosen font.
    CAttrCombo* combo = frame_->attrBar()->Combo(ATTR_SYM_FONT);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), qs_big5(sym_font_catalog.GetDisplayName(font)));

    key(Qt::Key_F1);
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 3);
    for (int id = ID_TEXT_SYMBOL_SINGLE; id <= ID_TEXT_SYMBOL_BOUND; ++id) {
        QAction* a = menu->actions().at(id - ID_TEXT_SYMBOL_SINGLE);
        EXPECT_EQ(a->objectName().toInt(), id);
        EXPECT_EQ(a->text().toStdString(), main_menu_text(id));
        EXPECT_EQ(a->isChecked(), id == ID_TEXT_SYMBOL_SINGLE);
    }
    menu->actions().at(1)->trigger();
    menu->close();
    settle();
    EXPECT_EQ(cur_cmd, ID_TEXT_SYMBOL);
    EXPECT_EQ(sym_arrange, ID_TEXT_SYMBOL_CORNER);
    EXPECT_TRUE(frame_->promptText().startsWith(QString::fromUtf8("符號花邊(四個角落)")))
        << frame_->promptText().toStdString();

    const int before = instances();
    type("0,0");
    type("30,20");
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(instances(), before + 4);
}

// A command that opens its dialog as it starts shows its own prompt once
// the dialog is closed, not the line the command before it left: a
// polygon begun and given up with ESC, then the symbol command from its
// menu item.
TEST_F(SymbolSession, OwnPromptAfterItsDialogNotThePreviousCommands) {
    if (!startup_done) app_idle(0);
    // The operator works in the view: it has the focus, which the dialog
    // takes when it opens.
    frame_->activateWindow();
    view_->setFocus();
    settle();
    command(ID_DRAW_POLYGON);
    ASSERT_EQ(cur_cmd, ID_DRAW_POLYGON);
    type("");
    ASSERT_TRUE(frame_->promptText().startsWith(QString::fromUtf8("多邊形"))) << frame_->promptText().toStdString();
    key(Qt::Key_Escape);
    EXPECT_EQ(cur_cmd, 0);

    sym_arrange = ID_TEXT_SYMBOL_SINGLE;
    ASSERT_TRUE(view_->hasFocus());
    set_modal_hook([this](QDialog& d) {
        // As while the dialog runs: it is shown, becomes the active window
        // and takes the focus from the view.
        for (int i = 0; i < 8 && !d.isActiveWindow(); ++i) QApplication::processEvents();
        EXPECT_FALSE(view_->hasFocus());
        dlg_ctl<QPushButton>(&d, 1)->click();
        return d.result();
    });
    QAction* item = frame_->action(ID_TEXT_SYMBOL_SINGLE);
    ASSERT_NE(item, nullptr);
    frame_->updateUi();
    item->trigger();
    settle();
    set_modal_hook(nullptr);
    ASSERT_EQ(cur_cmd, ID_TEXT_SYMBOL);
    frame_->activateWindow();
    view_->setFocus();
    settle();
    EXPECT_EQ(cmd_suspended, 0);
    EXPECT_TRUE(frame_->promptText().startsWith(QString::fromUtf8("符號花邊(單個排列) 基準點")))
        << frame_->promptText().toStdString();
    key(Qt::Key_Escape);
}

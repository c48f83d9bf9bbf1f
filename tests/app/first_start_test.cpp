// The program as a new user meets it: started from a home folder nobody has
// used, driven with synthetic input on the started frame.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "app/appcfg.h"
#include "platform/qt/dlgutil.h"
#include "app/attrbar.h"
#include "app/attrbar_logic.h"
#include "app/editsummary.h"
#include "app/filesvc.h"
#include "app/layerdlg_logic.h"
#include "app/viewcmds.h"
#include "app/envfile.h"
#include "app/gridtoggle.h"
#include "app/mainframe_logic.h"
#include "app/layerbar.h"
#include "app/viewsvc.h"
#include "platform/msgbox.h"
#include "core/layer.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "files/filedlg.h"
#include "files/wrdfile.h"
#include "toolpath/cutpath.h"
#include "started_frame.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/pointinput.h"
#include "view/viewcfg.h"
#include "platform/qt/qtbase.h"

namespace {

using FirstStart = StartedFrame;

SNODE* only_line() {
    SNODE* found = nullptr;
    int n = 0;
    for (ENODE* e = draw_list.first; e; e = e->next)
        if (e->type == ET_LINE) {
            found = as_seg(e);
            ++n;
        }
    return n == 1 ? found : nullptr;
}

QByteArray env_file_bytes() {
    QFile f(QString::fromStdString(env_file_path()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace

TEST_F(FirstStart, GripEditOfALineIsUndoneAndPickingStaysOn) {
    EXPECT_EQ(idle_pick_on, 1) << "picking and grips are on without a command";
    const DPT a = at(0.2, 0.5), b = at(0.7, 0.5);
    draw_line(a, b);
    SNODE* line = only_line();
    ASSERT_NE(line, nullptr);
    const DPT end = line->ep;

    // A click on the line selects it; a click on its end grip takes the
    // grip, the next click drops it elsewhere.
    click(at(0.45, 0.5));
    ASSERT_EQ(sel_count(&pick_list), 1);
    const DPT dropped = at(0.7, 0.8);
    click(end);
    move(at(0.7, 0.65));
    click(dropped);
    line = only_line();
    ASSERT_NE(line, nullptr);
    EXPECT_NEAR(line->ep.x, dropped.x, (view_right - view_left) / 200);
    EXPECT_NEAR(line->ep.y, dropped.y, (view_top - view_bottom) / 200);

    key(Qt::Key_Escape);
    command(57643);
    line = only_line();
    ASSERT_NE(line, nullptr);
    EXPECT_DOUBLE_EQ(line->ep.x, end.x);
    EXPECT_DOUBLE_EQ(line->ep.y, end.y);
    EXPECT_GT(inked_along(a, b), 15) << "the line is back on the canvas";
    EXPECT_TRUE(canvas_is_full_redraw());

    stop();
    EXPECT_TRUE(env_file_bytes().contains("ElemEditMode=1\r\n")) << env_file_bytes().toStdString();
}

TEST_F(FirstStart, WorkingFolderHoldsTheDefaultDataFolder) {
    const QDir work(QString::fromStdString(working_folder()));
    EXPECT_TRUE(QFileInfo(work.filePath("DATA")).isDir());
}

// A long redraw looks at the input queue for ESC and keeps mouse input from
// the windows meanwhile; a middle-button release that arrives then still
// ends the pan once the redraw is done.
TEST_F(FirstStart, ReleaseDuringALongRedrawEndsThePan) {
    const QPoint p = dev(at(0.5, 0.5));
    QTest::mousePress(view_->viewport(), Qt::MiddleButton, {}, p);
    ASSERT_EQ(panning, 1);
    ASSERT_EQ(QWidget::mouseGrabber(), view_->viewport());
    QCoreApplication::postEvent(view_->viewport(), new QMouseEvent(QEvent::MouseButtonRelease, QPointF(p),
                                                                   view_->viewport()->mapToGlobal(QPointF(p)),
                                                                   Qt::MiddleButton, Qt::NoButton, Qt::NoModifier));
    EXPECT_EQ(esc_pressed(), 0);  // the check inside the redraw takes the queued release
    settle();
    EXPECT_EQ(panning, 0);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// With the layer list focused, a waiting command still gets the typed
// coordinates; the current layer stays.
TEST_F(FirstStart, TypedPointsReachTheCommandWhileTheLayerListHasFocus) {
    QWidget* list = frame_->layerBar()->list();
    command(33102);
    list->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), list);
    QTest::keyClicks(list, "10,20");
    EXPECT_NE(frame_->promptText().indexOf("10,20"), -1) << frame_->promptText().toStdString();
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClicks(list, "30,40");
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_Escape);
    settle();
    SNODE* line = only_line();
    ASSERT_NE(line, nullptr);
    EXPECT_DOUBLE_EQ(line->sp.x, 10);
    EXPECT_DOUBLE_EQ(line->ep.y, 40);
    EXPECT_EQ(cur_layer, 0);
}

// Items whose command is not there yet are disabled, and the keys of such
// commands say so with the error beep.
TEST_F(FirstStart, ItemsWithoutTheirCommandAreDisabled) {
    draw_line(at(0.2, 0.5), at(0.7, 0.5));  // something to edit
    frame_->updateUi();
    struct Row {
        int id;
        int needs;  // the command it starts, 0: none exists
    };
    // The quick plot commands run the plot road of 32806.
    for (const Row r : {Row{32807, 32806}, Row{32808, 32806}, Row{33121, 33103}, Row{33127, 33103},
                        Row{33131, 33104}, Row{33134, 33104}, Row{33135, 33104}, Row{33137, 33104},
                        Row{33141, 33108}, Row{33148, 33108}}) {
        SCOPED_TRACE(r.id);
        QAction* a = frame_->action(r.id);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->isEnabled(), r.needs != 0 && cmd_available(r.needs) != 0);
    }
    msg_capture().clear();
    key(Qt::Key_F1);
    EXPECT_EQ(msg_capture().beeps.size(), 1u);
    EXPECT_TRUE(msg_capture().boxes.empty());
    // F2 opens the text parameter dialog.
    msg_capture().clear();
    QString opened;
    set_modal_hook([&](QDialog& d) {
        opened = d.objectName();
        d.reject();
        return d.result();
    });
    key(Qt::Key_F2);
    EXPECT_EQ(opened, "174");
    EXPECT_TRUE(msg_capture().beeps.empty());
    EXPECT_TRUE(frame_->action(33707)->isEnabled());
}

// The switches of the function keys show on their panes at once.
TEST_F(FirstStart, StatusPanesFollowTheFunctionKeysAtOnce) {
    cfg_grid_size = (view_right - view_left) / 40;
    struct Row {
        Qt::Key key;
        int pane;
        int* state;
    };
    for (const Row r : {Row{Qt::Key_F7, PANE_GRID, &grid_shown}, Row{Qt::Key_F8, PANE_ORTHO, &ortho_on}}) {
        SCOPED_TRACE(r.pane);
        for (int round = 0; round < 2; ++round) {
            const QString before = frame_->paneLabel(r.pane)->text();
            const int was = *r.state;
            QTest::keyClick(view_, r.key);  // no event loop turn, no timer
            ASSERT_NE(*r.state, was);
            EXPECT_NE(frame_->paneLabel(r.pane)->text(), before);
            EXPECT_EQ(frame_->paneLabel(r.pane)->text(), qs_big5(status_pane_text(r.pane, grid_shown)));
        }
    }
}

// The menu states follow the drawing: what can be edited is there after a
// line is drawn, gone after its undo, back after the redo.
TEST_F(FirstStart, MenuStatesFollowTheDrawing) {
    QAction* erase = frame_->action(33206);
    ASSERT_NE(erase, nullptr);
    auto enabled = [&] {
        frame_->updateUi();
        return erase->isEnabled();
    };
    const bool can_erase = cmd_available(33206) != 0;
    EXPECT_FALSE(enabled());
    draw_line(at(0.2, 0.5), at(0.7, 0.5));
    EXPECT_EQ(enabled(), can_erase);
    command(57643);
    EXPECT_FALSE(enabled());
    command(57644);
    EXPECT_EQ(enabled(), can_erase);
    EXPECT_TRUE(edit_summary().editable);
}

// The kept answers agree with a walk over the drawing through its changes.
TEST_F(FirstStart, EditSummaryAgreesWithTheDrawing) {
    auto agrees = [] {
        const EditSummary& s = edit_summary();
        return s.editable == (has_editable(&draw_list) != 0) && s.insert == (has_editable_insert(&draw_list) != 0) &&
               s.pline == (has_editable_pline(&draw_list) != 0) &&
               s.closed == (has_editable_closed(&draw_list) != 0) && s.unlocked == (has_unlocked(&draw_list) != 0);
    };
    EXPECT_TRUE(agrees());
    draw_line(at(0.2, 0.5), at(0.7, 0.5));
    EXPECT_TRUE(agrees());
    EXPECT_TRUE(edit_summary().editable);
    const int layer = layer_table.Add("OFF", LAYER_ON, 1, 0);
    draw_list.last->layer = layer;
    stamp_serial(draw_list.last);
    undo_next_serial();
    EXPECT_TRUE(agrees());
    layer_table.SetState(layer, LAYER_OFF);
    EXPECT_TRUE(agrees());
    EXPECT_FALSE(edit_summary().editable);
    PNODE* p = new_pline_xy(&draw_list, 0, 0, 10, 0);
    p->flags |= EF_CLOSED;
    stamp_new(p);
    EXPECT_TRUE(agrees());
    EXPECT_TRUE(edit_summary().closed);
}

// After 清除圖形 the bars show the layer and colour new entities get.
TEST_F(FirstStart, ClearingTheDrawingShowsItsCurrentAttributes) {
    draw_line(at(0.2, 0.5), at(0.7, 0.5));
    frame_->layerBarNotify(LBA_SELECT, 5);
    cur_color = 3;
    frame_->attrBar()->FillAll();
    settle();
    QComboBox* layer_box = frame_->get_attr_control(ATTR_LAYER);
    QComboBox* color_box = frame_->get_attr_control(ATTR_COLOR);
    ASSERT_TRUE(layer_box && color_box);
    const QString layer5 = layer_box->currentText();
    const int color3 = color_box->currentIndex();
    ASSERT_EQ(frame_->layerBar()->list()->rowLayer(frame_->layerBar()->list()->currentRow()), 5);

    view_cmd_dialogs().clear_dialog = [](int, int* drawing, int* cuts) {
        *drawing = 1;
        *cuts = 1;
        return 1;
    };
    command(33204);
    view_cmd_dialogs().clear_dialog = nullptr;
    ASSERT_EQ(cur_layer, 0);
    EXPECT_NE(layer_box->currentText(), layer5);
    EXPECT_NE(color_box->currentIndex(), color3);
    EXPECT_EQ(frame_->layerBar()->list()->rowLayer(frame_->layerBar()->list()->currentRow()), 0);
    draw_line(at(0.2, 0.5), at(0.7, 0.5));
    EXPECT_EQ(draw_list.last->layer, 0);
}

// Closing a changed drawing asks whether to save it (a real message box):
// Cancel keeps the window and the drawing; Yes saves the drawing to its own
// cut-path file, which reads back, and closes.
TEST_F(FirstStart, CloseQuestionOffersToSaveAndYesSaves) {
    ASSERT_TRUE(file_command_available(32802));
    draw_line(at(0.2, 0.5), at(0.7, 0.5));
    const DPT sp = only_line()->sp, ep = only_line()->ep;
    ASSERT_TRUE(drawing_modified);
    const std::string saved = std::string(work_dir) + "/PART.CLF";
    set_doc_file(saved.c_str(), 0);  // the drawing was saved there before
    install_qt_msg_handlers();
    struct Restore {
        ~Restore() { install_msg_capture(); }
    } restore;

    struct Case {
        QMessageBox::StandardButton press;
        bool closes;
    } cases[] = {{QMessageBox::Cancel, false}, {QMessageBox::Yes, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closes ? "Yes" : "Cancel");
        QString text;
        QList<QMessageBox::StandardButton> offered;
        QMessageBox::StandardButton preset = QMessageBox::NoButton;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            text = box->text();
            for (QAbstractButton* b : box->buttons()) offered.push_back(box->standardButton(b));
            if (box->defaultButton()) preset = box->standardButton(box->defaultButton());
            box->button(c.press)->click();
        });
        EXPECT_EQ(frame_->close(), c.closes);
        EXPECT_EQ(text, QString::fromUtf8("資料已被修改過,要存檔嗎?"));
        std::sort(offered.begin(), offered.end());
        EXPECT_EQ(offered, (QList<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}));
        EXPECT_EQ(frame_->isVisible(), !c.closes);
        EXPECT_EQ(QFileInfo::exists(QString::fromStdString(saved)), c.closes);
    }
    new_drawing();
    ASSERT_EQ(load_clf_file(saved.c_str()), 0);
    SNODE* line = only_line();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->sp.x, sp.x);
    EXPECT_EQ(line->ep.y, ep.y);
}

// The autosave of the started program, with a fake clock: "####MV.CLF"
// holds the drawing and its cut path.
TEST_F(FirstStart, AutosaveWritesTheDrawingWithItsCutPath) {
    draw_line(at(0.2, 0.5), at(0.7, 0.5));
    const SNODE* line = only_line();
    ASSERT_NE(line, nullptr);
    const DPT sp = line->sp, ep = line->ep;
    start_cut_program();
    add_cut_segment(sp, ep, nullptr);
    add_rapid_z(z_rapid);
    std::vector<std::pair<uint32_t, DPT>> cuts;
    for (CUTNODE* n = cut_list.first; n; n = n->next) cuts.push_back({n->kind(), n->d.seg.to});
    ASSERT_GT(cuts.size(), 3u);

    key(Qt::Key_Escape);
    ASSERT_EQ(cur_cmd, 0);
    static int now;
    now = 50000;
    set_minute_clock([] { return now; });
    struct Restore {
        ~Restore() { set_minute_clock(nullptr); }
    } restore;
    cfg_auto_save = 5;
    drawing_modified = 1;
    reset_autosave_clock();
    now += 6;
    int result = AUTOSAVE_NONE;
    for (int i = 0; i < 11 && result == AUTOSAVE_NONE; ++i) result = autosave_tick();
    ASSERT_EQ(result, AUTOSAVE_SAVED);
    const std::string file = autosave_path();
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(file)));

    new_drawing();
    free_cut_list(&cut_list);
    ASSERT_EQ(load_clf_file(file.c_str()), 0);
    line = only_line();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->sp.x, sp.x);
    EXPECT_EQ(line->ep.y, ep.y);
    std::vector<std::pair<uint32_t, DPT>> back;
    for (CUTNODE* n = cut_list.first; n; n = n->next) back.push_back({n->kind(), n->d.seg.to});
    ASSERT_EQ(back.size(), cuts.size());
    for (size_t i = 0; i < cuts.size(); ++i) {
        EXPECT_EQ(back[i].first, cuts[i].first) << i;
        if (cuts[i].first <= CT_LINE) {
            EXPECT_EQ(back[i].second.x, cuts[i].second.x) << i;
            EXPECT_EQ(back[i].second.y, cuts[i].second.y) << i;
        }
    }
}

// On a first start the File menu's recent files are greyed (there are
// none), and the open and import dialogs start in the home folder, not in
// the hidden per-user folder the program keeps its data in; so again after
// a restart.  A drawing opened from the recent files makes its folder the
// start; a file chosen in a dialog makes its folder the start of the next.
TEST_F(FirstStart, RecentFilesGreyedWhileEmptyAndDialogsStartWhereTheOperatorLooks) {
    // The File menu of the frame that runs now, opened.
    auto recent_enabled = [&] {
        QMenu* file_menu = nullptr;
        for (QAction* top : frame_->menuBar()->actions())
            if (top->menu())
                for (QAction* a : top->menu()->actions())
                    if (a->data().toInt() == ID_FILE_MRU_FIRST) file_menu = top->menu();
        EXPECT_NE(file_menu, nullptr);
        if (!file_menu) return true;
        QMetaObject::invokeMethod(file_menu, "aboutToShow");
        frame_->updateUi();
        for (QAction* a : file_menu->actions())
            if (a->data().toInt() == ID_FILE_MRU_FIRST) return a->isEnabled();
        return true;
    };
    auto start_folder = [&](int id) {
        QString shown;
        set_modal_hook([&](QDialog& d) {
            if (auto* f = dynamic_cast<QFileDialog*>(&d)) shown = f->directory().absolutePath();
            d.reject();
            return d.result();
        });
        command(id);
        set_modal_hook(nullptr);
        return shown.toStdString();
    };
    const std::string home = QDir(QString::fromStdString(home_path_)).absolutePath().toStdString();

    ASSERT_EQ(recent_files.Count(), 0);
    EXPECT_FALSE(recent_enabled());
    msg_capture().clear();
    frame_->onCommand(ID_FILE_MRU_FIRST);
    EXPECT_EQ(msg_capture().beeps.size(), 1u) << "a greyed item refused with the beep";
    for (int id : {ID_FILE_OPEN, ID_FILE_IMPORT}) EXPECT_EQ(start_folder(id), home) << id;
    stop();
    start();
    for (int id : {ID_FILE_OPEN, ID_FILE_IMPORT}) EXPECT_EQ(start_folder(id), home) << "after a restart " << id;

    // A drawing opened from the recent files: its folder.
    const std::string jobs = home + "/jobs";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(jobs)));
    new_line_xy(&draw_list, 0, 0, 10, 0);
    ASSERT_EQ(save_wrd_file((jobs + "/SIGN.WRD").c_str()), 0);
    new_drawing();
    recent_files.Add(jobs + "/SIGN.WRD");
    EXPECT_TRUE(recent_enabled());
    command(ID_FILE_MRU_FIRST);
    ASSERT_EQ(doc_path, jobs + "/SIGN.WRD");
    for (int id : {ID_FILE_OPEN, ID_FILE_IMPORT}) EXPECT_EQ(start_folder(id), jobs) << id;

    // A file chosen in the open dialog: its folder, whatever the drawing.
    const std::string plates = home + "/plates";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(plates)));
    ASSERT_EQ(save_wrd_file((plates + "/PLATE.WRD").c_str()), 0);
    set_modal_hook([&](QDialog& d) {
        auto& f = dynamic_cast<CPreviewFileDialog&>(d);
        f.selectNameFilter(f.nameFilters().at(1));  // the drawing files
        f.filterChanged(f.filterIndex());
        f.selectFile(QString::fromStdString(plates + "/PLATE.WRD"));
        settle();
        d.accept();
        return d.result();
    });
    drawing_modified = 0;
    command(ID_FILE_OPEN);
    set_modal_hook(nullptr);
    ASSERT_EQ(doc_path, plates + "/PLATE.WRD");
    command(ID_FILE_MRU_FIRST + 1);  // SIGN.WRD again
    for (int id : {ID_FILE_OPEN, ID_FILE_IMPORT}) EXPECT_EQ(start_folder(id), plates) << id;
}

// Save As of a new drawing and DXF out start where the operator keeps his
// files, as open and import do: the home folder on a first start and after
// a restart, never the hidden per-user data folder the program keeps its
// data in; once a file is saved somewhere, its folder.
TEST_F(FirstStart, SaveAsAndDxfOutOfANewDrawingStartWhereTheOperatorLooks) {
    auto start_folder = [&](int id) {
        QString shown;
        set_modal_hook([&](QDialog& d) {
            if (auto* f = dynamic_cast<QFileDialog*>(&d)) shown = f->directory().absolutePath();
            d.reject();
            return d.result();
        });
        command(id);
        set_modal_hook(nullptr);
        return shown.toStdString();
    };
    const std::string home = QDir(QString::fromStdString(home_path_)).absolutePath().toStdString();
    new_line_xy(&draw_list, 0, 0, 10, 0);
    for (int id : {ID_FILE_SAVE_AS, ID_FILE_DXFOUT}) EXPECT_EQ(start_folder(id), home) << id;
    drawing_modified = 0;
    stop();
    start();
    new_line_xy(&draw_list, 0, 0, 10, 0);
    for (int id : {ID_FILE_SAVE_AS, ID_FILE_DXFOUT}) EXPECT_EQ(start_folder(id), home) << "after a restart " << id;

    // Saved as a drawing in a folder of the operator's: the next dialogs
    // start there.
    const std::string signs = home + "/signs";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(signs)));
    set_modal_hook([&](QDialog& d) {
        auto& f = dynamic_cast<QFileDialog&>(d);
        f.selectFile(QString::fromStdString(signs + "/DOOR.CLF"));
        settle();
        d.accept();
        return d.result();
    });
    command(ID_FILE_SAVE_AS);
    set_modal_hook(nullptr);
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(signs + "/DOOR.CLF")));
    for (int id : {ID_FILE_SAVE_AS, ID_FILE_DXFOUT}) EXPECT_EQ(start_folder(id), signs) << id;
    drawing_modified = 0;
}

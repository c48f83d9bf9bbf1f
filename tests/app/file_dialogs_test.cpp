// Saving and opening through the file dialogs as an operator does, on the
// started program: the remark typed into the save dialog lands behind the
// saved drawing, and the open dialog of a fresh start shows it beside the
// picture of the file.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>

#include "app/filesvc.h"
#include "app/mvapp.h"
#include "app/viewcmds.h"
#include "core/messages.h"
#include "files/filedlg.h"
#include "files/remark.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"
#include "started_frame.h"
#include "view/cmdids.h"
#include "view/workarea.h"

namespace fs = std::filesystem;

namespace {

using FileDialogs = StartedFrame;

int count_lines() {
    int n = 0;
    for (ENODE* e = draw_list.first; e; e = e->next) n += e->type == ET_LINE;
    return n;
}

// The box of the pixels that differ from the cleared background inside r.
QRect inked(const QImage& img, const QRect& r) {
    const QRgb bg = img.pixel(r.left(), r.top());
    QRect box;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.pixel(x, y) != bg) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

TEST_F(FileDialogs, SavedRemarkAndPictureComeBackInTheOpenDialog) {
    draw_line(at(0.2, 0.5), at(0.7, 0.5));
    draw_line(at(0.2, 0.3), at(0.7, 0.3));
    ASSERT_EQ(count_lines(), 2);
    // A name typed in the save dialog of a new drawing lands where the
    // dialog starts: the home folder.
    const std::string file = QDir::homePath().toStdString() + "/PLATE.WRD";

    int saves = 0;
    set_modal_hook([&](QDialog& d) {
        auto* dlg = dynamic_cast<CRemarkFileDialog*>(&d);
        if (!dlg) return 0;
        ++saves;
        EXPECT_EQ(dlg->nameFilters().size(), 5);
        EXPECT_EQ(dlg->nameFilters().at(1), QString::fromUtf8("切割/雕刻 排版檔 (*.WRD *.wrd)"));
        EXPECT_EQ(dlg->nameFilters().at(2), QString::fromUtf8("掃描圖形檔 (*.CPF *.cpf)"));
        EXPECT_EQ(dlg->nameFilters().at(3), QString::fromUtf8("切割/雕刻 排版檔 V3.X (*.WRD *.wrd)"));
        dlg->selectNameFilter(dlg->nameFilters().at(1));  // the drawing file
        dlg->filterChanged(dlg->filterIndex());
        EXPECT_EQ(dlg->filterIndex(), 2);
        EXPECT_TRUE(dlg->remarkEdit()->isEnabled());
        dlg->findChild<QLineEdit*>("fileNameEdit")->setText("PLATE");
        dlg->remarkEdit()->setPlainText(QString::fromUtf8("銑刀 3 mm\nsecond line"));
        d.accept();
        return dlg->result();
    });
    QTest::keyClick(view_, Qt::Key_S, Qt::ControlModifier);
    settle();
    ASSERT_EQ(saves, 1) << "Ctrl+S on an untitled drawing asks for a name";
    ASSERT_TRUE(fs::exists(file));
    std::string bytes;
    ASSERT_TRUE(read_file_bytes(file, bytes));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "RM");
    EXPECT_EQ(doc_name, "PLATE");
    EXPECT_FALSE(drawing_modified);

    // A fresh start opens it through the dialog.
    stop();
    start();
    ASSERT_EQ(count_lines(), 0);
    QStringList remark;
    QRect box;
    set_modal_hook([&](QDialog& d) {
        auto* dlg = dynamic_cast<CPreviewFileDialog*>(&d);
        if (!dlg) return 0;
        dlg->selectNameFilter(dlg->nameFilters().at(1));
        dlg->filterChanged(dlg->filterIndex());
        dlg->selectFile(QString::fromStdString(file));
        settle();
        if (dlg->currentPath().empty()) dlg->selectionChanged(QString::fromStdString(file));
        dlg->selectionChanged(QString::fromStdString(file));  // the same file again reads nothing
        EXPECT_EQ(dlg->selectionsRead(), 1);
        auto* combo = dlg_ctl<QComboBox>(dlg, 1075);
        for (int i = 0; i < combo->count(); ++i) remark << combo->itemText(i);
        const QImage& img = dlg->previewImage();
        box = inked(img, QRect(4, 4, img.width() - 8, img.height() - 8));
        d.accept();
        return dlg->result();
    });
    QTest::keyClick(view_, Qt::Key_O, Qt::ControlModifier);
    settle();
    EXPECT_EQ(remark, (QStringList{QString::fromUtf8("銑刀 3 mm"), "second line"}));
    // Two equal horizontal lines: their width takes 100/120 of the picture.
    const double inner = 240 - 8;
    EXPECT_NEAR(box.width(), inner * 100 / 120, 3);
    EXPECT_NEAR(box.left() - 4, inner * 10 / 120, 3);
    EXPECT_EQ(count_lines(), 2);
    EXPECT_EQ(doc_name, "PLATE");
    EXPECT_TRUE(frame_->windowTitle().contains("PLATE"));
}

// The save dialog takes a pending remark whole lines only, and a format
// without remarks disables the edit and writes no remark file.
TEST_F(FileDialogs, SaveDialogRemarkLimitsAndFormatsWithoutRemark) {
    const std::string pending = std::string(working_folder()) + "/~~rem";
    std::string text;
    for (int i = 0; i < 30; ++i) text += std::string(99, 'a' + i % 26) + "\r\n";  // 101 bytes a line
    ASSERT_TRUE(atomic_write_file(pending, text));
    const std::vector<FileFilter> filters{{"CLF", {"*.CLF"}}, {"CPF", {"*.CPF"}}};
    {
        CRemarkFileDialog dlg("save", QString::fromStdString(work_dir), filters, 1, {0, 1, 0}, "");
        const QString shown = dlg.remarkEdit()->toPlainText();
        // 20 lines take 20 x 99 + 19 x 2 = 2018 bytes; a 21st would pass 2045.
        EXPECT_EQ(shown.split('\n').size(), 20);
        EXPECT_FALSE(fs::exists(pending)) << "the pending remark is used up";
        EXPECT_TRUE(dlg.remarkEdit()->isEnabled());
        dlg.selectNameFilter(dlg.nameFilters().at(1));
        dlg.filterChanged(dlg.filterIndex());
        EXPECT_FALSE(dlg.remarkEdit()->isEnabled());
        dlg.done(QDialog::Accepted);
        EXPECT_FALSE(fs::exists(pending)) << "no remark for a format that keeps none";
    }
    {
        CRemarkFileDialog dlg("save", QString::fromStdString(work_dir), filters, 1, {0, 1, 0}, "");
        dlg.remarkEdit()->setPlainText("one\n\nthree");
        dlg.done(QDialog::Accepted);
        std::string written;
        ASSERT_TRUE(read_file_bytes(pending, written));
        EXPECT_EQ(written, "one\r\n\r\nthree\r\n");
    }
    remark_temp_path(2, nullptr);
}

// The close question's Yes on an untitled drawing runs Save As: a
// cancelled dialog keeps the window and the drawing, a chosen name saves
// and then closes.
TEST_F(FileDialogs, CloseQuestionYesOnAnUntitledDrawingSavesAsFirst) {
    draw_line(at(0.2, 0.5), at(0.7, 0.5));
    ASSERT_TRUE(drawing_modified);
    ASSERT_EQ(doc_name, "UNTITLE");
    const std::string file = QDir::homePath().toStdString() + "/CLOSED.CLF";
    install_qt_msg_handlers();
    struct Restore {
        ~Restore() { install_msg_capture(); }
    } restore;
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "a name chosen" : "dialog cancelled");
        int asked = 0;
        set_modal_hook([&](QDialog& d) {
            auto* dlg = dynamic_cast<CRemarkFileDialog*>(&d);
            if (!dlg) return 0;
            ++asked;
            if (!choose) {
                d.reject();
                return 0;
            }
            dlg->findChild<QLineEdit*>("fileNameEdit")->setText("CLOSED");
            d.accept();
            return dlg->result();
        });
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box) box->button(QMessageBox::Yes)->click();
        });
        EXPECT_EQ(frame_->close(), choose);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(fs::exists(file), choose);
        EXPECT_EQ(frame_->isVisible(), !choose);
    }
}

// Open with the text filter: each line of a text file becomes a string of
// the drawing; Save As with the Illustrator filter writes the AI file.
TEST_F(FileDialogs, TextFilesOpenAndIllustratorSaves) {
    if (!startup_done) app_idle(0);  // the font catalogues
    settle();
    const std::string txt = std::string(work_dir) + "/PLATES.TXT";
    ASSERT_TRUE(atomic_write_file(txt, "~GM0,0~GO10AB\r\nCD\r\n"));
    set_modal_hook([&](QDialog& d) {
        auto* dlg = dynamic_cast<CPreviewFileDialog*>(&d);
        if (!dlg) return 0;
        EXPECT_EQ(dlg->nameFilters().size(), 4);
        dlg->selectNameFilter(dlg->nameFilters().at(3));
        dlg->filterChanged(dlg->filterIndex());
        dlg->selectFile(QString::fromStdString(txt));
        settle();
        d.accept();
        return dlg->result();
    });
    QTest::keyClick(view_, Qt::Key_O, Qt::ControlModifier);
    settle();
    int inserts = 0;
    for (ENODE* e = draw_list.first; e; e = e->next) inserts += e->type == ET_INSERT;
    EXPECT_EQ(inserts, 4);
    EXPECT_EQ(open_file_type, 3);

    // A drawing read from a text file has no file of its own: its Save As
    // starts in the home folder, not in the hidden folder the text lies in.
    const std::string ai = QDir::homePath().toStdString() + "/PLATES.AI";
    set_modal_hook([&](QDialog& d) {
        auto* dlg = dynamic_cast<CRemarkFileDialog*>(&d);
        if (!dlg) return 0;
        dlg->selectNameFilter(dlg->nameFilters().at(4));
        dlg->filterChanged(dlg->filterIndex());
        EXPECT_FALSE(dlg->remarkEdit()->isEnabled()) << "Illustrator files keep no remark";
        dlg->findChild<QLineEdit*>("fileNameEdit")->setText("PLATES");
        d.accept();
        return dlg->result();
    });
    command(ID_FILE_SAVE_AS);
    settle();
    std::string bytes;
    ASSERT_TRUE(read_file_bytes(ai, bytes));
    EXPECT_EQ(bytes.rfind("%!PS-Adobe-3.0\r\n", 0), 0u);
    EXPECT_NE(bytes.find("*u\r\n"), std::string::npos) << "letters as compound paths";
}

// Save As with the "V3.X" row writes the older layout of the drawing file
// with a remark behind it; saving over it again keeps the previous file as
// ".WBK"; the program opens what it wrote.
TEST_F(FileDialogs, OlderDrawingLayoutSavesThroughItsRowWithABackup) {
    draw_line(at(0.2, 0.5), at(0.7, 0.5));
    const std::string file = QDir::homePath().toStdString() + "/OLDER.WRD";
    auto save_as_older = [&] {
        set_modal_hook([&](QDialog& d) {
            auto* dlg = dynamic_cast<CRemarkFileDialog*>(&d);
            if (!dlg) return 0;
            dlg->selectNameFilter(QString::fromUtf8("切割/雕刻 排版檔 V3.X (*.WRD *.wrd)"));
            dlg->filterChanged(dlg->filterIndex());
            EXPECT_EQ(dlg->filterIndex(), 4);
            EXPECT_TRUE(dlg->remarkEdit()->isEnabled());
            dlg->findChild<QLineEdit*>("fileNameEdit")->setText("OLDER");
            dlg->remarkEdit()->setPlainText("v3");
            d.accept();
            return dlg->result();
        });
        command(ID_FILE_SAVE_AS);
        settle();
    };
    save_as_older();
    std::string first;
    ASSERT_TRUE(read_file_bytes(file, first));
    EXPECT_EQ(first.rfind("#ZEMRAK TECHNOLOGY CO., LTD     FONT V120", 0), 0u);
    EXPECT_EQ(first.substr(first.size() - 2), "RM");
    EXPECT_EQ(save_file_type, 3);
    EXPECT_FALSE(drawing_modified);

    draw_line(at(0.2, 0.3), at(0.7, 0.3));
    save_as_older();
    std::string backup, second;
    ASSERT_TRUE(read_file_bytes(QDir::homePath().toStdString() + "/OLDER.WBK", backup));
    EXPECT_EQ(backup, first);
    ASSERT_TRUE(read_file_bytes(file, second));
    EXPECT_GT(second.size(), first.size());

    stop();
    start();
    ASSERT_EQ(count_lines(), 0);
    EXPECT_EQ(open_drawing_file(file.c_str(), nullptr), 1);
    EXPECT_EQ(count_lines(), 2);
}

// Undo by Ctrl+Z right after a drawing was opened through the open dialog
// (its picture shown) in a fresh start: the opened shapes go, the work
// frame and whatever the drawing held before the open stay, and the view
// shows what the model holds; Ctrl+Y brings the file back.  Files written
// by the program itself through the save dialog: a drawing file merges into
// a drawing, a cut-path file replaces it.
TEST_F(FileDialogs, CtrlZRightAfterAnOpenThroughTheDialogTakesBackTheFileOnly) {
    struct Case {
        const char* name;
        int row;  // the save and open dialogs' row of the file type
        const char* file;
        bool drawing_before;  // a line drawn before the open
        bool merges;          // the line stays beside the file's shapes
    } cases[] = {
        {"drawing file into a fresh drawing", 2, "SIGN1.WRD", false, false},
        {"drawing file merged", 2, "SIGN1.WRD", true, true},
        {"cut-path file", 1, "SIGN1.CLF", false, false},
        {"cut-path file over a drawing", 1, "SIGN1.CLF", true, false},
    };
    // The main window is active again once a dialog closes, as a window
    // manager makes it (the offscreen platform leaves no window active).
    auto activate = [&] {
        QApplication::setActiveWindow(frame_);
        view_->setFocus();
        settle();
    };
    // The files: three lines drawn and saved through the dialog in each type.
    draw_line(at(0.2, 0.5), at(0.7, 0.5));
    draw_line(at(0.2, 0.3), at(0.7, 0.3));
    draw_line(at(0.2, 0.3), at(0.2, 0.5));
    for (int row : {1, 2}) {
        set_modal_hook([&](QDialog& d) {
            auto* dlg = dynamic_cast<CRemarkFileDialog*>(&d);
            if (!dlg) return 0;
            dlg->selectNameFilter(dlg->nameFilters().at(row - 1));
            dlg->filterChanged(dlg->filterIndex());
            dlg->findChild<QLineEdit*>("fileNameEdit")->setText("SIGN1");
            d.accept();
            return dlg->result();
        });
        command(ID_FILE_SAVE_AS);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(work_dir) + "/" + c.file;
        ASSERT_TRUE(fs::exists(file));
        // A fresh start, then Ctrl+O with the picture on, then Ctrl+Z.
        stop();
        start();
        if (!startup_done) app_idle(0);
        settle();
        ASSERT_EQ(count_lines(), 0);
        ASSERT_NE(find_work_frame(), nullptr);
        const QRectF frame_box = [] {
            const PNODE* p = as_pline(find_work_frame());
            return QRectF(QPointF(p->box[0], p->box[1]), QPointF(p->box[2], p->box[3]));
        }();
        if (c.drawing_before) {
            draw_line(at(0.1, 0.8), at(0.9, 0.8));
            msg_capture().answers.push_back(ID_NO);  // not saved before the open
        }
        const int kept = c.merges ? 1 : 0;
        set_modal_hook([&](QDialog& d) {
            auto* dlg = dynamic_cast<CPreviewFileDialog*>(&d);
            if (!dlg) return 0;
            dlg_ctl<QCheckBox>(dlg, 1073)->setChecked(true);
            dlg->selectNameFilter(dlg->nameFilters().at(c.row - 1));
            dlg->filterChanged(dlg->filterIndex());
            dlg->selectFile(QString::fromStdString(file));
            settle();
            dlg->selectionChanged(QString::fromStdString(file));
            EXPECT_FALSE(dlg->previewImage().isNull());
            d.accept();
            return dlg->result();
        });
        key(Qt::Key_O, Qt::ControlModifier);
        set_modal_hook(nullptr);
        ASSERT_EQ(count_lines(), 3 + kept);
        activate();
        key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(count_lines(), kept);
        EXPECT_EQ(draw_list.no, 1 + kept) << "the work frame and the line drawn before stay";
        ENODE* frame = find_work_frame();
        ASSERT_NE(frame, nullptr) << "the work frame stays";
        const PNODE* p = as_pline(frame);
        EXPECT_EQ(QRectF(QPointF(p->box[0], p->box[1]), QPointF(p->box[2], p->box[3])), frame_box);
        EXPECT_TRUE(canvas_is_full_redraw());
        key(Qt::Key_Y, Qt::ControlModifier);
        EXPECT_EQ(count_lines(), 3 + kept) << "Ctrl+Y brings the file back";
    }
}

// The started program with its own fonts: the character maker left every
// way there is (the gallery's Esc, Cancel and close box, a store question
// declined, a store done) while the window changes size (the font lists
// were refilled): the work frame, the work area and the fonts come back, the
// environment file never records the character cell, and the view's canvas
// is not replaced under the maker's device context.  And Undo right after
// an open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <string>

#include "app/envfile.h"
#include "app/mainframe.h"
#include "app/mvapp.h"
#include "app/mvview.h"
#include "app/viewcmds.h"
#include "core/docstate.h"
#include "core/entity.h"
#include "core/fontcat.h"
#include "core/messages.h"
#include "files/wrdfile.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "text/charmaker.h"
#include "text/glyphprofile.h"
#include "view/cmdids.h"
#include "view/dispatch.h"
#include "view/view_hist.h"
#include "view/workarea.h"

namespace fs = std::filesystem;

namespace {

std::string text_of(const std::string& path) {
    std::string bytes;
    read_file_bytes(path, bytes);
    return bytes;
}

// The corners of the work frame: start and the far corner of its box.
std::vector<double> frame_box() {
    ENODE* f = find_work_frame();
    if (!f) return {};
    const PNODE* p = as_pline(f);
    return {p->box[0], p->box[1], p->box[2], p->box[3]};
}

class StartedWithFonts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work_.isValid());
        ASSERT_TRUE(prog_.isValid());
        ASSERT_TRUE(cfg_.isValid());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, cfg_.path());
        set_folders(prog_.path().toStdString(), work_.path().toStdString());
        app_ = std::make_unique<CMvApp>();
        char arg0[] = "morvane";
        char arg1[] = "-nologo";
        char* argv[] = {arg0, arg1, nullptr};
        ASSERT_TRUE(app_->InitInstance(2, argv));
        frame_ = app_->frame();
        ASSERT_NE(frame_, nullptr);
        view_ = frame_->view();
        QApplication::processEvents();
        // The own fonts the makers store into.
        fonts_ = work_.path().toStdString() + "/fonts";
        fs::create_directories(fonts_);
        for (const char* f : {"MVSANS.ENP", "MVMING.CHP"})
            fs::copy_file(std::string(MV_STAGED_DATA_DIR) + "/" + f, fonts_ + "/" + f);
        init_font_catalogs(fonts_.c_str());
        ch_font_catalog.Select(ch_font_catalog.FindByName("MVMING"));
        en_font_catalog.Select(en_font_catalog.FindByName("MVSANS"));
        // A work area of the operator's, away from the character cell.
        if (!find_work_frame()) add_bound_pline(0, 0, 100, 100);
        ASSERT_EQ(resize_work_frame(30, 40, 1200, 600, nullptr), 1);
        msg_capture().clear();
    }
    void TearDown() override {
        set_modal_hook(nullptr);
        drawing_modified = 0;
        app_.reset();
    }

    QTemporaryDir work_, prog_, cfg_;
    std::unique_ptr<CMvApp> app_;
    CMainFrame* frame_ = nullptr;
    CMvView* view_ = nullptr;
    std::string fonts_;
};

}  // namespace

TEST_F(StartedWithFonts, EveryWayOutRestoresTheWorkAreaAndFonts) {
    struct Exit {
        const char* name;
        void (*leave)(QDialog&);
        int answer;  // of the store question, 0 none
    } exits[] = {
        {"Esc in the gallery", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 0},
        {"Cancel in the gallery", [](QDialog& d) { dlg_ctl<QPushButton>(&d, 2)->click(); }, 0},
        {"the gallery's window closed", [](QDialog& d) { d.close(); }, 0},
        {"OK, then Cancel (Esc) to the question",
         [](QDialog& d) {
             dlg_ctl<QLineEdit>(&d, 1085)->setText(QStringLiteral("B"));
             dlg_ctl<QPushButton>(&d, 1)->click();
         },
         ID_CANCEL},
        {"OK, then OK to the question",
         [](QDialog& d) {
             dlg_ctl<QLineEdit>(&d, 1085)->setText(QStringLiteral("B"));
             dlg_ctl<QPushButton>(&d, 1)->click();
         },
         ID_OK},
    };
    const std::string env = work_.path().toStdString() + "/during.ENV";
    for (const Exit& x : exits) {
        SCOPED_TRACE(x.name);
        const WorkArea area = work_area;
        const std::vector<double> box = frame_box();
        const int ch = ch_font_catalog.GetCurrent(), en = en_font_catalog.GetCurrent();
        msg_capture().clear();
        if (x.answer) msg_capture().answers.push_back(x.answer);
        static bool canvas_kept;
        static bool in_cell;
        static std::string env_path;
        static void (*leave)(QDialog&);
        static CMvView* view;
        static CMainFrame* frame;
        canvas_kept = false;
        in_cell = false;
        env_path = env;
        leave = x.leave;
        view = view_;
        frame = frame_;
        set_modal_hook([](QDialog& d) {
            // The frame stands on the character cell meanwhile.
            in_cell = work_area.width == glyph_cell_width && work_area.height == glyph_cell_height;
            // Something records the environment meanwhile.
            write_env_file(env_path.c_str());
            // The window grows (the font lists were refilled): the canvas
            // under the maker's device context stays.
            const uchar* bits = view->canvas().constBits();
            frame->resize(frame->width() + 97, frame->height() + 61);
            for (int i = 0; i < 5; ++i) QApplication::processEvents();
            canvas_kept = view->canvas().constBits() == bits;
            leave(d);
            return d.result();
        });
        view_->OnCommand(ID_MFONT_ENP);
        set_modal_hook(nullptr);
        EXPECT_TRUE(in_cell);
        EXPECT_TRUE(canvas_kept) << "the canvas was replaced while the maker drew into it";
        EXPECT_EQ(work_area.x, area.x);
        EXPECT_EQ(work_area.y, area.y);
        EXPECT_EQ(work_area.width, area.width);
        EXPECT_EQ(work_area.height, area.height);
        EXPECT_EQ(frame_box(), box);
        EXPECT_EQ(ch_font_catalog.GetCurrent(), ch);
        EXPECT_EQ(en_font_catalog.GetCurrent(), en);
        EXPECT_EQ(cur_cmd, 0);
        WorkArea saved{};
        EXPECT_FALSE(char_maker_saved_work_area(&saved));
        const std::string written = text_of(env);
        EXPECT_NE(written.find("MaterialWH=1200.000000,600.000000"), std::string::npos);
        EXPECT_EQ(written.find("MaterialWH=100.000000"), std::string::npos);
        // The canvas follows the window once the maker is done.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        EXPECT_EQ(view_->canvas().size(), view_->viewport()->size());
    }
    // The program's own record at the end holds the operator's work area.
    app_.reset();
    const std::string at_exit = text_of(work_.path().toStdString() + "/MORVANE.ENV");
    EXPECT_NE(at_exit.find("MaterialWH=1200.000000,600.000000"), std::string::npos);
}

// In the started program: a drawing file opened, then Undo at once.  The
// opened shapes go; the work frame and what the drawing held stay.
TEST_F(StartedWithFonts, UndoRightAfterAnOpenTakesBackTheOpenedShapesOnly) {
    const int before = draw_list.no;
    ASSERT_NE(find_work_frame(), nullptr);
    // A file of two shapes, written from a drawing of its own.
    EHEAD mine = draw_list;
    ehead_init(&draw_list);
    new_line_xy(&draw_list, 0, 0, 50, 0);
    new_circle_xy(&draw_list, 20, 20, 5);
    static std::string file;
    file = work_.path().toStdString() + "/two.wrd";
    ASSERT_EQ(save_wrd_file(file.c_str()), 0);
    ehead_free(&draw_list);
    draw_list = mine;
    view_cmd_dialogs().ask_open_path = [](int* type, std::string* path) {
        *type = 1;
        *path = file;
        return 1;
    };
    drawing_modified = 0;
    ASSERT_TRUE(view_->OnCommand(ID_FILE_OPEN));
    ASSERT_EQ(draw_list.no, before + 2);
    ASSERT_TRUE(view_->OnCommand(ID_EDIT_UNDO));
    EXPECT_EQ(draw_list.no, before);
    EXPECT_NE(find_work_frame(), nullptr) << "the work frame stays";
}

// The image window on the started program: File > image opens it once,
// its load and save dialogs read and write images, the zoom commands scale
// the picture, the title and the scroll ranges, ESC keeps it open, and a
// 1-bit image is painted black on white.
#include <QAction>
#include <QLineEdit>
#include <QScrollBar>
#include <filesystem>

#include "app/filesvc.h"
#include "app/mainframe_logic.h"
#include "core/messages.h"
#include "files/filedlg.h"
#include "files/imagedlg.h"
#include "files/raster.h"
#include "platform/files.h"
#include "platform/qt/dlgutil.h"
#include "started_frame.h"
#include "view/cmdids.h"

namespace {

using ImageWindow = StartedFrame;

// w x h pixels: black where x < w / 2, else white, at the given depth.
Raster half_black(int w, int h, int bits) {
    Raster r;
    r.width = w;
    r.height = h;
    r.bits = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) r.pixels.push_back(x < w / 2 ? 0 : 255);
    return bits == 24 ? r : raster_at_depth(r, bits);
}

// Accepts the next file dialog with a path and a filter row (1-based).
void accept_file_dialog(const std::string& path, int row) {
    set_modal_hook([path, row](QDialog& d) {
        auto* dlg = dynamic_cast<CPicFileDialog*>(&d);
        if (!dlg) return 0;
        dlg->selectNameFilter(dlg->nameFilters().value(row - 1));
        dlg->selectFile(QString::fromStdString(path));
        dlg->accept();
        return dlg->result();
    });
}

}  // namespace

TEST_F(ImageWindow, LoadZoomScrollSaveAndEscape) {
    ASSERT_TRUE(menu_command_enabled(ID_FILE_IMAGE));
    command(ID_FILE_IMAGE);
    CImageDlg* w = image_window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("影像"));
    EXPECT_FALSE(w->commandEnabled(ID_IMAGE_SAVE)) << "nothing to save yet";
    command(ID_FILE_IMAGE);
    EXPECT_EQ(image_window(), w) << "made once";

    // Load a true-colour BMP through the window's dialog.
    const std::string bmp = std::string(work_dir) + "/WIDE.BMP";
    ASSERT_TRUE(atomic_write_file(bmp, bmp_bytes(half_black(300, 150, 24), 24)));
    accept_file_dialog(bmp, 3);
    w->action(ID_IMAGE_LOAD)->trigger();
    settle();
    ASSERT_TRUE(image_loaded());
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("影像 (Fit, 300 X 150 X True Color)"));

    // 3:1: 900 x 450 device pixels, a line step of 3, scroll positions kept
    // in image pixels and clamped to the picture.
    w->action(33924)->trigger();
    settle();
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("影像 (3:1, 300 X 150 X True Color)"));
    EXPECT_EQ(w->zoom().scaled_w, 900);
    EXPECT_EQ(w->zoom().scaled_h, 450);
    QScrollBar* h = w->canvas()->horizontalScrollBar();
    EXPECT_EQ(h->maximum(), 900 - w->canvas()->viewport()->width());
    EXPECT_EQ(h->singleStep(), 3);
    h->setValue(5000);
    settle();
    EXPECT_EQ(h->value(), h->maximum());
    EXPECT_EQ(w->zoom().scroll_x, mul_div(h->maximum(), 1, 3));
    w->action(33932)->trigger();  // 1:3: 100 x 50 fits, no scrolling
    settle();
    EXPECT_EQ(w->zoom().scaled_w, 100);
    EXPECT_EQ(w->zoom().line_step, 1);
    EXPECT_EQ(h->maximum(), 0);
    EXPECT_EQ(w->zoom().scroll_x, 0);

    // ESC keeps the window.
    QTest::keyClick(w, Qt::Key_Escape);
    settle();
    EXPECT_EQ(image_window(), w);
    EXPECT_TRUE(w->isVisible());

    // Save as "PCX 1(Mono)" (row 1): one bit of one plane; the row is kept
    // for the next save.
    const std::string pcx = std::string(work_dir) + "/MONO.PCX";
    accept_file_dialog(pcx, 1);
    w->action(ID_IMAGE_SAVE)->trigger();
    settle();
    Raster back;
    ASSERT_EQ(read_raster_file(pcx, &back), RASTER_OK);
    EXPECT_EQ(back.bits, 1);
    EXPECT_EQ(back.rgb(10, 10), 0u);
    EXPECT_EQ(back.rgb(290, 10), 0xFFFFFFu);
    int shown_row = 0;
    set_modal_hook([&](QDialog& d) {
        auto* dlg = dynamic_cast<CPicFileDialog*>(&d);
        if (!dlg) return 0;
        shown_row = static_cast<int>(dlg->nameFilters().indexOf(dlg->selectedNameFilter())) + 1;
        return 0;
    });
    w->action(ID_IMAGE_SAVE)->trigger();
    settle();
    EXPECT_EQ(shown_row, 1);

    // A file that is not there: message 2023, the image stays.
    EXPECT_EQ(image_load_file(std::string(work_dir) + "/NONE.PCX"), RASTER_MISSING);
    EXPECT_TRUE(image_loaded());
    EXPECT_EQ(current_image().width, 300);
}

TEST_F(ImageWindow, OneBitImagesPaintBlackOnWhite) {
    command(ID_FILE_IMAGE);
    CImageDlg* w = image_window();
    ASSERT_NE(w, nullptr);
    const std::string pcx = std::string(work_dir) + "/HALF.PCX";
    ASSERT_TRUE(atomic_write_file(pcx, pcx_bytes(half_black(64, 32, 1), 1)));
    ASSERT_EQ(image_load_file(pcx), RASTER_OK);
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("影像 (Fit, 64 X 32 X 1)"));
    w->action(33922)->trigger();  // 1:1
    settle();
    const QImage shot = w->canvas()->viewport()->grab().toImage();
    ASSERT_GE(shot.width(), 64);
    EXPECT_EQ(shot.pixel(5, 5) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(shot.pixel(60, 5) & 0xFFFFFF, 0xFFFFFFu);

    // Closing deletes the window; the image stays for the next one.
    w->close();
    settle();
    EXPECT_EQ(image_window(), nullptr);
    EXPECT_TRUE(image_loaded());
    command(ID_FILE_IMAGE);
    ASSERT_NE(image_window(), nullptr);
    EXPECT_EQ(image_window()->windowTitle(), QString::fromUtf8("影像 (Fit, 64 X 32 X 1)"));
}

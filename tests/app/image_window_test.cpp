// The image window on the started program: File > image opens it once,
// its load and save dialogs read and write images, the zoom commands scale
// the picture, the title and the scroll ranges, ESC keeps it open, a 1-bit
// image is painted black on white, and vectorise adds the shapes the real
// raster-to-vector library traces.
#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <QRadioButton>
#include <QScrollBar>
#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#include <dlfcn.h>
#include <link.h>
#endif

#include "app/filesvc.h"
#include "app/mainframe_logic.h"
#include "core/layer.h"
#include "core/messages.h"
#include "files/filedlg.h"
#include "files/imagedlg.h"
#include "files/raster.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "started_frame.h"
#include "tests/dorvik/modal_watcher.h"
#include "tests/support/sane_config.h"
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
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("影像 (充滿, 300 X 150 X 全彩)"));

    // 3:1: 900 x 450 device pixels, a line step of 3, scroll positions kept
    // in image pixels and clamped to the picture.
    w->action(33924)->trigger();
    settle();
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("影像 (3:1, 300 X 150 X 全彩)"));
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

    // Save as "PCX 1 位元(單色)" (row 1): one bit of one plane; the row is kept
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
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("影像 (充滿, 64 X 32 X 1)"));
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
    EXPECT_EQ(image_window()->windowTitle(), QString::fromUtf8("影像 (充滿, 64 X 32 X 1)"));
}

// Vectorise (33905) through the real library: the options dialog's
// "long straight lines" gives closed polylines of lines, which join the
// drawing as one undo step; Cancel changes nothing.
TEST_F(ImageWindow, VectoriseAddsTheTracedShapesAsOneUndoStep) {
    ModalWatcher watcher;
    command(ID_FILE_IMAGE);
    CImageDlg* w = image_window();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->commandEnabled(ID_IMAGE_VECTORIZE)) << "no image yet";
    Raster sq = half_black(200, 200, 1);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) sq.pixels[y * 200 + x] = x >= 40 && x < 160 && y >= 40 && y < 160 ? 0 : 1;
    sq.xdpi = sq.ydpi = 300;
    set_current_image(std::move(sq));
    ASSERT_TRUE(w->commandEnabled(ID_IMAGE_VECTORIZE));

    const int before = draw_list.no;
    set_modal_hook([](QDialog& d) {
        if (d.objectName() != "280") return 0;
        return 0;  // cancelled
    });
    w->action(ID_IMAGE_VECTORIZE)->trigger();
    settle();
    EXPECT_EQ(draw_list.no, before);

    VectorizeOptions shown;
    set_modal_hook([&](QDialog& d) {
        auto* dlg = dynamic_cast<CVectorizeDlg*>(&d);
        if (!dlg) return 0;
        shown = dlg->options();
        dlg_ctl<QRadioButton>(dlg, 1229)->click();  // long straight lines
        dlg_ctl<QRadioButton>(dlg, 1221)->click();
        dlg_ctl<QRadioButton>(dlg, 1220)->click();  // back to outlines
        d.accept();
        return dlg->result();
    });
    w->action(ID_IMAGE_VECTORIZE)->trigger();
    settle();
    EXPECT_EQ(shown.level, 1);
    EXPECT_EQ(shown.recognise, 0);
    EXPECT_EQ(vectorize_options().recognise, 1) << "kept for the next run";
    EXPECT_EQ(vectorize_options().mode, 0);
    ASSERT_GT(draw_list.no, before);
    for (ENODE* e = draw_list.first; e; e = e->next) {
        if (e->type != ET_PLINE || layer_table.IsSys(e->layer)) continue;
        EXPECT_TRUE(e->flags & EF_CLOSED);
        for (ENODE* s = as_pline(e)->segs.first; s; s = s->next) EXPECT_EQ(s->type, ET_LINE);
    }
    command(ID_EDIT_UNDO);
    EXPECT_EQ(draw_list.no, before);
}

namespace {

// SANE's test backend in the process's scanner folder: two devices
// scanning a grid as line art at 50 dots per inch.
struct SaneTestBackend : SaneBackends {
    SaneTestBackend()
        : SaneBackends("test\n", {{"test.conf", "number_of_devices 2\nmode Gray\ndepth 1\nresolution 50\n"
                                                "test-picture \"Grid\"\n"}}) {}
};

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The scanner library's test backend reads in a thread of its own, and a
// read cancelled at the end of the frame can leave that thread's buffer
// unfreed. The backend is kept loaded (see below) so the leak check can name
// it; what this program allocates is checked by every other case.
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }
#endif

// A scanning service that offers no scanner (no backend configured): both
// scanner commands end at once with the message, no empty list is shown to
// close.
TEST_F(ImageWindow, ScannerCommandsWithoutADeviceSaySo) {
    SaneBackends none("\n");
    ASSERT_TRUE(none.ok());
    install_msg_capture();
    command(ID_FILE_IMAGE);
    CImageDlg* w = image_window();
    ASSERT_NE(w, nullptr);
    int dialogs = 0;
    set_modal_hook([&](QDialog& d) {
        ++dialogs;
        d.reject();
        return d.result();
    });
    const std::string said = load_str(2965);
    for (int id : {ID_IMAGE_SELECT_SCANNER, ID_IMAGE_SCAN}) {
        msg_capture().clear();
        w->action(id)->trigger();
        settle();
        ASSERT_EQ(msg_capture().boxes.size(), 1u) << id;
        EXPECT_EQ(msg_capture().boxes[0].text, said) << id;
        EXPECT_FALSE(QApplication::overrideCursor()) << id;
    }
    EXPECT_EQ(dialogs, 0);
    set_modal_hook(nullptr);
}

TEST_F(ImageWindow, ScannerChoiceAndAScanOfTheTestBackend) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler scanner_library_allocations;
    // The scanner library unloads its backends when a session ends; held
    // here with RTLD_NODELETE, the test backend stays mapped until the leak
    // check at exit, so its allocations carry its name.
    void* sane_library = dlopen("libsane.so.1", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(sane_library, nullptr);
    link_map* where = nullptr;
    ASSERT_EQ(dlinfo(sane_library, RTLD_DI_LINKMAP, &where), 0);
    const std::string backend =
        std::filesystem::path(where->l_name).parent_path().string() + "/sane/libsane-test.so.1";
    dlclose(sane_library);
    ASSERT_NE(dlopen(backend.c_str(), RTLD_NOW | RTLD_NODELETE), nullptr) << backend;
#endif
    SaneTestBackend sane;
    ASSERT_TRUE(sane.ok());
    command(ID_FILE_IMAGE);
    CImageDlg* w = image_window();
    ASSERT_NE(w, nullptr);

    QStringList names;
    set_modal_hook([&](QDialog& d) {
        auto* list = d.findChild<QListWidget*>("devices");
        if (!list) return 0;
        EXPECT_EQ(d.windowTitle(), QString::fromUtf8("選擇掃瞄機"));
        for (int i = 0; i < list->count(); ++i) names << list->item(i)->data(Qt::UserRole).toString();
        list->setCurrentRow(0);
        d.accept();
        return d.result();
    });
    w->action(ID_IMAGE_SELECT_SCANNER)->trigger();
    settle();
    EXPECT_EQ(names, (QStringList{"test:0", "test:1"}));
    EXPECT_EQ(image_scanner(), "test:0");

    w->action(ID_IMAGE_SCAN)->trigger();
    settle();
    ASSERT_TRUE(image_loaded());
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("影像 (充滿, 157 X 196 X 1)"));
    EXPECT_EQ(current_image().xdpi, 50);

    // scanimage's picture of the same device: a set bit is black.
    const std::string pbm = sane.folder() + "/scan.pbm";
    const std::string cmd = "SANE_CONFIG_DIR='" + sane.folder() + "' scanimage -d test:0 --format=pnm > '" + pbm + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string bytes;
    ASSERT_TRUE(read_file_bytes(pbm, bytes));
    // "P4", comment lines, width, height, one blank, the rows.
    size_t at = 0;
    std::vector<int> fields;
    while (fields.size() < 3 && at < bytes.size()) {
        if (bytes[at] == '#') {
            at = bytes.find('\n', at);
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
            ++at;
            continue;
        }
        const size_t end = bytes.find_first_of(" \t\r\n", at);
        const std::string tok = bytes.substr(at, end - at);
        fields.push_back(tok == "P4" ? 4 : std::atoi(tok.c_str()));
        at = end;
    }
    ++at;
    ASSERT_EQ(fields, (std::vector<int>{4, 157, 196}));
    const int pw = fields[1], ph = fields[2];
    const size_t stride = (pw + 7) / 8;
    ASSERT_GE(bytes.size(), at + stride * ph);
    int black = 0;
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            const bool set = (static_cast<uint8_t>(bytes[at + y * stride + x / 8]) >> (7 - x % 8)) & 1;
            black += set;
            ASSERT_EQ(current_image().rgb(x, y), set ? 0u : 0xFFFFFFu) << x << "," << y;
        }
    EXPECT_GT(black, 0);
    EXPECT_LT(black, pw * ph);
}

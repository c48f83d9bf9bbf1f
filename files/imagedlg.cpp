/*
 * Holds the program's one current raster image and the window that shows it. An image arrives from
 * a file or a scanner, is moved into g_image, and the open window then rebuilds its picture, zoom,
 * title and scroll bars from it. The canvas keeps no image of its own: it draws the dialog's
 * picture with the dialog's zoom state. Saving and vectorising read g_image again, not the
 * displayed picture. Vectorising passes through a temporary picture file and splices the resulting
 * entities into the drawing. Image, scanner, folder and save row outlive the window, since they
 * are file-level state.
 */
#include "files/imagedlg.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "files/filedlg.h"
#include "platform/encoding.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"
#include "platform/files.h"
#include "platform/reset.h"
#include "platform/sane/scanner.h"
#include "view/viewhost.h"

namespace {

constexpr int kStrFileMissing = 2023;
constexpr int kStrWriteError = 2025;
constexpr int kStrErrorTitle = 2001;
constexpr int kStrImageRefused = 2942;

// The current image; an empty Raster means none is loaded, and image_loaded() tests just that.
Raster g_image;
// The one open image window, or null. The window deletes itself on closing and its destructor
// clears this pointer.
CImageDlg* g_window = nullptr;
// The folder and save row the image dialogs keep for the program run.
std::string g_folder;
// Counts from 1 and doubles as the save type, so row 1 is the first entry of kSaveLabels.
int g_save_row = 1;
std::string g_scanner;

// Puts the state back to its start values. The emptied folder makes start_folder() fall back to
// work_dir, and the emptied scanner name makes image_scan() take the first device offered.
void reset_image_state() {
    g_image = Raster{};
    g_scanner.clear();
    g_folder.clear();
    g_save_row = 1;
}
// The variable exists for its initialiser, which registers the reset function during static
// initialisation, before any image command can run.
const bool registered_ = register_reset(&reset_image_state);

std::string start_folder() { return g_folder.empty() ? std::string(work_dir) : g_folder; }
// Keeps the folder part of a chosen path. A bare name such as "a.pcx" has no parent path, and the
// folder remembered before then stays.
void remember_folder(const std::string& path) {
    const std::string f = std::filesystem::path(path).parent_path().string();
    if (!f.empty()) g_folder = f;
}

struct ZoomItem {
    int id;
    const char* text;
};
// The ids written as "+ 1" to "+ 3" rely on the zoom commands being numbered consecutively:
// ID_IMAGE_ZOOM_1_1 + 1 is 2:1, ID_IMAGE_ZOOM_1_2 + 1 is 1:3. Renumbering them must keep these
// runs together.
constexpr ZoomItem kZoomItems[] = {
    {ID_IMAGE_ZOOM_FIT, "充滿"},     {ID_IMAGE_ZOOM_1_1, "1:1"},     {ID_IMAGE_ZOOM_1_1 + 1, "2:1"},
    {ID_IMAGE_ZOOM_1_1 + 2, "3:1"},  {ID_IMAGE_ZOOM_1_1 + 3, "4:1"}, {ID_IMAGE_ZOOM_5_1, "5:1"},
    {ID_IMAGE_ZOOM_10_1, "10:1"},    {ID_IMAGE_ZOOM_1_2, "1:2"},     {ID_IMAGE_ZOOM_1_2 + 1, "1:3"},
    {ID_IMAGE_ZOOM_1_2 + 2, "1:4"},  {ID_IMAGE_ZOOM_1_5, "1:5"},     {ID_IMAGE_ZOOM_1_10, "1:10"}};

// The position plus 1 is the save type. The first four are PCX and the rest BMP, a split that
// saveCommand() repeats as "<= 4", so a change of order here must be made there too.
const char* const kSaveLabels[kRasterSaveTypes] = {
    "PCX 1 位元(單色)",   "PCX 4 位元(16 色)",  "PCX 8 位元(256 色)",
    "PCX 24 位元(全彩)",  "BMP 1 位元(單色)",   "BMP 4 位元(16 色)",
    "BMP 8 位元(256 色)", "BMP 16 位元(高彩)", "BMP 24 位元(全彩)"};

}  // namespace

// --- the image ------------------------------------------------------------------------
int image_loaded() { return g_image.empty() ? 0 : 1; }
// Hands out a reference to the shared image, not a copy: what it refers to changes with the next
// load, scan or free.
const Raster& current_image() { return g_image; }

// Takes over the caller's pixels without copying them, then has the open window rebuild what it
// derived from the old image. The assignment comes first because imageChanged() reads g_image.
void set_current_image(Raster&& img) {
    g_image = std::move(img);
    if (g_window) g_window->imageChanged();
}

void image_free() {
    g_image = Raster{};
    if (g_window) g_window->imageChanged();
}

// Reads into a local raster, so that g_image is replaced only after RASTER_OK. A missing file gets
// its own message; other failures show the reader's reason. The read result is returned in each
// case.
int image_load_file(const std::string& path) {
    Raster img;
    std::string why;
    const int r = read_raster_file(path, &img, &why);
    if (r == RASTER_MISSING) {
        file_error(kStrFileMissing, path.c_str());
        return r;
    }
    if (r != RASTER_OK) {
        // Every refusal says why, and of which file; the image stays.
        std::vector<char> text(std::strlen(load_str(kStrImageRefused)) + why.size() + 1);
        // The buffer holds the format's length plus the reason's length plus the terminator,
        // enough for the reason put in place of one "%s".
        std::snprintf(text.data(), text.size(), load_str(kStrImageRefused), why.c_str());
        const std::string shown = std::string(text.data()) + " \"" + path_text(path) + "\"";
        msg_box_beep(load_str(kStrErrorTitle), shown.c_str());
        return r;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    set_current_image(std::move(img));
    QApplication::restoreOverrideCursor();
    return RASTER_OK;
}

// Converts the raster to a form Qt can draw. Indexed images become 8-bit with a colour table, also
// those of 1 bit, because the raster stores one byte per pixel; the others are copied as three
// bytes per pixel. An empty raster gives a null QImage, which the canvas tests for.
QImage raster_to_qimage(const Raster& img) {
    if (img.empty()) return {};
    if (img.indexed()) {
        QImage q(img.width, img.height, QImage::Format_Indexed8);
        QList<QRgb> table;
        if (img.bits == 1) {
            table = {qRgb(0, 0, 0), qRgb(255, 255, 255)};  // black on white
        } else {
            // QRgb carries alpha in its top byte; setting it makes the palette colours opaque.
            for (uint32_t c : img.palette) table << (0xFF000000u | c);
        }
        while (table.size() < 256) table << qRgb(0, 0, 0);
        // The table was filled up with black to 256 entries first, so each possible pixel byte has
        // a colour.
        q.setColorTable(table);
        // Rows are copied one by one because QImage pads its scan lines to 4 bytes while the
        // raster's rows follow each other without a gap: 5 pixels of 8 bits take 5 bytes here and
        // 8 in the QImage.
        for (int y = 0; y < img.height; ++y)
            std::memcpy(q.scanLine(y), &img.pixels[static_cast<size_t>(y) * img.width], img.width);
        return q;
    }
    QImage q(img.width, img.height, QImage::Format_RGB888);
    for (int y = 0; y < img.height; ++y)
        std::memcpy(q.scanLine(y), &img.pixels[static_cast<size_t>(y) * img.width * 3], static_cast<size_t>(img.width) * 3);
    return q;
}

const char* image_save_filter_label(int type) {
    return type >= 1 && type <= kRasterSaveTypes ? kSaveLabels[type - 1] : "";
}

CImageDlg* image_window() { return g_window; }

// Creates the window on the first call and otherwise brings the existing one to the front; the
// owner matters only when a window is created.
CImageDlg* open_image_window(QWidget* owner) {
    if (!g_window) {
        g_window = new CImageDlg(owner);
        g_window->setAttribute(Qt::WA_DeleteOnClose);
    }
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
    return g_window;
}

// --- the canvas --------------------------------------------------------------------------
CImageCanvas::CImageCanvas(CImageDlg* dlg) : QAbstractScrollArea(dlg), dlg_(dlg) {
    setObjectName("imageCanvas");
    viewport()->setAutoFillBackground(true);
}

// Sets the bars' ranges from the scaled image size and the viewport. With 1000 scaled pixels in a
// 480-pixel viewport the range is 0 to 520; a picture that fits, the fit mode or no image gives 0
// to 0. It must run after each change of image or zoom.
void CImageCanvas::updateScrollBars() {
    // Changing a range can show or hide a bar, which resizes the viewport and calls resizeEvent().
    // The flag keeps that from entering this method again.
    updating_ = true;
    const ImageZoom& z = dlg_->zoom();
    const QSize client = viewport()->size();
    const bool scrolls = image_loaded() && !z.fit();
    struct Bar {
        QScrollBar* bar;
        int scaled, client;
    } bars[] = {{horizontalScrollBar(), z.scaled_w, client.width()}, {verticalScrollBar(), z.scaled_h, client.height()}};
    for (const Bar& b : bars) {
        const int max = scrolls ? std::max(0, b.scaled - b.client) : 0;
        b.bar->setRange(0, max);
        b.bar->setPageStep(std::max(1, b.client));
        b.bar->setSingleStep(z.line_step);
        if (max == 0) b.bar->setValue(0);
    }
    updating_ = false;
}

void CImageCanvas::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    if (!updating_) updateScrollBars();
}

// Replaces the base class's scrolling: the position is stored in the dialog's zoom state,
// converted by to_image(), and the viewport is redrawn by paintEvent().
void CImageCanvas::scrollContentsBy(int, int) {
    ImageZoom& z = dlg_->zoom();
    const int x = z.to_image(horizontalScrollBar()->value());
    const int y = z.to_image(verticalScrollBar()->value());
    if (x == z.scroll_x && y == z.scroll_y) return;
    z.scroll_x = x;
    z.scroll_y = y;
    viewport()->update();
}

void CImageCanvas::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), palette().color(QPalette::Window));
    const QImage& pic = dlg_->picture();
    if (pic.isNull() || viewport()->width() <= 0 || viewport()->height() <= 0) return;
    const ImageZoom& z = dlg_->zoom();
    if (z.fit()) {
        // Fit mode stretches the picture to the whole viewport, without keeping its proportions.
        p.drawImage(viewport()->rect(), pic);
        return;
    }
    const int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
    // The whole scaled picture is placed so that the scrolled part falls into the viewport, and
    // the painter clips the rest. With the horizontal bar at 100 the picture starts at x = -100.
    p.drawImage(QRect(-sx, -sy, z.scaled_w, z.scaled_h), pic);
}

void CImageCanvas::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) dlg_->setLastClick(e->position().toPoint(), static_cast<int>(e->modifiers()));
}

// --- the window -----------------------------------------------------------------------------
CImageDlg::CImageDlg(QWidget* owner) : QDialog(owner) {
    setObjectName("321");
    setModal(false);
    menu_ = new QMenuBar(this);
    QMenu* image = menu_->addMenu(QString::fromUtf8("影像處理(&I)"));
    const struct {
        int id;
        const char* text;
    } items[] = {{ID_IMAGE_LOAD, " 讀入影像檔(&L)"},
                 {ID_IMAGE_SAVE, "儲存影像檔(&S)"},
                 {ID_IMAGE_SCAN, "掃瞄圖形(&A)..."},
                 {ID_IMAGE_SELECT_SCANNER, "選擇掃瞄機(&E)..."},
                 {ID_IMAGE_VECTORIZE, "向量化(&R)"}};
    for (const auto& it : items) {
        QAction* a = image->addAction(QString::fromUtf8(it.text));
        // The command id serves as object name; action() and updateActions() find the menu entries
        // by it.
        a->setObjectName(QString::number(it.id));
        // The lambda captures the id by value, since it runs long after the table and the loop
        // variable are gone.
        const int id = it.id;
        connect(a, &QAction::triggered, this, [this, id] { command(id); });
    }
    QMenu* zoom = menu_->addMenu(QString::fromUtf8("顯示比例(&V)"));
    for (const ZoomItem& it : kZoomItems) {
        QAction* a = zoom->addAction(QString::fromUtf8(it.text));
        a->setObjectName(QString::number(it.id));
        a->setCheckable(true);
        const int id = it.id;
        connect(a, &QAction::triggered, this, [this, id] { command(id); });
    }
    connect(image, &QMenu::aboutToShow, this, [this] { updateActions(); });
    connect(zoom, &QMenu::aboutToShow, this, [this] { updateActions(); });

    canvas_ = new CImageCanvas(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(menu_);
    layout->addWidget(canvas_);
    resize(480, 360);
    zoom_ = ImageZoom{};
    if (image_loaded()) {
        picture_ = raster_to_qimage(g_image);
        zoom_.set(1, 1, g_image.width, g_image.height);
    }
    updateActions();
    refreshTitle();
    canvas_->updateScrollBars();
}

CImageDlg::~CImageDlg() {
    // Without this, open_image_window() would show a deleted window, and a change of image would
    // call into it.
    if (g_window == this) g_window = nullptr;
}

QAction* CImageDlg::action(int id) const { return menu_->findChild<QAction*>(QString::number(id)); }

// Decides both the greying of menu entries and, in command(), whether a command runs. Saving,
// vectorising and the zooms need an image; loading and scanning do not.
bool CImageDlg::commandEnabled(int id) const {
    switch (id) {
    case ID_IMAGE_LOAD: return true;
    case ID_IMAGE_SAVE: return image_loaded();
    case ID_IMAGE_VECTORIZE: return image_loaded();
    case ID_IMAGE_SCAN:
    case ID_IMAGE_SELECT_SCANNER: return true;
    default: return id >= ID_IMAGE_ZOOM_FIT && id <= ID_IMAGE_ZOOM_LAST && image_loaded();
    }
}

void CImageDlg::updateActions() {
    for (QAction* a : menu_->findChildren<QAction*>()) {
        bool ok = false;
        const int id = a->objectName().toInt(&ok);
        // Actions without a numeric name, such as those of the menus themselves, are no commands
        // and are passed over.
        if (!ok) continue;
        a->setEnabled(commandEnabled(id));
        // Qt toggles a checkable action when it is clicked, so choosing the current zoom again
        // removes its tick. As this also runs before a menu opens, the tick is back when the menu
        // is next seen.
        if (a->isCheckable()) a->setChecked(id == zoom_.cmd);
    }
}

void CImageDlg::refreshTitle() {
    setWindowTitle(qs_big5(image_title(zoom_, image_loaded() ? &g_image : nullptr)));
}

// Rebuilds everything derived from g_image and returns to fit mode. It also runs after
// image_free(): the picture is then null and the canvas paints just its background.
void CImageDlg::imageChanged() {
    picture_ = raster_to_qimage(g_image);
    zoom_.cmd = ID_IMAGE_ZOOM_FIT;
    zoom_.set(1, 1, g_image.width, g_image.height);
    refreshTitle();
    updateActions();
    canvas_->updateScrollBars();
    canvas_->viewport()->update();
}

void CImageDlg::setZoomCommand(int id) {
    if (id == zoom_.cmd) return;
    zoom_.cmd = id;
    // The ratio stays 1:1 if image_zoom_of() sets nothing for the id.
    int n = 1, d = 1;
    image_zoom_of(id, &n, &d);
    zoom_.set(n, d, g_image.width, g_image.height);
    refreshTitle();
    // The new ranges are set before the bars go back to 0, so a new zoom starts at the picture's
    // top left corner.
    canvas_->updateScrollBars();
    canvas_->horizontalScrollBar()->setValue(0);
    canvas_->verticalScrollBar()->setValue(0);
    updateActions();
    canvas_->viewport()->update();
}

void CImageDlg::command(int id) {
    // The check is repeated here because a command can arrive by a direct call as well as from an
    // enabled menu entry.
    if (!commandEnabled(id)) return;
    if (id == ID_IMAGE_LOAD) loadCommand();
    else if (id == ID_IMAGE_SAVE) saveCommand();
    else if (id == ID_IMAGE_VECTORIZE) vectorizeCommand();
    else if (id == ID_IMAGE_SCAN) scanCommand();
    else if (id == ID_IMAGE_SELECT_SCANNER) selectScannerCommand();
    else if (id >= ID_IMAGE_ZOOM_FIT && id <= ID_IMAGE_ZOOM_LAST) setZoomCommand(id);
}

void CImageDlg::loadCommand() {
    // The dialog's title is the menu text without its leading blank and mnemonic sign: "
    // 讀入影像檔(&L)" becomes "讀入影像檔(L)".
    CPicFileDialog dlg(true, action(ID_IMAGE_LOAD)->text().trimmed().remove('&'), qs_path(start_folder()),
                       {{"所有影像檔 (PCX, BMP)", {"*.PCX", "*.BMP"}},
                        {"PCX 影像檔", {"*.PCX"}},
                        {"BMP 影像檔", {"*.BMP"}}},
                       QString(), this);
    if (run_modal(dlg) != QDialog::Accepted || dlg.GetChosenPath().empty()) return;
    // Remembered before reading, so the next dialog opens in this folder even if the file is
    // refused.
    remember_folder(dlg.GetChosenPath());
    image_load_file(dlg.GetChosenPath());
}

// The chosen filter decides the format, not the extension typed. One filter is offered per save
// type, in type order, so its position plus 1 is the type passed on.
void CImageDlg::saveCommand() {
    std::vector<FileFilter> filters;
    for (int t = 1; t <= kRasterSaveTypes; ++t)
        filters.push_back({kSaveLabels[t - 1], {t <= 4 ? "*.PCX" : "*.BMP"}});
    CPicFileDialog dlg(false, action(ID_IMAGE_SAVE)->text().remove('&'), qs_path(start_folder()), filters, QString(),
                       this);
    dlg.selectNameFilter(dlg.nameFilters().value(g_save_row - 1));
    if (run_modal(dlg) != QDialog::Accepted || dlg.GetChosenPath().empty()) return;
    // The fifth filter, "BMP 1 位元(單色)", has index 4 and gives row 5. A filter not in the list
    // gives -1 + 1 = 0, and nothing is saved.
    const int row = static_cast<int>(dlg.nameFilters().indexOf(dlg.selectedNameFilter())) + 1;
    if (row < 1) return;
    g_save_row = row;
    remember_folder(dlg.GetChosenPath());
    std::string path = dlg.GetChosenPath();
    if (std::filesystem::path(path).extension().empty()) path += row <= 4 ? ".PCX" : ".BMP";
    QApplication::setOverrideCursor(Qt::WaitCursor);
    save_raster_file(path, g_image, row);
    QApplication::restoreOverrideCursor();
}

void CImageDlg::keyPressEvent(QKeyEvent* e) {
    // ESC does not close the window (the dialog would reject on it); other
    // keys do nothing either.
    e->accept();
}

// Collects the entities in a list of its own, so a cancelled dialog or an empty result leaves the
// drawing as it was. They are measured and stamped while still apart from the drawing's other
// entities, then spliced in. The list is freed on both paths.
void CImageDlg::vectorizeCommand() {
    EHEAD made;
    ehead_init(&made);
    if (image_vectorize(this, &made) > 0 && made.no > 0) {
        // The new entities join the drawing as one undo step.
        measure_ehead(&made);
        stamp_ehead_record(&made);
        ehead_splice(&draw_list, &made);
        view_host().invalidate();
    }
    ehead_free(&made);
}

// --- the vectorise options -----------------------------------------------------------------
namespace {

// Adds a label and its radio buttons to the row. The given id becomes a button's object name,
// while its id in the group is its position from 0; the options are stored as these positions, so
// level "3" is 2.
QButtonGroup* radio_group(QDialog* dlg, QBoxLayout* row, const char* label, int label_id,
                          std::initializer_list<std::pair<int, const char*>> buttons) {
    auto* l = new QLabel(QString::fromUtf8(label), dlg);
    if (label_id) l->setObjectName(QString::number(label_id));
    row->addWidget(l);
    auto* g = new QButtonGroup(dlg);
    int n = 0;
    for (const auto& [id, text] : buttons) {
        auto* b = new QRadioButton(QString::fromUtf8(text), dlg);
        b->setObjectName(QString::number(id));
        g->addButton(b, n++);
        row->addWidget(b);
    }
    row->addStretch(1);
    return g;
}

// An option value without a button selects the first one, so a group does not start without a
// choice. The group must hold at least one button.
void check(QButtonGroup* g, int v) {
    QAbstractButton* b = g->button(v);
    if (!b) b = g->button(0);
    b->setChecked(true);
}

}  // namespace

// Builds one row per option and ticks the buttons from the given options; options() reads them
// back in the same numbering.
CVectorizeDlg::CVectorizeDlg(QWidget* parent, const VectorizeOptions& o) : QDialog(parent) {
    setObjectName("280");
    setWindowTitle(QString::fromUtf8("向量化"));
    auto* v = new QVBoxLayout(this);
    auto row = [&] {
        auto* h = new QHBoxLayout;
        v->addLayout(h);
        return h;
    };
    mode_ = radio_group(this, row(), "辨識模式:", 0, {{1220, "輪廓線"}, {1221, "中心線"}});
    level_ = radio_group(this, row(), "辨識等級:", 1222, {{1223, "1"}, {1224, "2"}, {1225, "3"}, {1226, "4"}});
    recognise_ = radio_group(this, row(), "辨識為:", 1227, {{1228, "曲線"}, {1229, "長直線"}, {1230, "不要"}});
    curve_level_ = radio_group(this, row(), "曲線等級:", 1231, {{1232, "1"}, {1233, "2"}, {1234, "3"}, {1235, "4"}});
    check(mode_, o.mode);
    check(level_, o.level);
    check(recognise_, o.recognise);
    check(curve_level_, o.curve_level);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString::fromUtf8("確認"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
}

VectorizeOptions CVectorizeDlg::options() const {
    VectorizeOptions o;
    // checkedId() is -1 when no button is checked; max() turns that into the first choice.
    o.mode = std::max(0, mode_->checkedId());
    o.level = std::max(0, level_->checkedId());
    o.recognise = std::max(0, recognise_->checkedId());
    o.curve_level = std::max(0, curve_level_->checkedId());
    return o;
}

// Asks for the options, writes the image to a temporary picture file and has the library vectorise
// it into out. Returns -1 on cancel, VECTORIZE_FAILED when the file cannot be written, else the
// library's result.
int image_vectorize(QWidget* parent, EHEAD* out) {
    CVectorizeDlg dlg(parent, vectorize_options());
    if (run_modal(dlg) != QDialog::Accepted) return -1;
    // Stored before the work starts, so the dialog shows these choices next time even if writing
    // or vectorising fails.
    vectorize_options() = dlg.options();
    // The image and the library's vector file live in a folder of their
    // own, removed with both after the reading.
    QTemporaryDir folder;
    const std::string pcx = folder.path().toStdString() + "/#image.pcx";
    // The folder is tested first; if it could not be created, no write is tried. The folder object
    // must live until vectorize_image() returns, since its destructor deletes the files.
    if (!folder.isValid() || !atomic_write_file(pcx, pcx_bytes(g_image, 1))) {
        file_error(kStrWriteError, pcx.c_str());
        return VECTORIZE_FAILED;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int r = vectorize_image(vectorize_options(), pcx.c_str(), out);
    QApplication::restoreOverrideCursor();
    return r;
}

// --- scanning ----------------------------------------------------------------------------------
std::string& image_scanner() { return g_scanner; }

namespace {

// Why a scanner command ends without an image: the scanning service's
// status in words, or that it offers no scanner at all.
void scan_failed_box(int status, bool no_device) {
    constexpr int kStrNoScanner = 2965, kStrScanFailed = 2966, kStrScanFormat = 2967;
    if (no_device) {
        error_box(load_str(kStrNoScanner));
    } else if (status == kScanUnsupported) {
        error_box(load_str(kStrScanFormat));
    } else {
        char text[400];
        // The status text is converted to Big5 to match the message it is put into; a text too
        // long for the buffer is cut.
        std::snprintf(text, sizeof text, load_str(kStrScanFailed), utf8_to_big5(scan_status_text(status)).c_str());
        error_box(text);
    }
}

// The scanners the scanning service offers; with none, or when the service
// fails, the message is shown and the status returned (0 with devices).
int offered_scanners(std::vector<ScanDevice>* devices) {
    const int st = scan_devices(devices);
    if (st != 0) {
        scan_failed_box(st, false);
        return st;
    }
    if (devices->empty()) {
        scan_failed_box(0, true);
        // An empty device list is no error to the service, whose status was 0. A failure status is
        // returned instead, so that callers stop before using the first device.
        return kScanUnsupported;
    }
    return 0;
}

}  // namespace

// Lets the operator choose the scanner for later scans. Returns 0 when one was chosen, 2 on
// cancel, or the status of a failed search; on the last two g_scanner stays unchanged.
int image_select_scanner(QWidget* parent) {
    std::vector<ScanDevice> devices;
    // Nothing to choose from: said at once, no empty list to close.
    if (const int st = offered_scanners(&devices)) return st;
    QDialog dlg(parent);
    dlg.setObjectName("selectScanner");
    dlg.setWindowTitle(QString::fromUtf8("選擇掃瞄機"));
    auto* v = new QVBoxLayout(&dlg);
    auto* list = new QListWidget(&dlg);
    list->setObjectName("devices");
    for (const ScanDevice& d : devices) {
        auto* item = new QListWidgetItem(QString::fromStdString(d.name + "  " + d.vendor + " " + d.model), list);
        // The row shows name, vendor and model, but the bare device name is kept with it, as that
        // is what scan_acquire() is given.
        item->setData(Qt::UserRole, QString::fromStdString(d.name));
        if (d.name == g_scanner) list->setCurrentItem(item);
    }
    // With no earlier choice, or when that scanner is no longer offered, the first row is
    // preselected so that OK has something to take.
    if (!list->currentItem() && list->count() > 0) list->setCurrentRow(0);
    v->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
    v->addWidget(buttons);
    if (run_modal(dlg) != QDialog::Accepted || !list->currentItem()) return 2;
    g_scanner = list->currentItem()->data(Qt::UserRole).toString().toStdString();
    return 0;
}

// Scans one frame and makes it the current image. Returns 1 on success, else the status whose
// message was already shown; the old image stays on failure.
int image_scan() {
    std::string device = g_scanner;
    if (device.empty()) {
        std::vector<ScanDevice> devices;
        if (const int st = offered_scanners(&devices)) return st;
        // The first device is used for this scan but not stored in g_scanner, so the next scan
        // searches again until the operator chooses one.
        device = devices.front().name;
    }
    ScanFrame frame;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int st = scan_acquire(device, &frame);
    QApplication::restoreOverrideCursor();
    if (st != 0) {
        scan_failed_box(st, false);
        return st;
    }
    Raster img = raster_from_scan(frame);
    // A frame that gives no raster is reported as an unsupported format, though the scan itself
    // succeeded.
    if (img.empty()) {
        scan_failed_box(kScanUnsupported, false);
        return kScanUnsupported;
    }
    set_current_image(std::move(img));
    return 1;
}

// The result can be dropped: failures have shown their message, and a new image has reached the
// window through set_current_image().
void CImageDlg::scanCommand() { image_scan(); }
void CImageDlg::selectScannerCommand() { image_select_scanner(this); }

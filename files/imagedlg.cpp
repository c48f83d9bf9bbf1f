#include "files/imagedlg.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstring>
#include <filesystem>

#include "core/messages.h"
#include "files/filedlg.h"
#include "platform/qt/dlgutil.h"
#include "platform/qt/qtbase.h"
#include "platform/reset.h"

namespace {

constexpr int kStrFileMissing = 2023;
constexpr int kStrImage = 3137;

Raster g_image;
CImageDlg* g_window = nullptr;
// The folder and save row the image dialogs keep for the program run.
std::string g_folder;
int g_save_row = 1;

void reset_image_state() {
    g_image = Raster{};
    g_folder.clear();
    g_save_row = 1;
}
const bool registered_ = register_reset(&reset_image_state);

std::string start_folder() { return g_folder.empty() ? std::string(work_dir) : g_folder; }
void remember_folder(const std::string& path) {
    const std::string f = std::filesystem::path(path).parent_path().string();
    if (!f.empty()) g_folder = f;
}

struct ZoomItem {
    int id;
    const char* text;
};
constexpr ZoomItem kZoomItems[] = {{33921, "充滿"}, {33922, "1:1"},  {33923, "2:1"}, {33924, "3:1"},
                                   {33925, "4:1"},  {33926, "5:1"},  {33929, "10:1"}, {33931, "1:2"},
                                   {33932, "1:3"},  {33933, "1:4"},  {33934, "1:5"}, {33935, "1:10"}};

const char* const kSaveLabels[kRasterSaveTypes] = {
    "PCX 1(Mono)",           "PCX 4(16 color)",         "PCX 8(256 color)",
    "PCX 24(True color)",    "Windows BMP 1(Mono)",     "Windows BMP 4(16 color)",
    "Windows BMP 8(256 color)", "Windows BMP 16(Hi color)", "Windows BMP 24(True color)"};

}  // namespace

// --- the image ------------------------------------------------------------------------
int image_loaded() { return g_image.empty() ? 0 : 1; }
const Raster& current_image() { return g_image; }

void set_current_image(Raster&& img) {
    g_image = std::move(img);
    if (g_window) g_window->imageChanged();
}

void image_free() {
    g_image = Raster{};
    if (g_window) g_window->imageChanged();
}

int image_load_file(const std::string& path) {
    Raster img;
    const int r = read_raster_file(path, &img);
    if (r == RASTER_MISSING) {
        file_error(kStrFileMissing, path.c_str());
        return r;
    }
    if (r != RASTER_OK) return r;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    set_current_image(std::move(img));
    QApplication::restoreOverrideCursor();
    return RASTER_OK;
}

QImage raster_to_qimage(const Raster& img) {
    if (img.empty()) return {};
    if (img.indexed()) {
        QImage q(img.width, img.height, QImage::Format_Indexed8);
        QList<QRgb> table;
        if (img.bits == 1) {
            table = {qRgb(0, 0, 0), qRgb(255, 255, 255)};  // black on white
        } else {
            for (uint32_t c : img.palette) table << (0xFF000000u | c);
        }
        while (table.size() < 256) table << qRgb(0, 0, 0);
        q.setColorTable(table);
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

void CImageCanvas::updateScrollBars() {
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
        p.drawImage(viewport()->rect(), pic);
        return;
    }
    const int sx = horizontalScrollBar()->value(), sy = verticalScrollBar()->value();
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
        a->setObjectName(QString::number(it.id));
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
    if (g_window == this) g_window = nullptr;
}

QAction* CImageDlg::action(int id) const { return menu_->findChild<QAction*>(QString::number(id)); }

bool CImageDlg::commandEnabled(int id) const {
    switch (id) {
    case ID_IMAGE_LOAD: return true;
    case ID_IMAGE_SAVE: return image_loaded();
    case ID_IMAGE_SCAN:
    case ID_IMAGE_SELECT_SCANNER:
    case ID_IMAGE_VECTORIZE: return false;  // not offered yet
    default: return id >= ID_IMAGE_ZOOM_FIRST && id <= ID_IMAGE_ZOOM_LAST && image_loaded();
    }
}

void CImageDlg::updateActions() {
    for (QAction* a : menu_->findChildren<QAction*>()) {
        bool ok = false;
        const int id = a->objectName().toInt(&ok);
        if (!ok) continue;
        a->setEnabled(commandEnabled(id));
        if (a->isCheckable()) a->setChecked(id == zoom_.cmd);
    }
}

void CImageDlg::refreshTitle() {
    setWindowTitle(qs_big5(image_title(zoom_, image_loaded() ? &g_image : nullptr)));
}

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
    int n = 1, d = 1;
    image_zoom_of(id, &n, &d);
    zoom_.set(n, d, g_image.width, g_image.height);
    refreshTitle();
    canvas_->updateScrollBars();
    canvas_->horizontalScrollBar()->setValue(0);
    canvas_->verticalScrollBar()->setValue(0);
    updateActions();
    canvas_->viewport()->update();
}

void CImageDlg::command(int id) {
    if (!commandEnabled(id)) return;
    if (id == ID_IMAGE_LOAD) loadCommand();
    else if (id == ID_IMAGE_SAVE) saveCommand();
    else if (id >= ID_IMAGE_ZOOM_FIRST && id <= ID_IMAGE_ZOOM_LAST) setZoomCommand(id);
}

void CImageDlg::loadCommand() {
    CPicFileDialog dlg(true, action(ID_IMAGE_LOAD)->text().trimmed().remove('&'), qs_path(start_folder()),
                       {{"All Image PCX,BMP Files", {"*.PCX", "*.BMP"}},
                        {"PCX Files", {"*.PCX"}},
                        {"Windows BMP Files", {"*.BMP"}}},
                       QString(), this);
    if (run_modal(dlg) != QDialog::Accepted || dlg.GetChosenPath().empty()) return;
    remember_folder(dlg.GetChosenPath());
    image_load_file(dlg.GetChosenPath());
}

void CImageDlg::saveCommand() {
    std::vector<FileFilter> filters;
    for (int t = 1; t <= kRasterSaveTypes; ++t)
        filters.push_back({kSaveLabels[t - 1], {t <= 4 ? "*.PCX" : "*.BMP"}});
    CPicFileDialog dlg(false, action(ID_IMAGE_SAVE)->text().remove('&'), qs_path(start_folder()), filters, QString(),
                       this);
    dlg.selectNameFilter(dlg.nameFilters().value(g_save_row - 1));
    if (run_modal(dlg) != QDialog::Accepted || dlg.GetChosenPath().empty()) return;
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

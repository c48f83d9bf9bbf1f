// The image window: one raster image for the program run, loaded from a
// PCX or BMP file, shown at a zoom with scroll bars, saved at nine depths,
// and turned into drawing entities by the raster-to-vector library.
//
// The window is modeless and made once; command 32809 shows it again.  The
// image outlives the window until the program frees it.
#pragma once

#include <QAbstractScrollArea>
#include <QDialog>
#include <QImage>
#include <string>

#include "core/entity.h"
#include "files/raster.h"
#include "files/vectorize.h"

class QMenuBar;
class QAction;
class QButtonGroup;

// --- the image of the program run -------------------------------------------------
int image_loaded();
const Raster& current_image();
// Takes an image over (the old one is freed).
void set_current_image(Raster&& img);
void image_free();
// Reads a file into the current image: RASTER_OK (the old image replaced),
// RASTER_MISSING after message 2023 with the name, or the reader's code
// after message 2942 with the reader's reason and the name (the old image
// kept).
int image_load_file(const std::string& path);

// The picture of an image as the window paints it: indexed depths with
// their palette (a 1-bit image black on white), others as RGB.
QImage raster_to_qimage(const Raster& img);

class CImageDlg;
// The window while it exists, else null.
CImageDlg* image_window();
// Command 32809: makes the window the first time, then shows and raises it.
CImageDlg* open_image_window(QWidget* owner);

class CImageCanvas : public QAbstractScrollArea {
public:
    explicit CImageCanvas(CImageDlg* dlg);
    void updateScrollBars();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    CImageDlg* dlg_;
    bool updating_ = false;
};

class CImageDlg : public QDialog {
public:
    explicit CImageDlg(QWidget* owner);
    ~CImageDlg() override;

    // The commands of the window's menu (33901-33905, 33921-33939).
    void command(int id);
    // Enabled state of a command of the menu.
    bool commandEnabled(int id) const;
    void setZoomCommand(int id);
    // After a new image: fit, 1:1, a new picture, the title.
    void imageChanged();
    void refreshTitle();

    const ImageZoom& zoom() const { return zoom_; }
    ImageZoom& zoom() { return zoom_; }
    const QImage& picture() const { return picture_; }
    CImageCanvas* canvas() const { return canvas_; }
    QAction* action(int id) const;
    // The last click on the image: device point and key flags.
    QPoint lastClick() const { return click_; }
    void setLastClick(QPoint p, int flags) {
        click_ = p;
        click_flags_ = flags;
    }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void loadCommand();
    void saveCommand();
    void vectorizeCommand();
    void scanCommand();
    void selectScannerCommand();
    void updateActions();

    ImageZoom zoom_;
    QImage picture_;
    CImageCanvas* canvas_ = nullptr;
    QMenuBar* menu_ = nullptr;
    QPoint click_;
    int click_flags_ = 0;
};

// The options dialog of the vectorise command (280): four radio groups,
// each button's control id as its object name.
class CVectorizeDlg : public QDialog {
public:
    CVectorizeDlg(QWidget* parent, const VectorizeOptions& o);
    // The options the buttons show.
    VectorizeOptions options() const;

private:
    QButtonGroup* mode_;
    QButtonGroup* level_;
    QButtonGroup* recognise_;
    QButtonGroup* curve_level_;
};

// The scanner the scan command uses ("" : the first one found).
std::string& image_scanner();
// Command 33904: the devices in a list to choose from; 0 chosen, 2
// cancelled, else the scanning service's status.
int image_select_scanner(QWidget* parent);
// Command 33903: scans from the chosen scanner into the current image; 1
// when a new image was acquired, else the scanning service's status (the
// old image kept).
int image_scan();

// Asks for the options and traces the current image into out: -1 when the
// dialog was cancelled, else the result of vectorize_image.  The image is
// handed over as a 1-bit PCX file in a private temporary folder that goes
// with its vector file after the reading.
int image_vectorize(QWidget* parent, EHEAD* out);

// The save types of the save dialog's rows (1-9) and their filter texts.
const char* image_save_filter_label(int type);

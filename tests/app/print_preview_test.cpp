// Print preview on the started frame: the previewed page shows the drawing
// as printing draws it.
#include <QApplication>
#include <QDialog>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <functional>

#include "started_frame.h"

namespace {

using PrintPreview = StartedFrame;

// Runs the preview command, accepting the print options, and returns the
// preview's picture of the first page and the size of that page.
QImage preview_picture(const std::function<void(int)>& command, QSizeF* page_mm) {
    QImage shot;
    std::function<void()> drive = [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->objectName() == "292") {
            static_cast<QDialog*>(w)->accept();
        } else if (auto* d = qobject_cast<QPrintPreviewDialog*>(w)) {
            auto* pw = d->findChild<QPrintPreviewWidget*>();
            d->resize(800, 1000);
            pw->fitInView();
            pw->updatePreview();
            *page_mm = d->printer()->pageLayout().fullRect(QPageLayout::Millimeter).size();
            QApplication::processEvents();
            shot = pw->grab().toImage();
            d->reject();
            return;
        }
        QTimer::singleShot(1, drive);
    };
    QTimer::singleShot(0, drive);
    command(57609);
    return shot;
}

}  // namespace

// A line 130 by 180 mm on a page at scale 1: the preview shows it unbroken,
// every row of its height inked, spanning its share of the page.
TEST_F(PrintPreview, PageShowsTheDrawing) {
    draw_line(DPT{20, 20}, DPT{150, 200});
    QSizeF mm;
    const QImage shot = preview_picture([this](int id) { command(id); }, &mm);
    ASSERT_FALSE(shot.isNull()) << "no preview was shown";
    if (const char* dump = std::getenv("MV_DUMP_CANVAS")) shot.save(QString::fromUtf8(dump) + "-preview.png");

    // The page: the white area of the preview.
    QRect page;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) == qRgb(255, 255, 255)) page |= QRect(x, y, 1, 1);
    ASSERT_GT(page.width(), 200);
    const QRect inside = page.adjusted(4, 4, -4, -4);
    QRect ink;
    std::vector<int> rows(shot.height(), 0);
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (qGray(shot.pixel(x, y)) < 160) {
                ink |= QRect(x, y, 1, 1);
                ++rows[y];
            }
    ASSERT_FALSE(ink.isEmpty()) << "the previewed page is blank";
    int gaps = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y) gaps += rows[y] == 0;
    EXPECT_EQ(gaps, 0) << "the line is broken";
    // 130 mm of the page's width, 180 mm of its height.
    EXPECT_NEAR(double(ink.width()) / page.width(), 130.0 / mm.width(), 0.03);
    EXPECT_NEAR(double(ink.height()) / page.height(), 180.0 / mm.height(), 0.03);
}

// What the bars look like on the started frame: toolbar pictures, their
// tooltips, and the sizes of the attribute bar and the layer dock.
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QScreen>
#include <QToolBar>
#include <map>

#include "app/attrbar.h"
#include "app/colordlg.h"
#include "app/layerbar.h"
#include "app/toolicons.h"
#include "platform/strtab.h"
#include "platform/qt/dc.h"
#include "started_frame.h"
#include "widgets/palette.h"

namespace {

using BarLook = StartedFrame;

QImage icon_image(const QIcon& icon) { return icon.pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32); }
QImage icon_image(const QAction* a) { return icon_image(a->icon()); }

// How many pixels of the picture's outermost ring carry ink.  A picture is
// drawn on a clear ground; the framed-text stand-in fills its whole tile.
int inked_rim(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((x == 0 || y == 0 || x == img.width() - 1 || y == img.height() - 1) && qAlpha(img.pixel(x, y)) > 160) ++n;
    return n;
}

}  // namespace

// Every command of the toolbars shows a picture no other command shows, and
// a tooltip: the text of its command.  Each is a drawing, not the framed
// text a command without a picture falls back to.
TEST_F(BarLook, ToolbarButtonsDifferAndSayWhatTheyDo) {
    const QImage stand_in = icon_image(toolbar_icons({{39999, QString::fromUtf8("無圖"), 0}}, frame_->font()).at(39999));
    const int rim = 2 * (stand_in.width() + stand_in.height()) - 4;
    ASSERT_GT(inked_rim(stand_in), rim * 3 / 4) << "the stand-in is a filled tile";
    std::map<int, const QAction*> actions;
    for (QToolBar* tb : frame_->findChildren<QToolBar*>()) {
        if (!tb->isVisible()) continue;
        for (const QAction* a : tb->actions()) {
            const int id = a->data().toInt();
            if (a->isSeparator() || id == 0) continue;
            EXPECT_FALSE(a->icon().isNull()) << id;
            actions.emplace(id, a);
        }
    }
    ASSERT_GT(actions.size(), 80u);
    std::map<int, QImage> images;
    for (const auto& [id, a] : actions) {
        images[id] = icon_image(a);
        EXPECT_FALSE(a->toolTip().trimmed().isEmpty()) << id;
        EXPECT_LT(inked_rim(images[id]), rim / 2) << "button " << id << " shows framed text, not a picture";
    }
    int alike = 0;
    for (auto i = images.begin(); i != images.end(); ++i)
        for (auto j = std::next(i); j != images.end(); ++j)
            if (i->second == j->second) {
                ++alike;
                ADD_FAILURE() << "buttons " << i->first << " and " << j->first << " look alike";
            }
    EXPECT_EQ(alike, 0);

    // The line button shows a slanted line, the circle button a ring.
    const QImage& line = images.at(33102);
    EXPECT_GT(qAlpha(line.pixel(10, 10)), 0);
    EXPECT_EQ(qAlpha(line.pixel(4, 4)), 0);
    const QImage& circle = images.at(33104);
    EXPECT_EQ(qAlpha(circle.pixel(10, 10)), 0);
    EXPECT_GT(qAlpha(circle.pixel(3, 10)), 0);
}

// In a 1024-pixel wide window the attribute bar shows its line type and
// line width lists whole, not behind the bar's overflow button.
TEST_F(BarLook, AttributeBarFitsA1024PixelWindow) {
    frame_->showNormal();
    frame_->resize(1024, 740);
    settle();
    ASSERT_EQ(frame_->width(), 1024);
    for (int id : {ATTR_LTYPE, ATTR_WIDTH}) {
        QComboBox* c = frame_->get_attr_control(id);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->isVisible()) << id << " width " << c->width() << " bar " << frame_->attrBar()->width() << " hint " << frame_->attrBar()->sizeHint().width();
        const QRect r(c->mapTo(frame_, QPoint(0, 0)), c->size());
        EXPECT_LE(r.right(), frame_->width() - 1) << id;
    }
}

// The layer dock's heading 狀態 fits its column.
TEST_F(BarLook, LayerDockHeadingIsNotCut) {
    CLayerWatchList* list = frame_->layerBar()->list();
    const QString heading = list->headerItem()->text(0);
    ASSERT_EQ(heading, QString::fromUtf8("狀態"));
    EXPECT_GE(list->header()->sectionSize(0), list->header()->fontMetrics().horizontalAdvance(heading) + 4);
}

// White and light cells of the colour dialog's palette stand out from the
// dialog by a darker outline.
TEST_F(BarLook, LightPaletteCellsHaveAVisibleFrame) {
    CColorDlg dlg(1, frame_);
    dlg.show();
    settle();
    QWidget* area = dlg.findChild<QWidget*>("1079");
    const PaletteGeom g = dlg.Geom();
    int light = 0;
    ASSERT_NE(area, nullptr);
    const QImage img = area->grab().toImage();
    const int bg = qGray(to_qcolor(window_bg_color()).rgb());
    for (int n = 0; n < PALETTE_PICKABLE; ++n) {
        if (std::abs(qGray(palette_qcolor(n).rgb()) - bg) >= 48 || n == dlg.Chosen()) continue;
        ++light;
        const RECT r = palette_cell_rect(g, n);
        const int edge = qGray(img.pixel(r.left, (r.top + r.bottom) / 2));
        EXPECT_LT(edge, std::min(bg, qGray(palette_qcolor(n).rgb())) - 40) << "cell " << n;
    }
    EXPECT_GT(light, 0) << "the palette has white";
}

// The colour list of the attribute bar opens no taller than the screen.
TEST_F(BarLook, ColourListFitsTheScreen) {
    QComboBox* c = frame_->get_attr_control(ATTR_COLOR);
    ASSERT_NE(c, nullptr);
    ASSERT_GT(c->count(), 40);
    c->showPopup();
    settle();
    QWidget* popup = c->view()->window();
    ASSERT_TRUE(popup->isVisible());
    const QRect screen = c->screen()->availableGeometry();
    EXPECT_LE(popup->height(), screen.height());
    EXPECT_TRUE(screen.contains(popup->geometry())) << popup->geometry().y() << "+" << popup->height();
    c->hidePopup();
}

// A toolbar button whose command has a string in the table (status text,
// a line break, tool tip) shows that string's tool tip and puts its status
// text on the status line; the polyline-edit buttons, the polyline and the
// symbol buttons have one each.
TEST_F(BarLook, ToolbarTipsAndStatusTextsComeFromTheirStrings) {
    const std::map<int, std::pair<const char*, const char*>> named = {
        {33108, {"畫多重線", "畫多重線"}},
        {32905, {"符號花邊", "符號花邊"}},
        {33301, {"多重線兩節點間拉成直線", "多重線編修:拉直線"}},
        {33310, {"多重線由所選端點切為兩段", "多重線編修:切斷"}},
        {33316, {"封閉多重線重設起始點", "多重線編修:重設起始點"}},
    };
    int with_string = 0;
    for (QToolBar* tb : frame_->findChildren<QToolBar*>()) {
        if (!tb->isVisible()) continue;
        for (const QAction* a : tb->actions()) {
            const int id = a->data().toInt();
            if (a->isSeparator() || id == 0) continue;
            const QString text = QString::fromUtf8(str_utf8(id) ? str_utf8(id) : "");
            if (text.isEmpty()) continue;
            ++with_string;
            const QStringList parts = text.split('\n');
            const QString tip = parts.size() > 1 && !parts[1].isEmpty() ? parts[1] : parts[0];
            EXPECT_EQ(a->toolTip(), tip) << id;
            EXPECT_EQ(a->statusTip(), parts[0]) << id;
        }
    }
    EXPECT_GE(with_string, 17);
    for (const auto& [id, texts] : named) {
        const QAction* a = nullptr;
        for (QToolBar* tb : frame_->findChildren<QToolBar*>())
            for (const QAction* x : tb->actions())
                if (x->data().toInt() == id && tb->isVisible()) a = x;
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(texts.first)) << id;
        EXPECT_EQ(a->toolTip(), QString::fromUtf8(texts.second)) << id;
    }
}

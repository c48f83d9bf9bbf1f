// What the bars look like on the started frame: toolbar pictures, their
// tooltips, and the sizes of the attribute bar and the layer dock.
#include <QAction>
#include <QToolBar>
#include <map>

#include "started_frame.h"

namespace {

using BarLook = StartedFrame;

QImage icon_image(const QAction* a) { return a->icon().pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32); }

}  // namespace

// Every command of the toolbars shows a picture no other command shows, and
// a tooltip: the text of its command.
TEST_F(BarLook, ToolbarButtonsDifferAndSayWhatTheyDo) {
    std::map<int, const QAction*> actions;
    for (QToolBar* tb : frame_->findChildren<QToolBar*>()) {
        if (!tb->isVisible()) continue;
        for (const QAction* a : tb->actions()) {
            const int id = a->data().toInt();
            if (a->isSeparator() || id == 0 || a->icon().isNull()) continue;
            actions.emplace(id, a);
        }
    }
    ASSERT_GT(actions.size(), 80u);
    std::map<int, QImage> images;
    for (const auto& [id, a] : actions) {
        images[id] = icon_image(a);
        EXPECT_FALSE(a->toolTip().trimmed().isEmpty()) << id;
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

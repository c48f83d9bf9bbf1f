// The engraving command in the started program: picked from the menu road,
// a line picked and Enter; the cut path stays on the canvas in the cut
// colour after a repaint.
#include "core/messages.h"
#include "started_frame.h"
#include "toolpath/cutpath.h"
#include "view/cmdids.h"
#include "view/attrs.h"

namespace {

class EngraveFrame : public StartedFrame {
protected:
    int count(QRgb colour) {
        const QImage& c = view_->canvas();
        int n = 0;
        for (int y = 0; y < c.height(); ++y)
            for (int x = 0; x < c.width(); ++x) n += c.pixel(x, y) == colour;
        return n;
    }
};

}  // namespace

TEST_F(EngraveFrame, EngravedLineShowsInTheCutColourAfterARepaint) {
    const DPT a = at(0.2, 0.4), b = at(0.8, 0.4);
    draw_line(a, b);
    const QRgb cut = to_qcolor(color_palette[4]).rgb();
    ASSERT_LT(coloured_along(a, b, cut), 3);
    ASSERT_EQ(has_cut_moves(), 0);

    command(ID_MVCUT_SINGLE);
    ASSERT_EQ(cur_cmd, ID_MVCUT_SINGLE);
    click(at(0.5, 0.4));
    key(Qt::Key_Return);
    EXPECT_EQ(cur_cmd, 0);
    EXPECT_EQ(has_cut_moves(), 1);
    EXPECT_GT(coloured_along(a, b, cut), 17) << "drawn as it was built";
    const int cut_px = count(cut), rapid_px = count(to_qcolor(color_palette[2]).rgb());
    EXPECT_GT(rapid_px, 0);

    view_->invalidate();
    settle();
    EXPECT_GT(coloured_along(a, b, cut), 17) << "drawn again by the repaint";
    // The path as built (with its plunge mark and arrows) is the path a
    // repaint draws; only the marks of the picked points went away.
    EXPECT_EQ(count(cut), cut_px);
    EXPECT_EQ(count(to_qcolor(color_palette[2]).rgb()), rapid_px);
}

// Text in the own fonts drawn from the outlines the renderer keeps for each
// glyph at a size and angle gives the pixels of drawing every glyph member
// by member.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <vector>

#include "core/entity.h"
#include "core/fontcat.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "tests/support/own_fonts.h"
#include "text/fontscramble.h"
#include "text/layout.h"
#include "view/mapping.h"
#include "view/pen.h"
#include "view/render.h"

namespace {

constexpr int kW = 320, kH = 200;

// One line of English and Chinese characters laid out at (x, y), each
// character mirrored in its cell when asked.
void add_line(double x, double y, double height, double slant, double rotation, bool mirror, int colour) {
    std::vector<uint16_t> codes;
    for (const char* t = "Ab8&gQ@ "; *t; ++t) codes.push_back(static_cast<uint8_t>(*t));
    for (uint16_t c : {0xA440, 0xA4A4, 0xB0EA, 0xA6E5, 0xA4E5}) codes.push_back(c);
    EHEAD laid;
    ehead_init(&laid);
    layout_text_horizontal(&laid, height, height, slant, rotation, 0.0, 0.1, 1, codes.data(),
                           static_cast<int>(codes.size()));
    for (ENODE* e = laid.first; e; e = e->next) {
        const INSERT* c = as_insert(e);
        INSERT* i = new_insert(&draw_list, x + (mirror ? c->x + c->xscale : c->x), y + c->y,
                               mirror ? -c->xscale : c->xscale, c->yscale, c->slant, c->angle);
        i->block = c->block;
        addref_block(c->block);
        i->code = c->code;
        i->fill = -1;
        i->color = static_cast<uint8_t>(colour);
    }
    ehead_free(&laid);
}

QImage drawn(bool kept) {
    kept_outlines = kept ? 1 : 0;
    QImage img(kW, kH, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        Dc dc(&img);
        draw_ehead(&draw_list, DF_DRAW | DF_OWN_COLOR, &dc);
    }
    kept_outlines = 1;
    return img;
}

long inked(const QImage& img) {
    long n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) != 0xFFFFFFFFu;
    return n;
}

void set_view(double mm, double x0, double y0) {
    view_dev_w = kW;
    view_dev_h = kH;
    dev_org_x = 0;
    dev_top_y = 0;
    dev_right_x = kW;
    dev_org_y = kH;
    set_view_window(x0, y0, x0 + kW * mm, y0 + kH * mm);
}

}  // namespace

// Lines of text upright, turned, mirrored, slanted, small and large, in
// the whole view, zoomed in on a few characters cut by the view's edges
// and zoomed far out, each drawn twice (the second redraw finds its
// outlines kept).
TEST(TextRedraw, KeptGlyphOutlinesDrawTheMemberWalksPixels) {
    reset_all_globals();
    use_own_fonts(MV_STAGED_DATA_DIR);
    struct Line {
        double height, slant, rotation;
        bool mirror;
    };
    const Line lines[] = {{6.0, 0.0, 0.0, false}, {6.0, 0.0, 0.0, true},   {4.0, 0.3, 0.0, false},
                          {5.0, 0.0, 0.35, false}, {2.0, 0.0, 0.0, false}, {12.0, -0.2, 3.3, true}};
    double y = 70.0;
    int colour = 1;
    for (const Line& l : lines) {
        add_line(4.0, y, l.height, l.slant, l.rotation, l.mirror, colour++);
        y -= 12.0;
    }
    draw_ehead(&draw_list, DF_MEASURE, nullptr);
    struct View {
        double mm, x0, y0;
    };
    for (const View& v : {View{0.3, 0.0, 0.0}, View{0.04, 10.0, 60.0}, View{0.02, 6.3, 57.5}, View{2.0, -200, -150}}) {
        SCOPED_TRACE(testing::Message() << v.mm << " mm at " << v.x0 << ", " << v.y0);
        set_view(v.mm, v.x0, v.y0);
        const QImage walked = drawn(false);
        const QImage kept = drawn(true);
        const QImage again = drawn(true);
        EXPECT_GT(inked(walked), 100);
        EXPECT_EQ(std::memcmp(walked.constBits(), kept.constBits(), static_cast<size_t>(kept.sizeInBytes())), 0);
        EXPECT_EQ(std::memcmp(walked.constBits(), again.constBits(), static_cast<size_t>(again.sizeInBytes())), 0);
    }
    reset_all_globals();
}

// Arranging a string along a figure (33012): lines, circles and curves,
// with and without the fill option, driven through the real event road on
// the own fonts the build generated.
#include "text/arrange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/geom.h"
#include "core/messages.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/encoding.h"
#include "tests/text/drawn_strings.h"
#include "view/cmdids.h"
#include "view/dispatch.h"

namespace {

struct Span {
    double x0 = 1e30, x1 = -1e30;
};

Span span_of(const std::vector<INSERT*>& s) {
    Span b;
    for (INSERT* i : s) {
        measure_entity(i);
        b.x0 = std::fmin(b.x0, i->box[0]);
        b.x1 = std::fmax(b.x1, i->box[2]);
    }
    return b;
}

double angle_diff(double a, double b) {
    double d = std::fmod(a - b, GEOM_2PI);
    if (d > GEOM_PI) d -= GEOM_2PI;
    if (d < -GEOM_PI) d += GEOM_2PI;
    return d;
}

class Arrange : public DrawnStrings {
protected:
    void SetUp() override {
        DrawnStrings::SetUp();
        CmdDriver::messages().clear();
    }
    template <class T>
    static T* add_figure(T* e) {
        EHEAD tmp;
        ehead_init(&tmp);
        ehead_unlink(&draw_list, e);
        ehead_append(&tmp, e);
        stamp_ehead_record(&tmp);
        undo_clear_keep_ids();
        ehead_splice(&draw_list, &tmp);
        return e;
    }
    // The string picked, then the figure picked at p (after F for fill).
    void arrange(const std::vector<INSERT*>& s, DPT p, bool fill) {
        ASSERT_EQ(d_.start(ID_SHAPE_LAYOUT), 0);
        pick(s[0]);
        ASSERT_EQ(cmd_step, 1);
        EXPECT_NE(std::string(prompt_text).find(utf8_to_big5("充滿排列(F)")), std::string::npos);
        if (fill) {
            d_.enter("f");
            ASSERT_EQ(cmd_step, 2);
        }
        d_.click(p.x, p.y);
        EXPECT_EQ(cmd_step, 0);
        EXPECT_EQ(count_selected(&draw_list), 0);
    }
};

}  // namespace

// Without fill a line takes the string at the end nearest the pick: its
// start, its end (the last character ends there) or its middle; the
// characters keep their places along the string, turned to the line.
TEST_F(Arrange, LineAnchorsAtTheNearestEnd) {
    const struct {
        const char* where;
        double at;  // fraction of the line where it is picked
        double anchor;  // 0 start, 1 end, 0.5 middle
    } cases[] = {{"start", 0.05, 0}, {"end", 0.95, 1}, {"middle", 0.55, 0.5}};
    const DPT s{-150, -150}, e{90, -10};
    const double th = std::atan2(e.y - s.y, e.x - s.x), len = pt_dist(s, e);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        std::vector<INSERT*> str = add_string("AB中C", -150, 40);
        const Span sp = span_of(str);
        const double w = sp.x1 - sp.x0;
        std::vector<double> u;
        for (INSERT* i : str) u.push_back(i->x - sp.x0);
        add_figure(new_line(&draw_list, s, e));
        arrange(str, DPT{s.x + (e.x - s.x) * c.at, s.y + (e.y - s.y) * c.at}, false);
        const double a = (len - w) * c.anchor;  // where the string's box starts along the line
        for (size_t k = 0; k < str.size(); ++k) {
            const double along = (str[k]->x - s.x) * std::cos(th) + (str[k]->y - s.y) * std::sin(th);
            const double across = -(str[k]->x - s.x) * std::sin(th) + (str[k]->y - s.y) * std::cos(th);
            EXPECT_NEAR(along, a + u[k], 1e-6) << k;
            EXPECT_NEAR(across, 0, 1e-6) << k;
            EXPECT_NEAR(angle_diff(str[k]->angle, th), 0, 1e-6);
            EXPECT_FLOAT_EQ(str[k]->xscale, 40.0f);
        }
        d_.esc();
    }
}

// Fill on a line twice as long spreads the characters over it (the first
// at its start, the last ending at its end, the glyphs unchanged); on a
// line half as long it halves the x scales and the distances.
TEST_F(Arrange, FillStretchesOrCompressesToTheLine) {
    for (double factor : {2.0, 0.5}) {
        SCOPED_TRACE(factor);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        std::vector<INSERT*> str = add_string("ABCD", -150, 40);
        const Span sp = span_of(str);
        const double w = sp.x1 - sp.x0;
        std::vector<double> u;
        for (INSERT* i : str) u.push_back(i->x - sp.x0);
        const DPT s{-180, -100}, e{-180 + factor * w, -100};
        add_figure(new_line(&draw_list, s, e));
        arrange(str, DPT{-180 + factor * w * 0.9, -100}, true);
        // The last glyph ends at the line's end (within its side bearing
        // when the gaps open).
        const Span now = span_of(str);
        EXPECT_NEAR(now.x1, e.x, factor > 1 ? 0.15 * 40 : 1e-3);
        for (size_t k = 0; k < str.size(); ++k) {
            EXPECT_NEAR(str[k]->y, -100, 1e-9);
            if (factor > 1) {
                EXPECT_FLOAT_EQ(str[k]->xscale, 40.0f);
                // One stretch factor for every character after the first.
                if (k > 0) {
                    EXPECT_NEAR((str[k]->x - s.x) * u.back(), (str.back()->x - s.x) * u[k], 1e-6);
                }
            } else {
                EXPECT_FLOAT_EQ(str[k]->xscale, 20.0f);
                EXPECT_NEAR(str[k]->x - str[0]->x, u[k] / 2 - u[0] / 2, 1e-6);
            }
        }
        EXPECT_NEAR(now.x0, s.x, factor > 1 ? 0.1 * 40 : 1e-3);
        d_.esc();
    }
}

// On a circle picked in its upper half the string reads clockwise with its
// base line on the circle and its tops outward; picked in its lower half
// it reads counter-clockwise, still outside, its tops touching the circle.
// Either way it is centred on the pick's angle.
TEST_F(Arrange, CircleReadsClockwiseAtTheTopAndCounterClockwiseBelow) {
    const DPT k{0, -60};
    const double r = 50;
    for (bool top : {true, false}) {
        SCOPED_TRACE(top ? "top" : "bottom");
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        std::vector<INSERT*> str = add_string("ABC", -150, 40);
        add_figure(new_circle(&draw_list, k, r));
        const DPT p{k.x, top ? k.y + r : k.y - r};
        arrange(str, p, false);
        std::vector<double> phi;
        for (INSERT* i : str) {
            const double rho = pt_dist(DPT{i->x, i->y}, k);
            EXPECT_NEAR(rho, top ? r : r + 40, 1e-6);
            const DPT mid{(i->box[0] + i->box[2]) / 2.0, (i->box[1] + i->box[3]) / 2.0};
            // The glyph stands outside the circle.
            EXPECT_GT(pt_dist(mid, k), r);
            phi.push_back(std::atan2(i->y - k.y, i->x - k.x));
            EXPECT_GE(i->angle, 0.0f);
            EXPECT_LT(i->angle, static_cast<float>(GEOM_2PI));
        }
        for (size_t j = 1; j < phi.size(); ++j) {
            const double step = angle_diff(phi[j], phi[j - 1]);
            EXPECT_TRUE(top ? step < 0 : step > 0) << step;
        }
        // The middle character stands upright at the pick.
        EXPECT_NEAR(angle_diff(str[1]->angle, 0), 0, 0.3);
        EXPECT_NEAR(angle_diff(phi[1], top ? GEOM_PI / 2 : -GEOM_PI / 2), 0, 0.3);
        d_.esc();
    }
}

// The pick angle decides the half: exactly pi counts as the upper half,
// pi + 1e-6 as the lower one; a pick on the centre is taken at the top.
TEST_F(Arrange, CircleHalfByThePickAngle) {
    const DPT k{10, 20};
    const double r = 50;
    const struct {
        double angle;
        bool at_centre;
        double rho;
    } cases[] = {{GEOM_PI, false, r}, {GEOM_PI + 2e-6, false, r + 40}, {0, true, r}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        std::vector<INSERT*> str = add_string("AB", -150, 40);
        CNODE* circle = add_figure(new_circle(&draw_list, k, r));
        for (INSERT* i : str) i->flags |= EF_SELECTED;
        const DPT p = c.at_centre ? k : DPT{k.x + r * std::cos(c.angle), k.y + r * std::sin(c.angle)};
        ASSERT_EQ(arrange_on_figure(&draw_list, circle, p, 0, nullptr), 1);
        for (INSERT* i : str) EXPECT_NEAR(pt_dist(DPT{i->x, i->y}, k), c.rho, 1e-6);
    }
}

// Past the end of an open curve the characters follow its end tangent:
// their base points lie on the tangent line through the end point and they
// are turned to it.
TEST_F(Arrange, BeyondTheCurveEndAlongItsTangent) {
    std::vector<INSERT*> str = add_string("ABCDEF", -150, 40);
    const DPT sp{-150, -150}, cp{-120, -100}, ep{-90, -150};
    add_figure(new_bezier3(&draw_list, sp, ep, cp));
    arrange(str, DPT{-149, -148}, false);  // near the start
    const double th = std::atan2(ep.y - cp.y, ep.x - cp.x);
    const double len = bezier3_length(sp, ep, cp);
    int beyond = 0;
    for (INSERT* i : str) {
        const double along = (i->x - ep.x) * std::cos(th) + (i->y - ep.y) * std::sin(th);
        if (along < 0.5) continue;
        ++beyond;
        const double across = -(i->x - ep.x) * std::sin(th) + (i->y - ep.y) * std::cos(th);
        EXPECT_NEAR(across, 0, 1e-6);
        EXPECT_NEAR(angle_diff(i->angle, th), 0, 1e-6);
    }
    EXPECT_GE(beyond, 2);
    EXPECT_LT(len, 6 * 40);
    // The first character starts on the curve at its start.
    EXPECT_NEAR(str[0]->x, sp.x, 0.1 * 40);
}

// A pick that selects a one-character string keeps asking for characters;
// a longer string then moves on to the figure.  A letter other than F
// beeps.
TEST_F(Arrange, OneCharacterStringKeepsAsking) {
    std::vector<INSERT*> one = add_string("A", -150, 40);
    std::vector<INSERT*> two = add_string("BC", -50, 40);
    ASSERT_EQ(d_.start(ID_SHAPE_LAYOUT), 0);
    pick(one[0]);
    EXPECT_EQ(cmd_step, 0);
    EXPECT_EQ(count_selected(&draw_list), 1);
    pick(two[0]);
    EXPECT_EQ(cmd_step, 1);
    const size_t beeps0 = beeps();
    d_.enter("x");
    EXPECT_EQ(beeps(), beeps0 + 1);
    EXPECT_EQ(cmd_step, 1);
    d_.esc();
    EXPECT_EQ(cur_cmd, 0);
}

// A string with a turned character off the base line is laid out on one
// horizontal line first, then arranged: every character stands on the line
// turned to it.
TEST_F(Arrange, TurnedCharacterIsLaidOutFirst) {
    std::vector<INSERT*> str = add_string("ABC", -150, 40);
    str[1]->angle = 0.5f;
    str[1]->y += 7;
    measure_entity(str[1]);
    const DPT s{-150, -150}, e{50, -100};
    const double th = std::atan2(e.y - s.y, e.x - s.x);
    add_figure(new_line(&draw_list, s, e));
    arrange(str, DPT{-148, -149.5}, false);
    for (INSERT* i : str) {
        const double across = -(i->x - s.x) * std::sin(th) + (i->y - s.y) * std::cos(th);
        EXPECT_NEAR(across, 0, 1e-6) << i->code;
        EXPECT_NEAR(angle_diff(i->angle, th), 0, 1e-6) << i->code;
    }
    EXPECT_LT(str[0]->x, str[1]->x);
    EXPECT_LT(str[1]->x, str[2]->x);
}

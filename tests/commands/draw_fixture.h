// The setting every drawing-command test starts from: the point input and
// the drawing commands installed, no auto-snap, and a view of 80 x 60
// drawing units on an 802 x 602 canvas.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "core/entity.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/support/cmd_driver.h"
#include "view/mapping.h"
#include "view/pointinput.h"

class DrawCmd : public ::testing::Test {
protected:
    void SetUp() override {
        install_point_input();
        autosnap_hooks() = AutoSnapHooks{};
        install_draw_commands();
        set_test_view(-20, -20, 60, 40);
    }
    void TearDown() override { autosnap_hooks() = AutoSnapHooks{}; }

    static std::string b5(const char* utf8) { return utf8_to_big5(utf8); }

    // Every entity of the drawing in order.
    static std::vector<ENODE*> entities() {
        std::vector<ENODE*> v;
        for (ENODE* e = draw_list.first; e; e = e->next) v.push_back(e);
        return v;
    }
    // The texts of the error boxes shown so far.
    static std::vector<std::string> boxes(CmdDriver& d) {
        std::vector<std::string> v;
        for (const auto& b : d.messages().boxes) v.push_back(b.text);
        return v;
    }
    // Pixels of the canvas that are not white.
    static int inked(const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) ++n;
        return n;
    }
};

inline ::testing::AssertionResult near_pt(DPT a, DPT b, double tol = 1e-9) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << "," << a.y << ") is not (" << b.x << "," << b.y << ")";
}

// The setting every effect-command test starts from: the point input and
// the effect commands installed, no auto-snap, a view of 80 x 60 drawing
// units on an 802 x 602 canvas, and the menu titles of the commands.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <cmath>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "core/entity.h"
#include "core/messages.h"
#include "core/transform.h"
#include "core/undo.h"
#include "effects/effect_cmds.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "platform/qt/dlgutil.h"
#include "tests/support/cmd_driver.h"
#include "tests/support/geom_oracle.h"
#include "view/cmdids.h"
#include "view/mapping.h"
#include "view/pointinput.h"

class EffectCmd : public ::testing::Test {
public:
    static std::vector<ENODE*> entities() {
        std::vector<ENODE*> v;
        for (ENODE* e = draw_list.first; e; e = e->next) v.push_back(e);
        return v;
    }

protected:
    void SetUp() override {
        install_point_input();
        autosnap_hooks() = AutoSnapHooks{};
        install_draw_commands();
        install_effect_commands();
        set_menu_text_lookup(&menu_title);
        dev_org_x = -1;
        dev_top_y = -1;
        dev_right_x = 801;
        dev_org_y = 601;
        view_dev_w = 802;
        view_dev_h = 602;
        set_view_window(-20, -20, 60, 40);
    }
    void TearDown() override {
        autosnap_hooks() = AutoSnapHooks{};
        set_menu_text_lookup(nullptr);
        set_modal_hook(nullptr);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }

    static bool menu_title(int id, std::string& out) {
        const char* t = nullptr;
        switch (id) {
        case ID_EFFECT_WELD: t = "焊接"; break;
        case ID_EFFECT_BRIDGE_CUT: t = "橋接"; break;
        case ID_EFFECT_SHADOW: t = "陰影"; break;
        case ID_EFFECT_INOUT_LINE: t = "內外框線"; break;
        case ID_EFFECT_WHITEBORDER: t = "白邊"; break;
        case ID_EDIT_OFFSET: t = "平移複製(&F)"; break;
        default: return false;
        }
        out = utf8_to_big5(t);
        return true;
    }

    static std::string b5(const char* utf8) { return utf8_to_big5(utf8); }

    // A shape made as a command would make it: stamped, in the drawing.
    template <class T>
    static T* add(T* e) {
        measure_entity(e);
        ehead_append(&draw_list, e);
        stamp_new(e);
        undo_next_serial();
        return e;
    }
    // Area of the drawing's closed shapes read even-odd, by raster.
    static double raster_area(const EHEAD& list, double cell = 0.02) {
        oracle::Boundary b = oracle::boundary_of(list);
        if (b.empty()) return 0;
        double box[4];
        oracle::bounds(b, box);
        oracle::Grid g{box[0] - 1, box[1] - 1, cell, static_cast<int>(std::ceil((box[2] - box[0] + 2) / cell)),
                       static_cast<int>(std::ceil((box[3] - box[1] + 2) / cell))};
        oracle::Region r = oracle::even_odd(b, g);
        int n = 0;
        for (int j = 0; j < g.h; ++j)
            for (int i = 0; i < g.w; ++i)
                if (r.at(i, j)) ++n;
        return n * cell * cell;
    }
};

// The setting every effect-command test starts from: the point input and
// the effect commands installed, no auto-snap, a view of 80 x 60 drawing
// units on an 802 x 602 canvas, and the menu titles of the commands.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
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
        set_test_view(-20, -20, 60, 40);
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
    // Two closed shapes the weld cannot unite, as a command would make them:
    // a 10 x 10 square with a slit cut into it from the middle of its top
    // side down to (5, 3), the polyline running down the slit and back up,
    // and a 2 x 8 rectangle standing out of the square's top whose right
    // side lies along the slit.  The stretch they share cannot be told
    // inside or outside: weld_two_outlines answers -1 for "OR" in either
    // order.  The square comes first.
    static std::pair<PNODE*, PNODE*> add_unweldable_pair() {
        PNODE* slit = new_pline(nullptr, DPT{0, 0}, DPT{0, 0});
        for (DPT p : {DPT{10, 0}, DPT{10, 10}, DPT{5, 10}, DPT{5, 3}, DPT{5, 10}, DPT{0, 10}, DPT{0, 0}})
            CREAT_SET_PLINE(slit, p);
        slit->flags |= EF_CLOSED;
        PNODE* bar = new_rect_xy(nullptr, 3, 4, 5, 12);
        bar->flags |= EF_CLOSED;
        return {add(slit), add(bar)};
    }

    // The drawing as text, entity by entity (id, type, flags, layer,
    // colour and every coordinate exactly), to tell it unchanged.
    static std::string drawing_text() {
        std::string t;
        char b[200];
        auto pt = [&](DPT p) {
            std::snprintf(b, sizeof b, " %a,%a", p.x, p.y);
            t += b;
        };
        auto head = [&](const ENODE* e) {
            std::snprintf(b, sizeof b, "%d t%d f%x l%d c%d", e->id, int(e->type), unsigned(e->flags), int(e->layer),
                          int(e->color));
            t += b;
        };
        auto seg = [&](const ENODE* e) {
            head(e);
            const SNODE* g = as_seg(e);
            for (DPT p : {g->sp, g->ep, g->cp, g->cp2}) pt(p);
        };
        for (const ENODE* e = draw_list.first; e; e = e->next) {
            if (e->type == ET_CIRCLE) {
                head(e);
                pt(as_circle(e)->cp);
                std::snprintf(b, sizeof b, " r%a", as_circle(e)->rad);
                t += b;
            } else if (e->type == ET_PLINE) {
                head(e);
                pt(as_pline(e)->sp);
                pt(as_pline(e)->ep);
                const EHEAD& segs = as_pline(e)->segs;
                const ENODE* s = segs.first;
                for (int i = 0; s && i < segs.no; ++i, s = s->next) {
                    t += "\n  ";
                    seg(s);
                }
            } else if (e->type == ET_LINE || e->type == ET_ARC_CW || e->type == ET_ARC_CCW || e->type == ET_POINT ||
                       e->type == ET_BEZIER3 || e->type == ET_BEZIER4) {
                seg(e);
            } else {
                head(e);
            }
            t += '\n';
        }
        return t;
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

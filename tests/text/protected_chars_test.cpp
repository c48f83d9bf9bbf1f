// The text commands that take a whole string, the rest of a string or a
// line of it from one picked character: a character of the string on a
// locked, point-only or hidden layer is not taken along, so the command
// leaves it as it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/layer.h"
#include "core/selection.h"
#include "core/undo.h"
#include "tests/text/drawn_strings.h"
#include "text/align.h"
#include "view/attrs.h"
#include "view/cmdids.h"
#include "view/cmdmodes.h"

namespace {

constexpr int kLayer = 3;  // layer "1" of a fresh table

// What a character is: where, how large and turned, which glyph, which layer.
struct Char {
    double x = 0, y = 0;
    float xscale = 0, yscale = 0, slant = 0, angle = 0;
    uint16_t code = 0;
    int layer = -1;
    const BLOCK* block = nullptr;
    uint32_t group = 0;
    bool operator==(const Char& o) const {
        return x == o.x && y == o.y && xscale == o.xscale && yscale == o.yscale && slant == o.slant &&
               angle == o.angle && code == o.code && layer == o.layer && block == o.block && group == o.group;
    }
};

Char char_with_id(int id) {
    for (ENODE* e = draw_list.first; e; e = e->next) {
        if (e->id != id || e->type != ET_INSERT) continue;
        const INSERT* i = as_insert(e);
        return Char{i->x, i->y, i->xscale, i->yscale, i->slant, i->angle, i->code, i->layer, i->block, i->group};
    }
    return Char{};
}

class ProtectedChars : public DrawnStrings {
protected:
    void SetUp() override {
        DrawnStrings::SetUp();
        reset_layers();
    }
};

}  // namespace

// "ABCD" with "B" on a protected layer, "A" picked in each command: "B"
// stays as it was, while the command changes "A" (or the rest of the line).
TEST_F(ProtectedChars, StringCommandsLeaveAProtectedCharacterOfTheString) {
    struct Case {
        const char* name;
        int id;
        bool vertical;  // the string laid out as a column
        std::function<void(CmdDriver&)> after_pick;
    };
    auto enter_then = [](std::vector<std::string> in) {
        return [in](CmdDriver& d) {
            d.enter();
            for (const std::string& s : in) d.enter(s);
        };
    };
    const Case cases[] = {
        {"reset vertical", ID_SHAPE_VERT_ALIGN, false, enter_then({})},
        {"reset horizontal", ID_SHAPE_RESET, true, enter_then({})},
        {"mirror left to right", ID_SHAPE_REVERSE_HOR, false, enter_then({})},
        {"mirror top to bottom", ID_SHAPE_REVERSE_VERT, false, enter_then({})},
        {"reverse the string", ID_SHAPE_REVERSE_STRING, false, enter_then({})},
        {"align to a point", ID_SHAPE_SPOS, false, enter_then({"R", "150,-40"})},
        {"spacing", ID_SHAPE_SPACING, false, nullptr},
        {"move string", ID_SHAPE_MOVE_STRING, false, enter_then({"0,0", "15,-30"})},
    };
    for (const Case& c : cases) {
        for (int state : {LAYER_LOCK, LAYER_POINT, LAYER_OFF}) {
            SCOPED_TRACE(std::string(c.name) + (state == LAYER_LOCK    ? ", locked"
                                                : state == LAYER_POINT ? ", point-only"
                                                                       : ", hidden"));
            ehead_free(&draw_list);
            ehead_init(&draw_list);
            undo_clear();
            layer_table.SetState(kLayer, LAYER_ON);
            std::vector<INSERT*> s = add_string("ABCD", -150, 0, c.vertical);
            ASSERT_EQ(s.size(), 4u);
            s[1]->layer = kLayer;
            layer_table.SetState(kLayer, state);
            const int b_id = s[1]->id;
            const Char b = char_with_id(b_id);

            int id = c.id;
            if (id == ID_SHAPE_REVERSE_HOR || id == ID_SHAPE_REVERSE_VERT || id == ID_SHAPE_REVERSE_STRING) {
                reverse_mode = id;
                id = ID_SHAPE_REVERSE;
            }
            ASSERT_EQ(d_.start(id), 0);
            pick(s[0]);
            EXPECT_EQ(s[0]->flags & EF_SEL_MASK, 1u) << "the picked character was not taken";
            EXPECT_EQ(s[1]->flags & EF_SEL_MASK, 0u) << "the protected character was taken";
            if (c.after_pick) {
                c.after_pick(d_);
            } else {
                // The spacing: the right middle grip of the selection's box
                // dragged to twice its width.
                double x0 = 1e30, x1 = -1e30;
                for (INSERT* i : s)
                    if (i->flags & EF_SEL_MASK) x0 = std::min<double>(x0, i->box[0]), x1 = std::max<double>(x1, i->box[2]);
                d_.enter();
                const double ym = (s[0]->box[1] + s[0]->box[3]) / 2;
                d_.enter(std::to_string(x1) + "," + std::to_string(ym));
                d_.enter(std::to_string(x0 + 2 * (x1 - x0)) + "," + std::to_string(ym));
            }
            d_.esc();
            d_.esc();
            EXPECT_TRUE(char_with_id(b_id) == b) << "the protected character changed";
        }
    }
}

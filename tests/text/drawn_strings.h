// Strings of characters standing in the drawing before a text command runs:
// laid out in the own fonts the build generated (or any catalogue font made
// current), moved into place, measured and added as entities of their own
// undo history; helpers to preselect them and to click on their ink.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/entity.h"
#include "core/selection.h"
#include "core/transform.h"
#include "core/undo.h"
#include "platform/encoding.h"
#include "platform/msgbox.h"
#include "tests/text/staged_fonts_view.h"
#include "text/layout.h"
#include "text/textcfg.h"
#include "view/dispatch.h"

inline std::vector<uint16_t> big5_codes_of(const std::string& utf8) {
    const std::string b = utf8_to_big5(utf8);
    std::vector<uint16_t> c;
    for (size_t i = 0; i < b.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(b[i]);
        if (u >= 0x81 && i + 1 < b.size()) {
            c.push_back(static_cast<uint16_t>((u << 8) | static_cast<unsigned char>(b[i + 1])));
            ++i;
        } else {
            c.push_back(u);
        }
    }
    return c;
}

inline std::vector<INSERT*> inserts_in(EHEAD* h) {
    std::vector<INSERT*> v;
    for (ENODE* e = h->first; e; e = e->next)
        if (e->type == ET_INSERT) v.push_back(as_insert(e));
    return v;
}

class DrawnStrings : public StagedFontsView {
protected:
    void TearDown() override {
        set_ctrl_state_fn(nullptr);
        pick_add = 1;
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
        StagedFontsView::TearDown();
    }
    // A string laid out size x size (a column when vertical) with its first
    // character at (dx, dy), added to the drawing.
    std::vector<INSERT*> add_codes(const std::vector<uint16_t>& c, double dx, double dy, bool vertical = false,
                                   double size = 40) {
        EHEAD tmp;
        ehead_init(&tmp);
        if (vertical)
            layout_text_vertical(&tmp, size, size, 0, 0, char_spacing, c.data(), static_cast<int>(c.size()));
        else
            layout_text_horizontal(&tmp, size, size, 0, 0, char_spacing, eng_char_spacing, 1, c.data(),
                                   static_cast<int>(c.size()));
        std::vector<INSERT*> v = inserts_in(&tmp);
        for (INSERT* i : v) {
            i->x += dx;
            i->y += dy;
            measure_entity(i);
        }
        stamp_ehead_record(&tmp);
        undo_clear_keep_ids();  // ids stay unique across strings
        ehead_splice(&draw_list, &tmp);
        return v;
    }
    std::vector<INSERT*> add_string(const std::string& utf8, double dx, double dy = 0, bool vertical = false) {
        return add_codes(big5_codes_of(utf8), dx, dy, vertical);
    }
    static void preselect(ENODE* e) {
        e->flags = (e->flags & ~0xFu) | EF_SELECTED;
        sel_add(&pick_list, e);
    }
    // A point on the ink of a character (the start of its first member).
    static DPT on_glyph(const INSERT* i) {
        const BLOCK* b = resolve_block(i->block);
        const ENODE* m = b ? b->members.first : nullptr;
        DPT p{0.5, 0.5};
        if (m && m->type == ET_PLINE) p = as_pline(m)->sp;
        else if (m && m->type <= ET_ARC_CCW) p = as_seg(m)->sp;
        XFORM x;
        insert_xform(i, &x);
        DPT out;
        xform_apply_pt(p, &x, &out);
        return out;
    }
    void pick(const INSERT* i) { d_.click(on_glyph(i).x, on_glyph(i).y); }
    static size_t beeps() { return CmdDriver::messages().beeps.size(); }
    static size_t boxes() { return CmdDriver::messages().boxes.size(); }
};

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>

#include "core/layer.h"
#include "effects/bridge_cmd.h"
#include "effects/shadow_cmd.h"
#include "effects/shadow_dlg.h"
#include "tests/effects/effect_cmd_fixture.h"
#include "tests/support/glyph_outline.h"
#include "view/attrs.h"
#include "view/dispatch.h"
#include "widgets/palette.h"

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class ShadowBridge : public EffectCmd {
protected:
    void SetUp() override {
        EffectCmd::SetUp();
        reset_layers();
    }
    void TearDown() override {
        shadow_gap = 0;
        bridge_width = 0;
        bridge_delete_bounds = 0;
        EffectCmd::TearDown();
    }
};

// Shapes of a letter, stamped into the drawing; returned in order.
std::vector<ENODE*> add_letter(unsigned code, double x, double y) {
    std::vector<ENODE*> out;
    EHEAD tmp;
    ehead_init(&tmp);
    EXPECT_TRUE(add_glyph(&tmp, kDejaVu, code, 10, x, y));
    while (ENODE* e = tmp.first) {
        ehead_unlink(&tmp, e);
        e->flags &= ~EF_SEL_MASK;
        ehead_append(&draw_list, e);
        stamp_new(e);
        out.push_back(e);
    }
    undo_next_serial();
    return out;
}

PNODE* closed_rect(double x0, double y0, double x1, double y1) {
    PNODE* r = new_rect_xy(nullptr, x0, y0, x1, y1);
    r->flags |= EF_CLOSED;
    return r;
}

EHEAD list_of(const std::vector<ENODE*>& v) {
    EHEAD h;
    ehead_init(&h);
    for (ENODE* e : v) {
        ENODE* c = copy_enode(&h, e);
        (void)c;
    }
    return h;
}

// The pixels where region a is and b is not, against the pixels of got.
::testing::AssertionResult raster_matches(const EHEAD& a, const EHEAD* b, const EHEAD& got) {
    oracle::Boundary ba = oracle::boundary_of(a);
    double box[4];
    oracle::bounds(ba, box);
    const oracle::Grid g = oracle::Grid::covering(box[0], box[1], box[2], box[3], 1, 300000);
    oracle::Region ra = oracle::even_odd(ba, g);
    oracle::Region rb;
    if (b) rb = oracle::even_odd(oracle::boundary_of(*b), g);
    oracle::Region rg = oracle::even_odd(oracle::boundary_of(got), g);
    int want = 0, diff = 0;
    for (size_t k = 0; k < ra.in.size(); ++k) {
        const bool w = ra.in[k] && !(b && rb.in[k]);
        want += w;
        diff += w != (rg.in[k] != 0);
    }
    if (diff <= 0.005 * want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff << " pixels differ of " << want;
}

// The entities of the drawing not in before.
std::vector<ENODE*> new_since(const std::vector<int>& before) {
    std::vector<ENODE*> v;
    for (ENODE* e : EffectCmd::entities())
        if (std::find(before.begin(), before.end(), e->id) == before.end()) v.push_back(e);
    return v;
}
std::vector<int> ids() {
    std::vector<int> v;
    for (ENODE* e : EffectCmd::entities()) v.push_back(e->id);
    return v;
}

void press(QWidget* w, int x, int y) {
    const QPointF at(x, y);
    QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The centre of palette cell n in the palette box.
QPoint cell_centre(QWidget* box, int n) {
    const RECT r = palette_cell_rect(palette_geom(0, 0, box->width(), box->height()), n);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Dialog 193: a palette click takes column + 16 row into the number edit;
// "由層決定" clears it and gives 255; a typed number chooses that colour,
// one beyond 253 is ignored; OK finds the chosen row's layer by name.
TEST_F(ShadowBridge, ShadowDialogColourAndLayer) {
    struct Case {
        const char* name;
        int cell;        // palette cell clicked, -1 none
        bool by_layer;   // "由層決定" clicked afterwards
        const char* typed;  // typed into the number edit afterwards, null none
        int colour;
    } cases[] = {
        {"palette", 5 + 16 * 2, false, nullptr, 37},
        {"by layer", 5 + 16 * 2, true, nullptr, 255},
        {"typed", -1, false, "12", 12},
        {"typed beyond", 7, false, "254", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int want_layer = find_layer("3");
        ASSERT_GE(want_layer, 0);
        set_modal_hook([&](QDialog& dlg) {
            auto* d = static_cast<CShadowDlg*>(&dlg);
            EXPECT_EQ(dlg.objectName(), "193");
            QWidget* box = dlg_ctl<QWidget>(&dlg, 1212);
            if (c.cell >= 0) {
                const QPoint p = cell_centre(box, c.cell);
                press(box, p.x(), p.y());
                EXPECT_EQ(dlg_ctl<QLineEdit>(&dlg, 1209)->text(), QString::number(c.cell));
            }
            if (c.by_layer) {
                dlg_ctl<QPushButton>(&dlg, 1211)->click();
                EXPECT_TRUE(dlg_ctl<QLineEdit>(&dlg, 1209)->text().isEmpty());
            }
            if (c.typed) {
                QLineEdit* e = dlg_ctl<QLineEdit>(&dlg, 1209);
                e->clear();
                e->insert(QString::fromLatin1(c.typed));
                emit e->textEdited(e->text());
            }
            // The row of layer "3": rows skip the system layers.
            const CLayerListPainter& lp = d->rowPainter();
            int row = -1;
            for (int k = 0; k < 20 && row < 0; ++k) {
                const int r = lp.HitTest(lp.NameX() + 2, lp.RowY(k) + lp.TextHeight() / 2);
                if (r >= 0 && lp.GetTable() && std::string(lp.GetTable()->GetName(r)) == "3") row = k;
            }
            EXPECT_GE(row, 0);
            QWidget* rows = dlg_ctl<QWidget>(&dlg, 1214);
            press(rows, lp.NameX() + 2, lp.RowY(row) + lp.TextHeight() / 2);
            dlg_ctl<QLineEdit>(&dlg, 1217)->setText("0.25");
            dlg_ctl<QPushButton>(&dlg, 1)->click();
            return dlg.result();
        });
        int layer = 0, colour = 1;
        double gap = 0;
        EXPECT_EQ(run_shadow_dlg(&layer, &colour, &gap), 1);
        EXPECT_EQ(colour, c.colour);
        EXPECT_EQ(layer, want_layer);
        EXPECT_EQ(gap, 0.25);
    }
}

// Shadows through the command: a 10 mm square moved by (5, -5) with gap 0
// leaves one L of area 75 on the dialog's layer and colour; a vector longer
// than the square leaves a full copy; an "O" moved a little shows shadow
// through its hole (the moved letter less the letter, by raster).  One
// undo takes the shadow away.
TEST_F(ShadowBridge, ShadowByDraggedVector) {
    struct Case {
        const char* name;
        bool letter;
        DPT vec;
        double area;  // 0: compare with the moved letter by raster
    } cases[] = {
        {"square", false, {5, -5}, 75},
        {"far", false, {30, 0}, 100},
        {"letter O", true, {1, -1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int layer3 = find_layer("3");
        set_modal_hook([](QDialog& dlg) {
            QWidget* box = dlg_ctl<QWidget>(&dlg, 1212);
            const QPoint p = cell_centre(box, 37);
            press(box, p.x(), p.y());
            auto* d = static_cast<CShadowDlg*>(&dlg);
            const CLayerListPainter& lp = d->rowPainter();
            for (int k = 0; k < 20; ++k) {
                const int r = lp.HitTest(lp.NameX() + 2, lp.RowY(k) + lp.TextHeight() / 2);
                if (r >= 0 && std::string(lp.GetTable()->GetName(r)) == "3") {
                    press(dlg_ctl<QWidget>(&dlg, 1214), lp.NameX() + 2, lp.RowY(k) + lp.TextHeight() / 2);
                    break;
                }
            }
            dlg_ctl<QLineEdit>(&dlg, 1217)->setText("0");
            dlg_ctl<QPushButton>(&dlg, 1)->click();
            return dlg.result();
        });
        CmdDriver d;
        std::vector<ENODE*> src;
        if (c.letter)
            src = add_letter('O', 0, 0);
        else
            src.push_back(add(closed_rect(0, 0, 10, 10)));
        const std::vector<int> before = ids();
        d.start(ID_EFFECT_SHADOW);
        d.click(-5, -5);
        d.click(15, 15);
        d.enter();
        EXPECT_NE(d.prompt().find(b5("基準點")), std::string::npos) << d.prompt();
        d.click(20, 20);
        d.click(20 + c.vec.x, 20 + c.vec.y);
        EXPECT_EQ(cur_cmd, 0);
        std::vector<ENODE*> made = new_since(before);
        ASSERT_FALSE(made.empty());
        EHEAD got = list_of(made);
        if (c.area > 0) {
            EXPECT_EQ(made.size(), 1u);
            EXPECT_NEAR(raster_area(got), c.area, c.area * 0.005);
        } else {
            EHEAD letter = list_of(src);
            EHEAD moved;
            ehead_init(&moved);
            add_glyph(&moved, kDejaVu, 'O', 10, c.vec.x, c.vec.y);
            EXPECT_TRUE(raster_matches(moved, &letter, got));
            ehead_free(&letter);
            ehead_free(&moved);
        }
        ehead_free(&got);
        for (ENODE* e : made) {
            EXPECT_EQ(e->layer, layer3);
            EXPECT_EQ(e->color, 37);
        }
        for (ENODE* e : entities()) EXPECT_EQ(e->flags & EF_SEL_MASK, 0u);
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(ids(), before);
        EXPECT_FALSE(can_undo());
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

void drive_bridge(bool del, const char* width) {
    set_modal_hook([del, width](QDialog& dlg) {
        EXPECT_EQ(dlg.objectName(), "192");
        dlg_ctl<QCheckBox>(&dlg, 1063)->setChecked(del);
        dlg_ctl<QLineEdit>(&dlg, 1064)->setText(width);
        dlg_ctl<QPushButton>(&dlg, 1)->click();
        return dlg.result();
    });
}

// A strip across "O" with width 0 cuts the ring into two pieces whose
// region is the letter less the strip (raster, 0.5 %); the strip stays
// unless delete is on; one undo restores letter and strip.
TEST_F(ShadowBridge, BridgeCutsLetterInTwo) {
    for (bool del : {false, true}) {
        SCOPED_TRACE(del);
        CmdDriver d;
        std::vector<ENODE*> letter = add_letter('O', 0, 0);
        PNODE* strip = add(closed_rect(-2, 3.5, 12, 4.5));
        const std::vector<int> before = ids();
        const int strip_id = strip->id;
        EHEAD src = list_of(letter);
        EHEAD cutter = list_of({static_cast<ENODE*>(strip)});
        drive_bridge(del, "0");
        d.start(ID_EFFECT_BRIDGE_CUT);
        EXPECT_NE(d.prompt().find(b5("選取邊界圖素")), std::string::npos) << d.prompt();
        d.click(-2, 4);
        d.enter();
        EXPECT_EQ(cmd_step, 1);
        d.click(-3, -3);
        d.click(11, 11.5);
        d.enter();
        EXPECT_EQ(cur_cmd, ID_EFFECT_BRIDGE_CUT);
        EXPECT_EQ(cmd_step, 0);
        std::vector<ENODE*> made = new_since(before);
        EXPECT_EQ(made.size(), 2u);
        EHEAD got = list_of(made);
        EXPECT_TRUE(raster_matches(src, &cutter, got));
        ehead_free(&got);
        const std::vector<int> now = ids();
        EXPECT_EQ(std::find(now.begin(), now.end(), strip_id) != now.end(), !del);
        for (ENODE* e : entities()) EXPECT_EQ(e->flags & (EF_SEL_MASK | EF_PARKED), 0u);
        d.esc();
        EXPECT_EQ(undo_last(d.dc()), 1);
        EXPECT_EQ(ids(), before);
        EXPECT_FALSE(can_undo());
        ehead_free(&src);
        ehead_free(&cutter);
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// The bridge cut and the shadow of shapes the weld cannot unite (the
// square with a slit and the bar along the slit, as targets of a strip
// across the square, or as the shapes that cast the shadow): the operator
// is told once that the shapes could not be welded and nothing was made,
// the drawing stays the same to the last bit, no selection or parking is
// left and no undo step was opened.  The bridge command asks for the
// boundary again; the shadow command ends.
TEST_F(ShadowBridge, WeldThatCannotBeMadeIsSaidAndChangesNothing) {
    struct Case {
        const char* name;
        bool bridge;
        const char* width;  // the bridge's width or the shadow's gap
        bool del;           // the bridge deletes its boundary
        const char* said;
    } cases[] = {
        {"bridge 0", true, "0", false, "圖形在相接或交叉太近的地方無法焊接,未做橋接切割,圖形未改變"},
        {"bridge 0.5, deleting the strip", true, "0.5", true,
         "圖形在相接或交叉太近的地方無法焊接,未做橋接切割,圖形未改變"},
        {"shadow gap 0", false, "0", false, "圖形在相接或交叉太近的地方無法焊接,未加入陰影,圖形未改變"},
        {"shadow gap 0.5", false, "0.5", false, "圖形在相接或交叉太近的地方無法焊接,未加入陰影,圖形未改變"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmdDriver d;
        add_unweldable_pair();
        if (c.bridge) add(closed_rect(-2, 1, 12, 2));
        const std::string drawn = drawing_text();
        const size_t boxes = d.messages().boxes.size();
        if (c.bridge) {
            drive_bridge(c.del, c.width);
            d.start(ID_EFFECT_BRIDGE_CUT);
            d.click(-2, 1.5);
            d.enter();
            ASSERT_EQ(cmd_step, 1);
            d.click(-1, -1);
            d.click(11, 13);
            d.enter();
            EXPECT_EQ(cur_cmd, ID_EFFECT_BRIDGE_CUT);
            EXPECT_EQ(cmd_step, 0);
            EXPECT_NE(d.prompt().find(b5("選取邊界圖素")), std::string::npos) << d.prompt();
        } else {
            const std::string gap = c.width;
            set_modal_hook([gap](QDialog& dlg) {
                dlg_ctl<QLineEdit>(&dlg, 1217)->setText(QString::fromStdString(gap));
                dlg_ctl<QPushButton>(&dlg, 1)->click();
                return dlg.result();
            });
            d.start(ID_EFFECT_SHADOW);
            d.click(-2, -2);
            d.click(12, 14);
            d.enter();
            d.click(20, 20);
            d.click(23, 18);
            EXPECT_EQ(cur_cmd, 0);
        }
        ASSERT_EQ(d.messages().boxes.size(), boxes + 1);
        EXPECT_EQ(d.messages().boxes.back().text, b5(c.said));
        EXPECT_EQ(drawing_text(), drawn);
        EXPECT_FALSE(can_undo());
        d.esc();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
}

// A boundary lying inside a shape without touching it becomes its hole;
// a boundary selection without closed shapes shows 2041 and changes
// nothing.
TEST_F(ShadowBridge, BridgeHoleAndNoBoundary) {
    {
        CmdDriver d;
        add(closed_rect(0, 0, 10, 10));
        add(closed_rect(4, 4, 6, 6));
        drive_bridge(false, "0");
        d.start(ID_EFFECT_BRIDGE_CUT);
        d.click(4, 5);
        d.enter();
        d.click(0, 5);
        d.enter();
        ASSERT_EQ(draw_list.no, 3);
        EHEAD got = list_of({draw_list.first->next, draw_list.last});
        EXPECT_NEAR(raster_area(got), 96, 96 * 0.005);
        ehead_free(&got);
        d.esc();
        ehead_free(&draw_list);
        ehead_init(&draw_list);
        undo_clear();
    }
    {
        CmdDriver d;
        add(closed_rect(0, 0, 10, 10));
        PNODE* open = add(new_pline_xy(nullptr, -2, 5, 12, 5));
        CREAT_SET_PLINE(open, DPT{12, 6});
        measure_entity(open);
        const std::vector<int> before = ids();
        d.start(ID_EFFECT_BRIDGE_CUT);
        d.click(-1, 5);
        d.enter();
        ASSERT_EQ(d.messages().boxes.size(), 1u);
        EXPECT_NE(d.messages().boxes[0].text.find(b5("沒有圖形資料")), std::string::npos);
        EXPECT_EQ(cmd_step, 0);
        EXPECT_EQ(ids(), before);
        EXPECT_FALSE(can_undo());
        d.esc();
        EXPECT_EQ(cur_cmd, 0);
    }
}

}  // namespace

/*
 * Tests picking entities by colour, layer or line type in three stages: scans that report which
 * values occur in the drawing, functions that mark the matching entities, and dialogs that join
 * the two, with a modal hook acting as the operator. The later tests check grid dots, grid snap
 * and ortho. The code under test works on globals such as draw_list, layer_table, pick_add and the
 * view mapping. The expected counts are exact, so a test needs an empty draw_list and the default
 * layers when it starts.
 */
#include "app/selectby.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QPushButton>

#include "app/dlgutil.h"
#include "app/envfile.h"
#include "app/gridtoggle.h"
#include "app/viewlogic.h"
#include "core/entity.h"
#include "core/layer.h"
#include "core/linetype.h"
#include "core/selection.h"
#include "platform/hookguard.h"
#include "platform/msgbox.h"
#include "platform/qt/dc.h"
#include "view/mapping.h"
#include "view/rubberband.h"
#include "view/pointinput.h"
#include "view/selectby_logic.h"
#include "view/viewcfg.h"

namespace {

// Layers of a fresh drawing: 0 "0" (colour 7), 1 "*SYS", 2 "*B", 3 "1"
// (colour 1), 4.. "2".. with colours 2...
constexpr int kLayerColour3 = 5;  // layer "3", colour 3

// Adds a line at the end of draw_list, so draw_list.first is the first one a test made. The
// geometry is the same each time because these tests look at layer, colour and line type alone. A
// colour or line type of 255 means the layer's own.
ENODE* line_on(int layer, int colour, int ltype = 0) {
    SNODE* s = new_line_xy(&draw_list, 0, 0, 10, 10);
    s->layer = static_cast<uint8_t>(layer);
    s->color = static_cast<uint8_t>(colour);
    s->ltype = static_cast<uint8_t>(ltype);
    return s;
}

// True when the pick mark is set and the second mark is clear; an entity carrying both does not
// count.
bool marked(const ENODE* e) { return (e->flags & (EF_PICK | EF_PICK2)) == EF_PICK; }

// Lists the indexes whose flag is exactly 1, in ascending order. Comparing with 1 rather than
// nonzero keeps SELBY_EXCLUDED entries out.
std::vector<int> used(const uint8_t* flags, int n) {
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        if (flags[i] == 1) v.push_back(i);
    return v;
}

// Five of the six colour sources are distinct, but the two lines of colour 7 count once and 20, 21
// and 22 lie on skipped layers, which leaves 3 and 7.
TEST(SelectByValues, ColoursResolveByLayerAndSkipHiddenLockedAndSystemLayers) {
    ASSERT_EQ(layer_table.GetColor(kLayerColour3), 3);
    line_on(0, 7);
    line_on(kLayerColour3, 255);  // by layer: colour 3
    line_on(0, 7);
    const int locked = 6, off = 7;
    layer_table.SetState(locked, LAYER_LOCK);
    layer_table.SetState(off, LAYER_OFF);
    line_on(locked, 20);
    line_on(off, 21);
    line_on(layer_table.FindSys(), 22);
    // The array starts uninitialised, so the scan has to write all its entries for the next check
    // to mean anything.
    uint8_t flags[SELBY_COLORS];
    EXPECT_EQ(used_colors(&draw_list, flags), 2);
    EXPECT_EQ(used(flags, SELBY_COLORS), (std::vector<int>{3, 7}));
}

// A skipped layer gets SELBY_EXCLUDED rather than 0, which tells it apart from a layer that is
// merely empty. Its line types drop out too: 3 and 4 are not reported, while 255 resolves to 0,
// giving 0 and 1.
TEST(SelectByValues, LayersAndLineTypes) {
    line_on(0, 7, 1);
    line_on(kLayerColour3, 7, 255);  // by layer: the layer's line type 0
    line_on(layer_table.FindSys(), 7, 3);
    layer_table.SetState(8, LAYER_LOCK);
    line_on(8, 7, 4);
    const int n = layer_table.GetCount();
    std::vector<uint8_t> lf(n + 1);
    EXPECT_EQ(used_layers(&draw_list, lf.data(), n), 2);
    EXPECT_EQ(used(lf.data(), n), (std::vector<int>{0, kLayerColour3}));
    EXPECT_EQ(lf[layer_table.FindSys()], SELBY_EXCLUDED);
    EXPECT_EQ(lf[8], SELBY_EXCLUDED);
    const int m = ltype_table.GetCount();
    std::vector<uint8_t> tf(m + 1);
    EXPECT_EQ(used_ltypes(&draw_list, tf.data(), m), 2);
    EXPECT_EQ(used(tf.data(), m), (std::vector<int>{0, 1}));
}

// The same ticked colour picks opposite entities depending on pick_add: a while adding, b while
// removing. The colour 9 line is never ticked, so c stays out.
TEST(SelectByMark, AddModeMarksUnselectedAndRemoveModeMarksSelected) {
    ENODE* a = line_on(0, 7);
    ENODE* b = line_on(0, 7);
    ENODE* c = line_on(0, 9);
    b->flags |= EF_SELECTED;
    uint8_t ticked[SELBY_COLORS] = {};
    ticked[7] = 1;

    pick_add = 1;
    EXPECT_EQ(mark_by_color(&draw_list, ticked), 1);
    EXPECT_TRUE(marked(a));
    EXPECT_FALSE(marked(b));
    EXPECT_FALSE(marked(c));

    // Clears the first pass's mark, so a mark on a after the second call could come from that call
    // alone.
    a->flags &= ~static_cast<uint32_t>(EF_PICK);
    pick_add = 0;
    EXPECT_EQ(mark_by_color(&draw_list, ticked), 1);
    EXPECT_FALSE(marked(a));
    EXPECT_TRUE(marked(b));
}

// All colours are ticked, so the layer state and the type mask alone decide: the locked line and
// the circle are refused and one line is left.
TEST(SelectByMark, LockedLayersTypeMaskAndSecondMark) {
    ENODE* locked = line_on(6, 7);
    layer_table.SetState(6, LAYER_LOCK);
    ENODE* circle = new_circle(&draw_list, DPT{0, 0}, 5);
    circle->layer = 0;
    circle->color = 7;
    ENODE* line = line_on(0, 7);
    line->flags |= EF_PICK2;
    pick_type_mask = entity_type_bit(ET_LINE);
    uint8_t ticked[SELBY_COLORS];
    std::fill(std::begin(ticked), std::end(ticked), 1);
    EXPECT_EQ(mark_by_color(&draw_list, ticked), 1);
    EXPECT_FALSE(marked(locked));
    EXPECT_FALSE(marked(circle));
    EXPECT_TRUE(marked(line));  // the pick mark set, the second mark cleared

    std::vector<uint8_t> all_layers(layer_table.GetCount(), 1);
    // The mark is taken off again so that the layer variant has to set it itself; its count of 1
    // shows that it also refuses the circle on layer 0.
    line->flags &= ~static_cast<uint32_t>(EF_PICK);
    EXPECT_EQ(mark_by_layer(&draw_list, all_layers.data(), layer_table.GetCount()), 1);
    EXPECT_FALSE(marked(locked));
}

// --- the dialogs -----------------------------------------------------------------------

TEST(SelectByColorDialog, OffersUsedColoursAndMarksTheTickedOnes) {
    ENODE* seven = line_on(0, 7);
    ENODE* three = line_on(kLayerColour3, 255);
    int rows_seen = 0;
    // The hook casts without a check, so it fits only while select_by_color opens no other kind of
    // dialog.
    set_modal_hook([&](QDialog& d) {
        auto& dlg = static_cast<CSelByColorDlg&>(d);
        rows_seen = static_cast<int>(dlg.rows().colors.size());
        EXPECT_EQ(dlg.rows().colors, (std::vector<int>{3, 7}));
        // A click on row 0 (colour 3) ticks it; one between rows does nothing.
        const int y = dlg.RowTop(0) + dlg.textHeight() / 2;
        dlg.ClickAt(dlg.listRect().left() + 5, y);
        // This point is just below row 0's text. Had it hit row 0 again the tick would flip back,
        // and had it hit row 1 the ticks would be 1, 1.
        dlg.ClickAt(dlg.listRect().left() + 5, dlg.RowTop(0) + dlg.textHeight());
        EXPECT_EQ(dlg.rows().ticks, (std::vector<uint8_t>{1, 0}));
        dlg.accept();
        return dlg.result();
    });
    // The result is 1 when something was marked. Rows follow ascending colour, not drawing order,
    // so the ticked row 0 is the line drawn second.
    EXPECT_EQ(select_by_color(&draw_list), 1);
    EXPECT_EQ(rows_seen, 2);
    EXPECT_TRUE(marked(three));
    EXPECT_FALSE(marked(seven));
}

// Cancelling and accepting without a tick give the caller the same result, 2, and leave the line
// unmarked.
TEST(SelectByColorDialog, CancelAndNothingMarkedGiveTwo) {
    line_on(0, 7);
    set_modal_hook([](QDialog& d) {
        d.reject();
        return d.result();
    });
    EXPECT_EQ(select_by_color(&draw_list), 2);
    set_modal_hook([](QDialog& d) {
        d.accept();  // nothing ticked
        return d.result();
    });
    EXPECT_EQ(select_by_color(&draw_list), 2);
    EXPECT_FALSE(marked(draw_list.first));
}

TEST(SelectByColorDialog, PagingFortyRowsTenVisible) {
    ColorRows r;
    for (int i = 0; i < 40; ++i) r.colors.push_back(i);
    r.ticks.assign(40, 0);
    r.visible = 10;
    struct Step {
        int code;
        int pos;
        int top;
    };
    // The steps are chained: each starts from the top the one before left. With 40 rows and 10
    // visible the top stays within 0 to 30, so page up from 9 stops at 0.
    const Step steps[] = {
        {SB_PAGEDOWN, 0, 10}, {SB_PAGEDOWN, 0, 20}, {SB_PAGEDOWN, 0, 30}, {SB_PAGEDOWN, 0, 30},  // no row 40
        {SB_LINEDOWN, 0, 30},                                                                     // last row shown
        {SB_LINEUP, 0, 29},   {SB_PAGEUP, 0, 19},   {SB_PAGEUP, 0, 9},    {SB_PAGEUP, 0, 0},
        {SB_LINEUP, 0, 0},    {SB_THUMBTRACK, 17, 17}, {SB_LINEDOWN, 0, 18},
    };
    for (const Step& s : steps) {
        r.Scroll(s.code, s.pos);
        EXPECT_EQ(r.top, s.top) << "code " << s.code;
    }
}

TEST(SelectByLayerDialog, SystemLayerOnlyOffersNothing) {
    line_on(layer_table.FindSys(), 7);
    // Starts at -1 so that a hook that never ran is not mistaken for an empty list.
    int rows = -1;
    set_modal_hook([&](QDialog& d) {
        auto& dlg = static_cast<CSelByLayerDlg&>(d);
        rows = static_cast<int>(dlg.rowLayers().size());
        dlg.SetAllMarks(1);
        dlg.accept();
        return dlg.result();
    });
    EXPECT_EQ(select_by_layer(&draw_list), 2);
    EXPECT_EQ(rows, 0);
}

TEST(SelectByLayerDialog, MarkedRowsSelectTheirLayers) {
    ENODE* a = line_on(0, 7);
    ENODE* b = line_on(kLayerColour3, 7);
    set_modal_hook([&](QDialog& d) {
        auto& dlg = static_cast<CSelByLayerDlg&>(d);
        EXPECT_EQ(dlg.rowLayers(), (std::vector<int>{0, kLayerColour3}));
        dlg.SetAllMarks(1);
        // Row 0 is layer 0, so unmarking it leaves just the layer of b.
        dlg.painter().SetMark(0, 0);
        dlg.accept();
        return dlg.result();
    });
    EXPECT_EQ(select_by_layer(&draw_list), 1);
    EXPECT_FALSE(marked(a));
    EXPECT_TRUE(marked(b));
}

TEST(SelectByLtypeDialog, ListsDescriptionsOfUsedTypes) {
    line_on(0, 7, 2);
    ENODE* dashed = line_on(0, 7, 1);
    set_modal_hook([&](QDialog& d) {
        auto& dlg = static_cast<CSelByLtypeDlg&>(d);
        EXPECT_EQ(dlg.list()->count(), 2);
        EXPECT_EQ(dlg.itemLtypes(), (std::vector<int>{1, 2}));
        dlg.SelectAll(true);
        // Rows are sorted by line type, so item 1 is type 2, the line drawn first.
        dlg.list()->item(1)->setSelected(false);
        dlg.accept();
        return dlg.result();
    });
    EXPECT_EQ(select_by_ltype(&draw_list), 1);
    EXPECT_TRUE(marked(dashed));
    EXPECT_FALSE(marked(draw_list.first));
}

// --- grid and ortho --------------------------------------------------------------------

int count_pixels(const QImage& img, QRgb c) {
    // Counts exact matches, alpha included; RGB32 pixels read back as opaque, as qRgb builds them.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) == c) ++n;
    return n;
}

TEST(GridDots, DrawnAtThreePixelsRefusedBelow) {
    // A 640 x 480 view at 1 mm per pixel showing (0,0)-(640,480).
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(Qt::white);
    Dc dc(&img);
    rb_color = rgb_color(255, 0, 0);
    // Two units are two pixels here, under the limit of three: drawing returns 0, the toggle
    // returns -1 and grid_shown stays off.
    cfg_grid_size = 2.0;
    EXPECT_EQ(draw_grid_dots(1, &dc), 0);
    EXPECT_EQ(toggle_grid_display(&dc), -1);
    EXPECT_EQ(grid_shown, 0);
    EXPECT_EQ(count_pixels(img, qRgb(255, 0, 0)), 0);

    cfg_grid_size = 10.0;
    EXPECT_EQ(toggle_grid_display(&dc), 0);
    EXPECT_EQ(grid_shown, 1);
    // Columns 0..640 step 10 (65) by rows 0..480 (49); the column at x = 640
    // and the row at y = 0 (device 480) fall off the image.
    EXPECT_EQ(count_pixels(img, qRgb(255, 0, 0)), 64 * 48);
    // Device y runs downwards, so the dot at world (10,10) lies at 480 - 10 = 470. Its white
    // neighbour shows that a dot is one pixel wide.
    EXPECT_EQ(img.pixel(10, 470), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(11, 470), qRgb(255, 255, 255));
    // Off erases them in the background colour.
    EXPECT_EQ(toggle_grid_display(&dc), 0);
    EXPECT_EQ(grid_shown, 0);
    EXPECT_EQ(count_pixels(img, qRgb(255, 0, 0)), 0);

    cfg_grid_size = 3.0;
    img.fill(Qt::white);
    EXPECT_EQ(draw_grid_dots(1, &dc), 1);
    // Columns 0 to 639 in steps of 3 make 214; rows 0 to 480 make 161, less the one at y = 0 that
    // falls below the image.
    EXPECT_EQ(count_pixels(img, qRgb(255, 0, 0)), 214 * 160);
}

TEST(GridDots, OffsetViewStartsAtTheFirstMultiple) {
    QImage img(100, 100, QImage::Format_RGB32);
    img.fill(Qt::white);
    Dc dc(&img);
    dev_org_x = 0;
    // Puts the view's bottom edge at the image's lower edge; the view spans 100 units over 100
    // pixels.
    dev_org_y = 100;
    view_left = 3;
    view_bottom = 3;
    view_right = 103;
    view_top = 103;
    rb_color = rgb_color(0, 0, 255);
    cfg_grid_size = 25.0;
    EXPECT_EQ(draw_grid_dots(1, &dc), 1);
    // Columns and rows at 25, 50, 75, 100.
    EXPECT_EQ(count_pixels(img, qRgb(0, 0, 255)), 16);
    EXPECT_EQ(img.pixel(world_to_dev_x(25), world_to_dev_y(25)), qRgb(0, 0, 255));
}

// A step of 0.5 is half a pixel and is refused with -1, leaving the state alone. On success the
// snap toggle returns the new state, unlike the grid display toggle, which returns 0 both ways.
TEST(GridSnapAndOrtho, SnapNeedsOnePixelOrthoFlips) {
    grid_step = 0.5;
    EXPECT_EQ(toggle_grid_snap(), -1);
    EXPECT_EQ(grid_snap_on, 0);
    grid_step = 1.0;
    EXPECT_EQ(toggle_grid_snap(), 1);
    EXPECT_EQ(grid_snap_on, 1);
    EXPECT_EQ(toggle_grid_snap(), 0);
    EXPECT_EQ(grid_snap_on, 0);
    ortho_on = 0;
    toggle_ortho();
    EXPECT_EQ(ortho_on, 1);
    toggle_ortho();
    EXPECT_EQ(ortho_on, 0);
}

TEST(GridSnapAndOrtho, InstalledHooksReachTheToggles) {
    // Made before the install, so that it holds the services as they were before the toggles went
    // in.
    const HookGuard keep(view_services());
    install_display_toggles();
    ViewServices& v = view_services();
    // Stops the test before an unset hook could be called.
    ASSERT_TRUE(v.toggle_grid_display && v.toggle_ortho && v.toggle_grid_snap && v.draw_grid_dots);
    cfg_grid_size = 1.0;
    EXPECT_EQ(v.toggle_grid_display(nullptr), -1);
    cfg_grid_size = 5.0;
    // Without a device context the grid still switches on, while the spacing limit applies as
    // before.
    EXPECT_EQ(v.toggle_grid_display(nullptr), 0);
    EXPECT_EQ(grid_shown, 1);
}

}  // namespace

/*
 * Builds the tip text for the current snap mark and paints it on the view's canvas. snap_tip_text
 * turns cur_mark into one line whose layout depends on the mark's shape and kind, with distances
 * measured from base_pt or from tracked points. snap_tip_show measures that line, keeps its box
 * inside the client area, saves the pixels beneath and draws over them; snap_tip_remove puts the
 * pixels back. The saved image also serves as the record that a tip is up, so the same canvas has
 * to be used for showing and removing.
 */
#include "view/snaptip.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QToolTip>
#include <cmath>

#include "core/geom.h"
#include "core/messages.h"
#include "platform/qt/dc.h"
#include "platform/reset.h"
#include "view/dispatch.h"
#include "view/inputstate.h"
#include "view/pointinput.h"
#include "view/snapmark.h"
#include "view/viewhost.h"
#include "view/viewinput.h"

// --- the object-snap tip ----------------------------------------------------------------------------

namespace {

constexpr int kStrAt = 2110;  // "於"

std::string snap_name(int bit) {
    const char* n = snap_mode_names[snap_bit_index(static_cast<uint32_t>(bit))];
    return n ? n : "";
}

std::string coord(double v) {
    char b[64];
    format_coord(v, b, sizeof b);
    return b;
}

// Distance and angle (degrees, 0 to 360) of the candidate from ref; the
// candidate first made orthogonal to ref when ortho is on.
void tip_polar_text(DPT ref, DPT c, std::string* d, std::string* a) {
    // c is a by-value copy, so the constraint changes only the text and the mark keeps its own
    // point.
    if (ortho_on) ortho_constrain(ref.x, ref.y, &c.x, &c.y);
    const double dx = c.x - ref.x, dy = c.y - ref.y;
    double ang = 0.0;
    if (std::fabs(dx) > 1e-8 || std::fabs(dy) > 1e-8) {
        ang = std::atan2(dy, dx) * 57.29577951308232;
        // atan2 gives -180 to 180: dx 0 and dy -5 give -90, shown as 270. A tiny negative angle
        // can round to exactly 360 after the addition, which the next step turns into 0.
        if (ang < 0) ang += 360.0;
        if (ang >= 360.0) ang -= 360.0;
    }
    *d = coord(std::hypot(dx, dy));
    *a = coord(ang);
}

void tip_rel_text(DPT ref, DPT c, std::string* x, std::string* y) {
    if (ortho_on) ortho_constrain(ref.x, ref.y, &c.x, &c.y);
    *x = coord(c.x - ref.x);
    *y = coord(c.y - ref.y);
}

// Clearing the lowest set bit must leave nothing: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails.
bool single_bit(int v) { return v >= 1 && v <= 512 && (v & (v - 1)) == 0; }

QImage g_tip_bits;
QRect g_tip_rect;
bool g_tip_busy;

void reset_tip() {
    g_tip_bits = QImage();
    g_tip_rect = QRect();
    g_tip_busy = false;
}
const bool tip_registered_ = register_reset(&reset_tip);


}  // namespace

bool snap_tip_text(std::string* out) {
    const SNAP_MARK& m = cur_mark;
    if (m.kind <= 0) return false;
    const DPT c = m.pt;
    const std::string x = coord(c.x), y = coord(c.y);
    std::string t = snap_name(m.shape) + " " + load_str(kStrAt) + " ";
    std::string a, b;
    if (single_bit(m.shape)) {
        t = snap_name(m.shape) + ": " + x + "," + y;
        if (base_pt_set) {
            if (polar_readout) {
                tip_polar_text(base_pt, c, &a, &b);
                t += " @" + a + "<" + b;
            } else {
                tip_rel_text(base_pt, c, &a, &b);
                t += " @" + a + "," + b;
            }
        }
    } else if (m.shape == SNAP_EXTEND) {
        const DPT g0{m.geom[0], m.geom[1]};
        switch (m.kind) {
        case 1:
            t = "," + snap_name(m.shape) + ": " + x + "," + y;
            break;
        case 2:
            tip_polar_text(g0, c, &a, &b);
            t += " :" + x + "," + y + " @" + a + "<" + b;
            break;
        case 3:
            tip_polar_text(m.track1.pt, c, &a, &b);
            t += snap_name(m.track1.shape) + ":" + x + "," + y + " @" + a + "<" + b;
            break;
        // Two lines meet here, so the text holds a distance and angle from each origin and leaves
        // out the coordinates.
        case 4:
            tip_polar_text(g0, c, &a, &b);
            t += " :" + a + "<" + b;
            tip_polar_text(m.track1.pt, c, &a, &b);
            t += " ," + snap_name(m.track1.shape) + ":" + a + "<" + b;
            break;
        case 5:
            tip_polar_text(m.track1.pt, c, &a, &b);
            t += snap_name(m.track1.shape) + ":" + a + "<" + b;
            tip_polar_text(m.track2.pt, c, &a, &b);
            t += ", " + snap_name(m.track2.shape) + ":" + a + "<" + b;
            break;
        default:
            break;
        }
    }
    if (out) *out = t;
    return true;
}

int snap_tip_show(Dc* dc) {
    if (g_tip_busy || !dc || dc->isNull()) return 0;
    g_tip_busy = true;
    // The old tip goes first; otherwise its pixels would be saved as the background of the new
    // one.
    snap_tip_remove(dc);
    std::string text;
    int drawn = 0;
    if (snap_tip_text(&text)) {
        const QFont saved_font = dc->font();
        // The font is selected before measuring, so that the box fits the text as it will be
        // drawn.
        dc->setFont(QApplication::font());
        const QSize ext = dc->textExtent(text);
        QRect r(cursor_dev_x, cursor_dev_y + 10, ext.width() + 8, ext.height() + 4);
        const int cw = view_host().client_width(), ch = view_host().client_height();
        // With a client width of 800 and a box 100 wide at x 750, the left edge moves to 700. The
        // left and top edges are corrected last, so a box larger than the client area still shows
        // the start of its text.
        if (cw > 0 && r.right() >= cw) r.moveLeft(cw - r.width());
        if (ch > 0 && r.bottom() >= ch) r.moveTop(ch - r.height());
        if (r.left() < 0) r.moveLeft(0);
        if (r.top() < 0) r.moveTop(0);
        g_tip_bits = dc->saveBits(r);
        g_tip_rect = r;
        const QPalette pal = QToolTip::palette();
        const int rop = dc->setRop2(R2_COPYPEN);
        dc->fillSolidRect(r, colorref_of(pal.color(QPalette::ToolTipBase)));
        dc->frameRect(r, colorref_of(pal.color(QPalette::WindowText)));
        dc->setTextColor(colorref_of(pal.color(QPalette::ToolTipText)));
        dc->setBkOpaque(false);
        dc->textOut(r.left() + 2, r.top() + 2, text);
        dc->setBkOpaque(true);
        dc->setRop2(rop);
        dc->setFont(saved_font);
        drawn = 1;
    }
    g_tip_busy = false;
    return drawn;
}

void snap_tip_remove(Dc* dc) {
    if (g_tip_bits.isNull()) return;
    if (dc && !dc->isNull()) dc->restoreBits(g_tip_bits, g_tip_rect.topLeft());
    g_tip_bits = QImage();
    g_tip_rect = QRect();
}

bool snap_tip_shown() { return !g_tip_bits.isNull(); }

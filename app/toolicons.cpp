#include "app/toolicons.h"

#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>
#include <cmath>
#include <iterator>
#include <set>

#include "view/cmdids.h"

namespace {

constexpr int S = TOOL_ICON_SIZE;

// Names of the freedesktop icon naming scheme for the commands that have one.
struct ThemeName {
    int id;
    const char* name;
};
constexpr ThemeName kThemeNames[] = {
    {ID_FILE_OPEN, "document-open"},
    {ID_FILE_SAVE, "document-save"},
    {ID_FILE_PRINT, "document-print"},
    {ID_EDIT_UNDO, "edit-undo"},
    {ID_EDIT_REDO, "edit-redo"},
    {ID_APP_ABOUT, "help-about"},
    {ID_DISPLAY_ZOOMIN, "zoom-in"},
    {ID_DISPLAY_ZOOMALL, "zoom-fit-best"},
    {ID_DISPLAY_ZOOMEXTENT, "zoom-original"},
    {ID_DISPLAY_REDRAW, "view-refresh"},
};

// The desktop theme's icon, when the theme has one.  The offscreen and
// minimal platforms name no theme: the first installed of the usual ones is
// set explicitly then.
QIcon theme_icon(const char* name) {
    static const bool themed = [] {
        if (!QIcon::themeName().isEmpty() && QIcon::themeName() != QLatin1String("hicolor")) return true;
        for (const char* t : {"Adwaita", "breeze", "oxygen", "Tango", "gnome"}) {
            for (const QString& base : QIcon::themeSearchPaths())
                if (QDir(base + "/" + t).exists()) {
                    QIcon::setThemeName(QString::fromLatin1(t));
                    return true;
                }
        }
        return false;
    }();
    if (!themed) return {};
    for (const QString& n : {QString::fromLatin1(name), QString::fromLatin1(name) + "-symbolic"})
        if (QIcon::hasThemeIcon(n)) {
            QIcon icon = QIcon::fromTheme(n);
            if (!icon.pixmap(S, S).isNull()) return icon;
        }
    return {};
}

QPixmap blank() {
    QPixmap pm(S, S);
    pm.fill(Qt::transparent);
    return pm;
}

// --- drawing helpers, in the 20 x 20 picture's own units ---

const QColor kInk(20, 40, 110);
const QColor kMark(200, 50, 30);   // arrows, snap markers and what a command changes
const QColor kFill(120, 150, 210);
const QColor kShade(150, 150, 150);

QPen pen(const QColor& c, double w = 1.6, Qt::PenStyle s = Qt::SolidLine) {
    QPen p(c, w, s);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}
QPen ink() { return pen(kInk); }
QPen thin(const QColor& c = kInk) { return pen(c, 1.1); }
QPen dashed(const QColor& c = kInk) {
    QPen p(c, 1, Qt::CustomDashLine);
    p.setDashPattern({2, 2});
    return p;
}

// A line from a to b with a filled head at b.
void arrow(QPainter& p, QPointF a, QPointF b, const QColor& c = kMark, double head = 3.2) {
    p.save();
    p.setPen(pen(c, 1.3));
    const QPointF d = b - a;
    const double len = std::hypot(d.x(), d.y());
    if (len <= 0) {
        p.restore();
        return;
    }
    const QPointF u = d / len, n(-u.y(), u.x());
    p.drawLine(a, b - u * head * 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(QPolygonF{b, b - u * head + n * head * 0.6, b - u * head - n * head * 0.6});
    p.restore();
}
void arrows2(QPainter& p, QPointF a, QPointF b, const QColor& c = kMark, double head = 3) {
    const QPointF m = (a + b) / 2;
    arrow(p, m, a, c, head);
    arrow(p, m, b, c, head);
}
// A curved arrow: a circular arc about c from angle a0 sweeping sweep
// (degrees, counter-clockwise positive, y up), head at the end.
void turn_arrow(QPainter& p, QPointF c, double r, double a0, double sweep, const QColor& col = kMark) {
    p.save();
    p.setPen(pen(col, 1.4));
    p.setBrush(Qt::NoBrush);
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    p.drawArc(box, static_cast<int>(a0 * 16), static_cast<int>(sweep * 16));
    const double e = (a0 + sweep) * M_PI / 180;
    const QPointF end(c.x() + r * std::cos(e), c.y() - r * std::sin(e));
    const double s = sweep > 0 ? 1 : -1;
    const QPointF tan(-std::sin(e) * s, -std::cos(e) * s);  // direction of travel
    const QPointF n(-tan.y(), tan.x());
    p.setPen(Qt::NoPen);
    p.setBrush(col);
    p.drawPolygon(QPolygonF{end + tan * 3, end - n * 2.4, end + n * 2.4});
    p.restore();
}
// A node of a polyline: a small square, filled when it is the one acted on.
void node(QPainter& p, QPointF c, bool marked = false) {
    p.save();
    p.setPen(pen(marked ? kMark : kInk, 1));
    p.setBrush(marked ? QBrush(kMark) : QBrush(Qt::white));
    p.drawRect(QRectF(c.x() - 1.8, c.y() - 1.8, 3.6, 3.6));
    p.restore();
}
// A capital A of strokes in the box; shear slants it.
void letter_a(QPainter& p, QRectF r, double w = 1.5, double shear = 0, const QColor& c = kInk) {
    p.save();
    p.setPen(pen(c, w));
    const double top = r.top(), bot = r.bottom(), mid = r.center().x() + shear;
    const QPointF tip(mid, top), l(r.left(), bot), rr(r.right(), bot);
    p.drawPolyline(QPolygonF{l, tip, rr});
    const double t = 0.62;
    p.drawLine(l + (tip - l) * t, rr + (tip - rr) * t);
    p.restore();
}
void magnifier(QPainter& p, QPointF c, double r) {
    p.save();
    p.setPen(pen(kInk, 1.6));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(c, r, r);
    p.setPen(pen(kInk, 2.6));
    const double k = r * 0.72;
    p.drawLine(c + QPointF(k, k), c + QPointF(k + 4.5, k + 4.5));
    p.restore();
}
void plus(QPainter& p, QPointF c, double s, const QColor& col = kMark) {
    p.save();
    p.setPen(pen(col, 1.5));
    p.drawLine(c - QPointF(s, 0), c + QPointF(s, 0));
    p.drawLine(c - QPointF(0, s), c + QPointF(0, s));
    p.restore();
}
// Sheet of paper with a folded corner.
void page(QPainter& p, QRectF r) {
    p.save();
    p.setPen(thin());
    p.setBrush(Qt::white);
    const double f = 4;
    p.drawPolygon(QPolygonF{r.topLeft(), r.topRight() - QPointF(f, 0), r.topRight() + QPointF(0, f), r.bottomRight(),
                            r.bottomLeft()});
    p.drawPolyline(QPolygonF{r.topRight() - QPointF(f, 0), r.topRight() + QPointF(-f, f), r.topRight() + QPointF(0, f)});
    p.restore();
}
// A screen: the view the view-slot buttons keep.
void screen(QPainter& p, QRectF r) {
    p.save();
    p.setPen(thin());
    p.setBrush(QColor(235, 240, 250));
    p.drawRect(r);
    p.drawLine(QPointF(r.center().x(), r.bottom()), QPointF(r.center().x(), r.bottom() + 2));
    p.drawLine(QPointF(r.center().x() - 3, r.bottom() + 2.5), QPointF(r.center().x() + 3, r.bottom() + 2.5));
    p.restore();
}
void gear(QPainter& p, QPointF c, double r, const QColor& col = kMark) {
    p.save();
    p.setPen(pen(col, 1.6, Qt::SolidLine));
    for (int k = 0; k < 8; ++k) {
        const double a = M_PI / 4 * k;
        p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * r * 0.6, c + QPointF(std::cos(a), std::sin(a)) * r);
    }
    p.setBrush(Qt::white);
    p.setPen(pen(col, 1.3));
    p.drawEllipse(c, r * 0.62, r * 0.62);
    p.restore();
}
// A small square object for the edit and order commands.
void box(QPainter& p, QRectF r, const QBrush& b = Qt::NoBrush, const QPen& pn = ink()) {
    p.save();
    p.setPen(pn);
    p.setBrush(b);
    p.drawRect(r);
    p.restore();
}
// A dimension: extension lines from the measured points, a line with arrows
// between them.
void dimension(QPainter& p, QPointF a, QPointF b, QPointF off) {
    p.save();
    p.setPen(thin());
    p.drawLine(a, a + off * 1.2);
    p.drawLine(b, b + off * 1.2);
    p.restore();
    arrows2(p, a + off, b + off, kInk, 2.8);
}

// Small drawings of what each toolbar command does.
QIcon drawn_icon(int id) {
    QPixmap pm = blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(ink());
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    // The view slots: a screen with one to eight dots, the store button a
    // screen with a plus.
    if (id >= ID_VIEW_SLOT_STORE && id < ID_VIEW_SLOT_FIRST + 8) {
        screen(p, QRectF(1.5, 2.5, 17, 12));
        const int n = id - ID_VIEW_SLOT_STORE;
        if (n == 0) {
            plus(p, QPointF(10, 8.5), 3.5);
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            for (int k = 0; k < n; ++k)
                p.drawEllipse(QPointF(4.5 + 3.7 * (k % 4), 6 + 5 * (k / 4)), 1.3, 1.3);
        }
        p.end();
        return QIcon(pm);
    }
    switch (id) {
    // --- file and edit ---
    case ID_FILE_OPEN:  // an open folder
        p.setPen(thin());
        p.setBrush(QColor(240, 205, 110));
        p.drawPolygon(QPolygonF{{2, 5}, {7, 5}, {9, 7}, {16, 7}, {16, 16}, {2, 16}});
        p.setBrush(QColor(250, 225, 150));
        p.drawPolygon(QPolygonF{{2, 16}, {5, 10}, {19, 10}, {16, 16}});
        break;
    case ID_FILE_SAVE:  // a diskette
        p.setPen(thin());
        p.setBrush(QColor(60, 90, 160));
        p.drawRoundedRect(QRectF(2.5, 2.5, 15, 15), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5.5, 2.5, 9, 6));
        p.setBrush(QColor(200, 210, 230));
        p.drawRect(QRectF(5, 11.5, 10, 6));
        break;
    case ID_FILE_IMPORT:  // a page an arrow goes into
        page(p, QRectF(7.5, 2.5, 10, 15));
        arrow(p, QPointF(1, 10), QPointF(12, 10));
        break;
    case ID_FILE_DXFOUT:  // a page an arrow leaves
        page(p, QRectF(2.5, 2.5, 10, 15));
        arrow(p, QPointF(8, 10), QPointF(19, 10));
        break;
    case ID_FILE_PRINT:  // a printer with a sheet
        p.setPen(thin());
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5.5, 2.5, 9, 6));
        p.setBrush(QColor(180, 185, 200));
        p.drawRoundedRect(QRectF(1.5, 7.5, 17, 7), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5.5, 12.5, 9, 5.5));
        break;
    case ID_EDIT_UNDO:
        turn_arrow(p, QPointF(10, 11), 6, 0, 160);
        break;
    case ID_EDIT_REDO:
        turn_arrow(p, QPointF(10, 11), 6, 180, -160);
        break;
    case ID_APP_ABOUT:  // i in a circle
        p.setBrush(QColor(230, 236, 250));
        p.drawEllipse(QPointF(10, 10), 8, 8);
        p.setPen(pen(kInk, 2.2));
        p.drawLine(QPointF(10, 9), QPointF(10, 14.5));
        p.drawPoint(QPointF(10, 5.8));
        break;
    // --- display ---
    case ID_DISPLAY_ZOOMIN:  // zoom window: a magnifier over a dashed window
        p.setPen(dashed(kMark));
        p.drawRect(QRectF(1.5, 1.5, 11, 9));
        magnifier(p, QPointF(9, 9), 4.5);
        plus(p, QPointF(9, 9), 2.2, kInk);
        break;
    case ID_DISPLAY_ZOOMOUT:  // the previous window: a magnifier and a back arrow
        magnifier(p, QPointF(11, 8), 5);
        arrow(p, QPointF(8, 17.5), QPointF(0.8, 17.5));
        break;
    case ID_DISPLAY_ZOOMALL:  // the whole drawing: corners of a frame round a magnifier
        p.setPen(thin(kMark));
        p.drawPolyline(QPolygonF{{1.5, 5}, {1.5, 1.5}, {5, 1.5}});
        p.drawPolyline(QPolygonF{{15, 1.5}, {18.5, 1.5}, {18.5, 5}});
        p.drawPolyline(QPolygonF{{1.5, 15}, {1.5, 18.5}, {5, 18.5}});
        p.drawPolyline(QPolygonF{{15, 18.5}, {18.5, 18.5}, {18.5, 15}});
        magnifier(p, QPointF(8.5, 8.5), 4);
        break;
    case ID_DISPLAY_ZOOMEXTENT:  // to the limits: arrows out of the centre
        box(p, QRectF(7, 7, 6, 6), Qt::NoBrush, thin());
        arrow(p, QPointF(7, 7), QPointF(1.5, 1.5));
        arrow(p, QPointF(13, 7), QPointF(18.5, 1.5));
        arrow(p, QPointF(7, 13), QPointF(1.5, 18.5));
        arrow(p, QPointF(13, 13), QPointF(18.5, 18.5));
        break;
    case ID_DISPLAY_REDRAW:  // a circle of arrows
        turn_arrow(p, QPointF(10, 10), 6.5, 90, 150, kInk);
        turn_arrow(p, QPointF(10, 10), 6.5, 270, 150, kInk);
        break;
    case ID_DISPLAY_POINT:  // a point and its coordinates on the axes
        p.setPen(thin());
        p.drawLine(QPointF(2.5, 1.5), QPointF(2.5, 17.5));
        p.drawLine(QPointF(2.5, 17.5), QPointF(18.5, 17.5));
        p.setPen(dashed(kMark));
        p.drawLine(QPointF(2.5, 7), QPointF(13, 7));
        p.drawLine(QPointF(13, 7), QPointF(13, 17.5));
        p.setPen(Qt::NoPen);
        p.setBrush(kMark);
        p.drawEllipse(QPointF(13, 7), 2.2, 2.2);
        break;
    case ID_DISPLAY_DISTANCE:  // a rule
        p.setPen(thin());
        p.setBrush(QColor(250, 235, 180));
        p.drawRect(QRectF(1.5, 10.5, 17, 6));
        for (int k = 0; k < 6; ++k) p.drawLine(QPointF(3.5 + 3 * k, 10.5), QPointF(3.5 + 3 * k, k % 2 ? 12.5 : 14));
        arrows2(p, QPointF(2, 5), QPointF(18, 5), kMark, 3);
        break;
    case ID_DISPLAY_OBJECTLIST:  // a list
        for (int k = 0; k < 4; ++k) {
            p.setPen(Qt::NoPen);
            p.setBrush(kMark);
            p.drawRect(QRectF(2, 3 + 4 * k, 2.5, 2.5));
            p.setPen(thin());
            p.drawLine(QPointF(7, 4.3 + 4 * k), QPointF(k % 2 ? 15 : 18, 4.3 + 4 * k));
        }
        break;
    // --- text ---
    case ID_TEXT_DTEXT:  // a letter and the typing cursor
        letter_a(p, QRectF(2, 4, 10, 13));
        p.setPen(pen(kMark, 1.3));
        p.drawLine(QPointF(16, 3), QPointF(16, 17));
        p.drawLine(QPointF(14, 3), QPointF(18, 3));
        p.drawLine(QPointF(14, 17), QPointF(18, 17));
        break;
    case ID_TEXT_HTEXT:  // letters in a row
        letter_a(p, QRectF(1.5, 3, 7, 9));
        letter_a(p, QRectF(11.5, 3, 7, 9));
        arrow(p, QPointF(2, 16), QPointF(18.5, 16));
        break;
    case ID_TEXT_VTEXT:  // letters in a column
        letter_a(p, QRectF(3, 1.5, 7, 7));
        letter_a(p, QRectF(3, 11, 7, 7));
        arrow(p, QPointF(16, 2), QPointF(16, 18.5));
        break;
    case ID_TEXT_ATEXT:  // letters along an arc
        p.setPen(thin(kMark));
        p.drawArc(QRectF(2, 6, 16, 22), 30 * 16, 120 * 16);
        for (int k = -1; k <= 1; ++k) {
            p.save();
            p.translate(10, 17);
            p.rotate(35 * k);
            letter_a(p, QRectF(-2.5, -15, 5, 6), 1.2);
            p.restore();
        }
        break;
    case ID_TEXT_SYMBOL: {  // a border of symbols
        p.setPen(Qt::NoPen);
        p.setBrush(kMark);
        for (int k = 0; k < 4; ++k)
            for (const QPointF c : {QPointF(3 + 4.67 * k, 3), QPointF(3 + 4.67 * k, 17), QPointF(3, 3 + 4.67 * k),
                                    QPointF(17, 3 + 4.67 * k)})
                p.drawPolygon(QPolygonF{c + QPointF(0, -2), c + QPointF(2, 0), c + QPointF(0, 2), c + QPointF(-2, 0)});
        letter_a(p, QRectF(6.5, 6.5, 7, 7), 1.2);
        break;
    }
    case ID_SHAPE_FONT:  // a thin letter turned into a bold one
        letter_a(p, QRectF(1, 5, 7, 11), 1);
        arrow(p, QPointF(8, 4), QPointF(12, 4));
        letter_a(p, QRectF(10.5, 6, 8, 11), 2.6);
        break;
    case ID_SHAPE_WORD:  // one letter in a box swapped for another
        box(p, QRectF(1.5, 1.5, 11, 11), QColor(235, 240, 250), thin());
        letter_a(p, QRectF(3.5, 3.5, 7, 7), 1.3);
        turn_arrow(p, QPointF(13, 13), 4.5, 180, 240);
        break;
    case ID_SHAPE_SIZE:  // a letter with its height and width
        letter_a(p, QRectF(2, 2, 10, 11));
        arrows2(p, QPointF(16.5, 1.5), QPointF(16.5, 13.5), kMark, 2.6);
        arrows2(p, QPointF(1.5, 17), QPointF(12.5, 17), kMark, 2.6);
        break;
    case ID_SHAPE_ANGLE:  // a slanted letter and its angle
        letter_a(p, QRectF(3, 2, 10, 14), 1.5, 4);
        p.setPen(thin(kMark));
        p.drawLine(QPointF(1, 18), QPointF(19, 18));
        p.drawArc(QRectF(9, 11, 14, 14), 90 * 16, 25 * 16);
        p.drawLine(QPointF(16, 18), QPointF(16, 5));
        break;
    case ID_SHAPE_SPACING:  // space between letters and between lines
        letter_a(p, QRectF(1, 1.5, 5.5, 7), 1.2);
        letter_a(p, QRectF(13.5, 1.5, 5.5, 7), 1.2);
        letter_a(p, QRectF(1, 12, 5.5, 7), 1.2);
        arrows2(p, QPointF(6.5, 5), QPointF(13.5, 5), kMark, 2.4);
        arrows2(p, QPointF(3.8, 8.8), QPointF(3.8, 11.8), kMark, 1.8);
        break;
    case ID_SHAPE_CENTERING:  // lines of text centred on a mark
        p.setPen(ink());
        p.drawLine(QPointF(4, 4), QPointF(16, 4));
        p.drawLine(QPointF(6, 8), QPointF(14, 8));
        p.drawLine(QPointF(3, 12), QPointF(17, 12));
        p.drawLine(QPointF(7, 16), QPointF(13, 16));
        p.setPen(dashed(kMark));
        p.drawLine(QPointF(10, 1), QPointF(10, 19));
        break;
    case ID_SHAPE_LAYOUT:  // letters along a wave
        p.setPen(thin(kMark));
        path.moveTo(1, 14);
        path.cubicTo(6, 4, 12, 22, 19, 10);
        p.drawPath(path);
        letter_a(p, QRectF(1.5, 4, 5, 6), 1.2);
        letter_a(p, QRectF(7.5, 7, 5, 6), 1.2);
        letter_a(p, QRectF(13.5, 3, 5, 6), 1.2);
        break;
    case ID_SHAPE_RESET:  // letters back on a straight line
        letter_a(p, QRectF(1.5, 2, 6, 8), 1.2);
        letter_a(p, QRectF(9.5, 2, 6, 8), 1.2);
        p.setPen(thin());
        p.drawLine(QPointF(1, 11), QPointF(17, 11));
        turn_arrow(p, QPointF(13, 15), 3.5, 0, 270);
        break;
    // --- drawing ---
    case ID_DRAW_POINT:  // point
        p.setBrush(p.pen().color());
        p.drawEllipse(QPointF(10, 10), 2.5, 2.5);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(p.pen().color(), 1));
        p.drawLine(QPointF(10, 3), QPointF(10, 6));
        p.drawLine(QPointF(10, 14), QPointF(10, 17));
        p.drawLine(QPointF(3, 10), QPointF(6, 10));
        p.drawLine(QPointF(14, 10), QPointF(17, 10));
        break;
    case ID_DRAW_LINE:  // line
        p.drawLine(QPointF(3, 16), QPointF(17, 4));
        break;
    case ID_DRAW_ARC:  // arc
        p.drawArc(QRectF(3, 5, 14, 14), 20 * 16, 140 * 16);
        break;
    case ID_DRAW_CIRCLE:  // circle
        p.drawEllipse(QPointF(10, 10), 7, 7);
        break;
    case ID_DRAW_ELLIPSE:  // ellipse
        p.drawEllipse(QPointF(10, 10), 8, 4.5);
        break;
    case ID_DRAW_BEZIER3:  // curve through three points
        path.moveTo(3, 15);
        path.quadTo(10, -3, 17, 15);
        p.drawPath(path);
        break;
    case ID_DRAW_BEZIER4:  // curve through four points
        path.moveTo(2, 12);
        path.cubicTo(6, 0, 13, 20, 18, 7);
        p.drawPath(path);
        break;
    case ID_DRAW_PLINE:  // polyline: lines and an arc in one
        path.moveTo(3, 16);
        path.lineTo(7, 5);
        path.lineTo(11, 12);
        path.arcTo(QRectF(11, 6, 6, 12), 180, -180);
        p.drawPath(path);
        break;
    case ID_DRAW_POLYGON: {  // regular polygon
        QPolygonF hex;
        for (int k = 0; k < 6; ++k) {
            const double a = M_PI / 3 * k;
            hex << QPointF(10 + 7.5 * std::cos(a), 10 + 7.5 * std::sin(a));
        }
        p.drawPolygon(hex);
        break;
    }
    case ID_DRAW_RECTANGLE:  // rectangle
        p.drawRect(QRectF(3, 5, 14, 10));
        break;
    case ID_DRAW_BOUNDARY:  // frame round a shape
        p.setPen(QPen(p.pen().color(), 1, Qt::DashLine));
        p.drawRect(QRectF(2.5, 2.5, 15, 15));
        p.setPen(ink());
        p.drawEllipse(QPointF(10, 10), 4, 4);
        break;
    // --- editing: a square stands for the objects ---
    case ID_EDIT_ERASE:  // a shape crossed out
        box(p, QRectF(3, 3, 14, 14));
        p.setPen(pen(kMark, 2.2));
        p.drawLine(QPointF(5, 5), QPointF(15, 15));
        p.drawLine(QPointF(15, 5), QPointF(5, 15));
        break;
    case ID_EDIT_COPY:  // a shape and its copy
        box(p, QRectF(2, 2, 10, 10));
        box(p, QRectF(8, 8, 10, 10), QColor(200, 215, 245));
        break;
    case ID_EDIT_MOVE:  // arrows four ways
        arrows2(p, QPointF(1, 10), QPointF(19, 10), kMark, 3.5);
        arrows2(p, QPointF(10, 1), QPointF(10, 19), kMark, 3.5);
        break;
    case ID_EDIT_ROTATE:  // a turned square and the turn
        p.save();
        p.translate(10, 11);
        p.rotate(25);
        box(p, QRectF(-4.5, -4.5, 9, 9));
        p.restore();
        turn_arrow(p, QPointF(10, 11), 8, 200, -150);
        break;
    case ID_EDIT_MIRROR:  // a shape and its mirror image
        p.setBrush(kFill);
        p.drawPolygon(QPolygonF{{8, 3}, {8, 16}, {2, 16}});
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(QPolygonF{{12, 3}, {12, 16}, {18, 16}});
        p.setPen(dashed(kMark));
        p.drawLine(QPointF(10, 0.5), QPointF(10, 19.5));
        break;
    case ID_EDIT_SCALE:  // a small square grown into a large one
        box(p, QRectF(2, 8, 10, 10), Qt::NoBrush, dashed());
        box(p, QRectF(2, 12, 6, 6), kFill);
        arrow(p, QPointF(8, 12), QPointF(17, 3));
        break;
    case ID_EDIT_POSITION:  // a shape placed on a point
        p.setPen(thin(kMark));
        p.drawEllipse(QPointF(6, 14), 3.5, 3.5);
        p.drawLine(QPointF(6, 8.5), QPointF(6, 19.5));
        p.drawLine(QPointF(0.5, 14), QPointF(11.5, 14));
        box(p, QRectF(6, 2.5, 11.5, 11.5));
        break;
    case ID_EDIT_BREAK:  // a line cut in two
        p.drawLine(QPointF(2, 15), QPointF(8, 9));
        p.drawLine(QPointF(12, 9 - 2), QPointF(18, 1));
        p.setPen(pen(kMark, 1.2));
        p.drawLine(QPointF(7, 5), QPointF(13, 11));
        break;
    case ID_EDIT_TRIM:  // a pair of scissors
        p.setPen(pen(kInk, 1.3));
        p.drawEllipse(QPointF(5, 15), 2.8, 2.8);
        p.drawEllipse(QPointF(15, 15), 2.8, 2.8);
        p.setPen(pen(kMark, 1.5));
        p.drawLine(QPointF(6.5, 12.7), QPointF(14, 1.5));
        p.drawLine(QPointF(13.5, 12.7), QPointF(6, 1.5));
        break;
    case ID_EDIT_EXTEND:  // a line drawn on to a boundary
        p.setPen(pen(kInk, 2.2));
        p.drawLine(QPointF(17, 1.5), QPointF(17, 18.5));
        p.setPen(ink());
        p.drawLine(QPointF(1.5, 10), QPointF(7, 10));
        arrow(p, QPointF(7, 10), QPointF(15.5, 10));
        break;
    case ID_EDIT_FILLET:  // a corner rounded
        path.moveTo(3, 18);
        path.lineTo(3, 11);
        path.arcTo(QRectF(3, 3, 16, 16), 180, -90);
        path.lineTo(18, 3);
        p.drawPath(path);
        p.setPen(dashed(kMark));
        p.drawPolyline(QPolygonF{{3, 11}, {3, 3}, {11, 3}});
        break;
    case ID_EDIT_CHAMFER:  // a corner cut off
        p.drawPolyline(QPolygonF{{3, 18}, {3, 10}, {10, 3}, {18, 3}});
        p.setPen(dashed(kMark));
        p.drawPolyline(QPolygonF{{3, 10}, {3, 3}, {10, 3}});
        break;
    case ID_EDIT_CURVETOARC:  // a wavy curve and the two arcs that replace it
        path.moveTo(2, 14);
        path.cubicTo(6, 2, 14, 2, 18, 14);
        p.setPen(dashed(kMark));
        p.drawPath(path);
        p.setPen(ink());
        p.drawArc(QRectF(2, 5, 8, 18), 90 * 16, 80 * 16);
        p.drawArc(QRectF(10, 5, 8, 18), 10 * 16, 80 * 16);
        p.drawLine(QPointF(6, 5.2), QPointF(14, 5.2));
        break;
    case ID_EDIT_OFFSET:  // a curve and its parallel
        path.moveTo(2, 10);
        path.quadTo(10, 0, 18, 10);
        p.drawPath(path);
        p.setPen(pen(kMark, 1.4));
        path = QPainterPath();
        path.moveTo(2, 17);
        path.quadTo(10, 7, 18, 17);
        p.drawPath(path);
        break;
    case ID_EDIT_EXPLODE:  // a shape in pieces flying apart
        p.drawLine(QPointF(4, 6), QPointF(9, 6));
        p.drawLine(QPointF(11, 6), QPointF(16, 6));
        p.drawLine(QPointF(4, 14), QPointF(9, 14));
        p.drawLine(QPointF(11, 14), QPointF(16, 14));
        p.setPen(thin(kMark));
        for (const QPointF d : {QPointF(1, 1), QPointF(19, 1), QPointF(1, 19), QPointF(19, 19)})
            p.drawLine(QPointF(10, 10) + (d - QPointF(10, 10)) * 0.55, d);
        break;
    case ID_EDIT_SETBLOCK: {  // two shapes held together by one frame
        box(p, QRectF(4, 4, 7, 7), kFill, thin());
        p.setPen(ink());
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12.5, 12.5), 4, 4);
        QPen dash = thin(kMark);
        dash.setDashPattern({2, 1.5});
        p.setPen(dash);
        p.drawRect(QRectF(1.5, 1.5, 17, 17));
        break;
    }
    case ID_EDIT_CHANGE: {  // a line and the colours it can take
        p.drawLine(QPointF(2, 17), QPointF(17, 2));
        const QColor cs[] = {QColor(220, 40, 40), QColor(40, 170, 60), QColor(40, 90, 220)};
        for (int k = 0; k < 3; ++k) box(p, QRectF(1.5 + 5.5 * k, 1.5 + 0 * k, 4, 4), cs[k], thin());
        p.setPen(pen(kInk, 2.8));
        p.drawLine(QPointF(12, 16.5), QPointF(18.5, 16.5));
        break;
    }
    case ID_EDIT_RECOG_CIR: {  // an outline of corners and the circle it stands for
        QPolygonF ring;
        for (int k = 0; k < 8; ++k) {
            const double a = M_PI / 4 * k + M_PI / 8;
            ring << QPointF(10 + 8 * std::cos(a), 10 + 8 * std::sin(a));
        }
        p.setPen(thin());
        p.drawPolygon(ring);
        p.setPen(pen(kMark, 1.6));
        p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
        break;
    }
    case ID_EDIT_ERASE_DUP:  // two lines on top of each other, the upper one struck out
        p.drawLine(QPointF(2, 14), QPointF(18, 14));
        p.setPen(thin());
        p.drawLine(QPointF(2, 7), QPointF(18, 7));
        p.setPen(pen(kMark, 2));
        p.drawLine(QPointF(7, 3), QPointF(13, 11));
        p.drawLine(QPointF(13, 3), QPointF(7, 11));
        break;
    // --- editing a polyline's nodes ---
    case ID_PEDIT_LINE:  // a bend made straight
        p.setPen(dashed(kShade));
        path.moveTo(3, 15);
        path.quadTo(10, 0, 17, 15);
        p.drawPath(path);
        p.setPen(ink());
        p.drawLine(QPointF(3, 15), QPointF(17, 15));
        node(p, {3, 15});
        node(p, {17, 15});
        break;
    case ID_PEDIT_ARC2:  // an arc on two nodes
        p.drawArc(QRectF(3, 5, 14, 18), 15 * 16, 150 * 16);
        node(p, {3.6, 12});
        node(p, {16.4, 12});
        break;
    case ID_PEDIT_ARC3:  // an arc on three nodes
        p.drawArc(QRectF(3, 5, 14, 18), 15 * 16, 150 * 16);
        node(p, {3.6, 12});
        node(p, {10, 5}, true);
        node(p, {16.4, 12});
        break;
    case ID_PEDIT_BEZIER3:  // a curve with one handle
        p.setPen(thin(kShade));
        p.drawPolyline(QPolygonF{{2, 17}, {10, 2}, {18, 17}});
        p.setPen(ink());
        path.moveTo(2, 17);
        path.quadTo(10, 2, 18, 17);
        p.drawPath(path);
        node(p, {2, 17});
        node(p, {10, 2}, true);
        node(p, {18, 17});
        break;
    case ID_PEDIT_BEZIER4:  // a curve with two handles
        p.setPen(thin(kShade));
        p.drawLine(QPointF(2, 17), QPointF(5, 3));
        p.drawLine(QPointF(18, 17), QPointF(15, 3));
        p.setPen(ink());
        path.moveTo(2, 17);
        path.cubicTo(5, 3, 15, 3, 18, 17);
        p.drawPath(path);
        node(p, {2, 17});
        node(p, {5, 3}, true);
        node(p, {15, 3}, true);
        node(p, {18, 17});
        break;
    case ID_PEDIT_CUSP:  // a sharp node
        path.moveTo(1, 5);
        path.quadTo(6, 14, 10, 17);
        path.quadTo(14, 14, 19, 5);
        p.drawPath(path);
        p.setPen(thin(kShade));
        p.drawLine(QPointF(10, 17), QPointF(4, 9));
        p.drawLine(QPointF(10, 17), QPointF(16, 9));
        node(p, {10, 17}, true);
        break;
    case ID_PEDIT_SMOOTH:  // a smooth node with handles in line
        path.moveTo(1, 16);
        path.cubicTo(4, 6, 8, 6, 10, 6);
        path.cubicTo(13, 6, 16, 8, 19, 16);
        p.drawPath(path);
        p.setPen(thin(kShade));
        p.drawLine(QPointF(3, 6), QPointF(15, 6));
        node(p, {10, 6}, true);
        node(p, {3, 6});
        node(p, {15, 6});
        break;
    case ID_PEDIT_SYMMETRY:  // handles of equal length
        path.moveTo(1, 17);
        path.cubicTo(4, 8, 7, 8, 10, 8);
        path.cubicTo(13, 8, 16, 8, 19, 17);
        p.drawPath(path);
        p.setPen(thin(kShade));
        p.drawLine(QPointF(3, 8), QPointF(17, 8));
        p.setPen(thin(kMark));
        p.drawLine(QPointF(6.5, 5), QPointF(6.5, 11));
        p.drawLine(QPointF(13.5, 5), QPointF(13.5, 11));
        node(p, {10, 8}, true);
        break;
    case ID_PEDIT_B3TOB4:  // one handle made two
        p.setPen(thin(kShade));
        p.drawLine(QPointF(10, 14), QPointF(5, 3));
        p.drawLine(QPointF(10, 14), QPointF(15, 3));
        p.setPen(ink());
        path.moveTo(1, 8);
        path.cubicTo(5, 3, 6, 14, 10, 14);
        p.drawPath(path);
        node(p, {5, 3}, true);
        node(p, {15, 3}, true);
        arrow(p, QPointF(11, 18), QPointF(19, 18));
        break;
    case ID_PEDIT_BREAK:  // a curve parted at a node
        path.moveTo(1, 16);
        path.quadTo(4, 6, 8, 7);
        p.drawPath(path);
        path = QPainterPath();
        path.moveTo(12, 7);
        path.quadTo(16, 6, 19, 16);
        p.drawPath(path);
        node(p, {8, 7}, true);
        node(p, {12, 7}, true);
        break;
    case ID_PEDIT_JOIN:  // two ends brought together
        path.moveTo(1, 17);
        path.quadTo(3, 10, 7, 10);
        p.drawPath(path);
        path = QPainterPath();
        path.moveTo(19, 17);
        path.quadTo(17, 10, 13, 10);
        p.drawPath(path);
        arrow(p, QPointF(6, 4), QPointF(9.4, 8));
        arrow(p, QPointF(14, 4), QPointF(10.6, 8));
        node(p, {7, 10});
        node(p, {13, 10});
        break;
    case ID_PEDIT_INSERT:  // a new node on a curve
        path.moveTo(1, 16);
        path.quadTo(10, 2, 19, 16);
        p.drawPath(path);
        node(p, {1.8, 15});
        node(p, {18.2, 15});
        node(p, {10, 9}, true);
        plus(p, QPointF(15, 4), 3);
        break;
    case ID_PEDIT_MOVE:  // a node dragged away
        p.setPen(dashed(kShade));
        p.drawPolyline(QPolygonF{{1, 17}, {8, 12}, {19, 17}});
        p.setPen(ink());
        p.drawPolyline(QPolygonF{{1, 17}, {14, 3}, {19, 17}});
        node(p, {8, 12});
        node(p, {14, 3}, true);
        arrow(p, QPointF(8, 12), QPointF(12.5, 5.5));
        break;
    case ID_PEDIT_ORTHOMOVE:  // a node moved only across and up
        p.drawPolyline(QPolygonF{{1, 18}, {8, 10}, {19, 18}});
        node(p, {8, 10}, true);
        arrow(p, QPointF(10, 10), QPointF(18.5, 10));
        arrow(p, QPointF(8, 8), QPointF(8, 0.8));
        break;
    case ID_PEDIT_MULTIMOVE:  // several nodes moved together
        p.drawPolyline(QPolygonF{{1, 17}, {5, 9}, {10, 14}, {15, 7}, {19, 12}});
        node(p, {5, 9}, true);
        node(p, {10, 14}, true);
        node(p, {15, 7}, true);
        arrow(p, QPointF(10, 6), QPointF(10, 0.8));
        break;
    case ID_PEDIT_STARTPT:  // a closed outline with a flag at its start
        p.drawEllipse(QPointF(9, 12), 7.5, 6);
        node(p, {16.5, 12}, true);
        p.setPen(pen(kMark, 1.2));
        p.drawLine(QPointF(16.5, 12), QPointF(16.5, 1));
        p.setPen(Qt::NoPen);
        p.setBrush(kMark);
        p.drawPolygon(QPolygonF{{16.5, 1}, {11, 3}, {16.5, 5}});
        break;
    // --- dimensions ---
    case ID_DIM_HORZ:
        box(p, QRectF(3, 10, 14, 8), kFill, thin());
        dimension(p, QPointF(3, 10), QPointF(17, 10), QPointF(0, -6));
        break;
    case ID_DIM_VERT:
        box(p, QRectF(2, 3, 8, 14), kFill, thin());
        dimension(p, QPointF(10, 3), QPointF(10, 17), QPointF(6, 0));
        break;
    case ID_DIM_ALIGN:
        p.setPen(ink());
        p.drawLine(QPointF(4, 18), QPointF(14, 8));
        dimension(p, QPointF(4, 18), QPointF(14, 8), QPointF(-3.5, -3.5));
        break;
    case ID_DIM_ANGULAR:
        p.drawLine(QPointF(2, 18), QPointF(19, 18));
        p.drawLine(QPointF(2, 18), QPointF(14, 3));
        p.setPen(thin(kInk));
        p.drawArc(QRectF(-10, 6, 24, 24), 0, 51 * 16);
        arrow(p, QPointF(13.3, 14), QPointF(14, 17.2), kInk, 2.6);
        arrow(p, QPointF(11.4, 10.3), QPointF(9.6, 8.6), kInk, 2.6);
        break;
    case ID_DIM_RAD:
        p.drawEllipse(QPointF(9, 11), 7.5, 7.5);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawEllipse(QPointF(9, 11), 1.3, 1.3);
        arrow(p, QPointF(9, 11), QPointF(14.3, 5.7), kMark, 3);
        break;
    case ID_DIM_DIA:
        p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
        arrows2(p, QPointF(4.7, 15.3), QPointF(15.3, 4.7), kMark, 3);
        break;
    case ID_DIM_BASE:  // two dimensions from one base line
        p.setPen(thin());
        p.drawLine(QPointF(2, 19), QPointF(2, 3));
        p.drawLine(QPointF(10, 19), QPointF(10, 11));
        p.drawLine(QPointF(18, 19), QPointF(18, 3));
        arrows2(p, QPointF(2, 13), QPointF(10, 13), kInk, 2.6);
        arrows2(p, QPointF(2, 5), QPointF(18, 5), kInk, 2.6);
        break;
    case ID_DIM_CONT:  // dimensions in a chain
        p.setPen(thin());
        for (double x : {2.0, 10.0, 18.0}) p.drawLine(QPointF(x, 17), QPointF(x, 5));
        arrows2(p, QPointF(2, 9), QPointF(10, 9), kInk, 2.6);
        arrows2(p, QPointF(10, 9), QPointF(18, 9), kInk, 2.6);
        break;
    case ID_DIM_LEADER:  // an arrow with a bent tail to a note
        p.setPen(ink());
        p.drawLine(QPointF(10, 6), QPointF(18, 6));
        p.setPen(thin());
        for (double y : {9.5, 12.5}) p.drawLine(QPointF(11, y), QPointF(18, y));
        arrow(p, QPointF(10, 6), QPointF(2, 17), kMark, 3.4);
        break;
    case ID_DIM_SET:  // a dimension and a gear
        arrows2(p, QPointF(1.5, 4), QPointF(18.5, 4), kInk, 2.8);
        p.setPen(thin());
        p.drawLine(QPointF(1.5, 1), QPointF(1.5, 8));
        p.drawLine(QPointF(18.5, 1), QPointF(18.5, 8));
        gear(p, QPointF(10, 13.5), 5.5);
        break;
    // --- filled drawing and the order of fills ---
    case ID_PAINT_MODE:  // a shape shown filled
        p.setBrush(kFill);
        path.moveTo(3, 17);
        path.cubicTo(0, 6, 8, 1, 12, 4);
        path.cubicTo(20, 8, 18, 17, 3, 17);
        p.drawPath(path);
        break;
    case ID_PAINT_COMBINE:  // shapes combined: the inner one a hole
        p.setBrush(kFill);
        path.setFillRule(Qt::OddEvenFill);
        path.addRect(QRectF(2, 2, 16, 16));
        path.addEllipse(QPointF(10, 10), 4.5, 4.5);
        p.drawPath(path);
        break;
    case ID_PAINT_UP:
    case ID_PAINT_DOWN:
    case ID_PAINT_UPMOST:
    case ID_PAINT_DOWNMOST: {  // one of two stacked shapes raised or lowered
        const bool up = id == ID_PAINT_UP || id == ID_PAINT_UPMOST;
        const bool most = id == ID_PAINT_UPMOST || id == ID_PAINT_DOWNMOST;
        box(p, QRectF(5.5, 1.5, 9, 9), QColor(210, 210, 210), thin());
        box(p, QRectF(1.5, 8.5, 9, 9), kFill, thin());
        const double y0 = up ? 18 : 2, y1 = up ? 3 : 17;
        arrow(p, QPointF(16, y0), QPointF(16, y1), kMark, 3.5);
        if (most) {
            p.setPen(pen(kMark, 1.8));
            const double yb = up ? 1.2 : 18.8;
            p.drawLine(QPointF(12.5, yb), QPointF(19.5, yb));
        }
        break;
    }
    case ID_PAINT_BEFORE_OBJECT:
    case ID_PAINT_AFTER_OBJECT: {  // in front of or behind a picked shape
        const bool before = id == ID_PAINT_BEFORE_OBJECT;
        box(p, QRectF(1.5, 1.5, 10, 10), before ? QBrush(QColor(210, 210, 210)) : QBrush(kFill), thin());
        box(p, QRectF(8.5, 8.5, 10, 10), before ? QBrush(kFill) : QBrush(QColor(210, 210, 210)), thin());
        p.setPen(thin(kMark));
        p.drawEllipse(QPointF(6.5, 6.5), 2.5, 2.5);
        p.drawLine(QPointF(6.5, 2), QPointF(6.5, 11));
        p.drawLine(QPointF(2, 6.5), QPointF(11, 6.5));
        if (before) box(p, QRectF(8.5, 8.5, 10, 10), kFill, thin());
        break;
    }
    case ID_PAINT_REVERSE:  // the order turned round
        box(p, QRectF(1.5, 7.5, 7, 7), kFill, thin());
        box(p, QRectF(11.5, 7.5, 7, 7), QColor(210, 210, 210), thin());
        turn_arrow(p, QPointF(10, 9), 6, 160, -140);
        turn_arrow(p, QPointF(10, 13), 6, -20, -140);
        break;
    // --- shape effects ---
    case ID_EFFECT_DISTORTION: {  // a grid bent out of square
        p.setPen(thin());
        for (int k = 0; k <= 3; ++k) {
            QPainterPath h, v;
            const double t = 2 + 16.0 * k / 3, bow = (k == 0 || k == 3) ? 0 : (k == 1 ? -2.5 : 2.5);
            h.moveTo(2 + (k == 0 ? 3 : 0), t);
            h.quadTo(10, t + bow, 18 - (k == 0 ? 3 : 0), t);
            v.moveTo(t + (k == 0 ? 3 : 0) * 0, 2);
            v.quadTo(t + bow, 10, t, 18);
            p.drawPath(h);
            p.drawPath(v);
        }
        break;
    }
    case ID_EFFECT_WELD:  // two shapes welded into one outline
        p.setBrush(kFill);
        path.addEllipse(QPointF(7, 10), 5.5, 5.5);
        path.addEllipse(QPointF(13, 10), 5.5, 5.5);
        p.drawPath(path.simplified());
        break;
    case ID_EFFECT_BRIDGE_CUT:  // a ring held by bridges
        p.setPen([] {
            QPen q(kInk, 3.5, Qt::CustomDashLine);
            q.setCapStyle(Qt::FlatCap);
            q.setDashPattern({5, 1.2});
            return q;
        }());
        p.drawEllipse(QPointF(10, 10), 7, 7);
        break;
    case ID_EFFECT_SHADOW:  // a shape and its shadow
        p.setPen(Qt::NoPen);
        p.setBrush(kShade);
        p.drawEllipse(QPointF(11.5, 11.5), 6.5, 6.5);
        p.setPen(ink());
        p.setBrush(kFill);
        p.drawEllipse(QPointF(8.5, 8.5), 6.5, 6.5);
        break;
    case ID_EFFECT_INOUT_LINE:  // outlines inside and outside a shape
        p.setPen(thin(kMark));
        p.drawRoundedRect(QRectF(1.5, 1.5, 17, 17), 4, 4);
        p.drawRoundedRect(QRectF(7.5, 7.5, 5, 5), 1, 1);
        p.setPen(ink());
        p.setBrush(kFill);
        p.drawRoundedRect(QRectF(4.5, 4.5, 11, 11), 2.5, 2.5);
        break;
    case ID_EFFECT_WHITEBORDER:  // a filled shape in a white margin and a rim
        p.setPen(thin());
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(10, 10), 8.5, 8.5);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawEllipse(QPointF(10, 10), 5, 5);
        break;
    default:
        break;
    }
    // --- object snaps: a marker on what it catches ---
    if (id >= ID_OSNAP_NONE && id <= ID_OSNAP_LAST) {
        const QPen mark = pen(kMark, 1.4);
        switch (id - ID_OSNAP_NONE) {
        case 0:  // none: a crossed-out marker
            p.setPen(mark);
            p.drawRect(QRectF(4, 4, 12, 12));
            p.setPen(pen(kInk, 2));
            p.drawLine(QPointF(2, 18), QPointF(18, 2));
            break;
        case 1:  // centre
            p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
            p.setPen(mark);
            p.drawLine(QPointF(7, 10), QPointF(13, 10));
            p.drawLine(QPointF(10, 7), QPointF(10, 13));
            break;
        case 2:  // end point
            p.drawLine(QPointF(2, 18), QPointF(14, 6));
            p.setPen(mark);
            p.drawRect(QRectF(11, 3, 6, 6));
            break;
        case 3:  // insertion point of a text or a block
            letter_a(p, QRectF(6, 2, 11, 12));
            p.setPen(mark);
            p.drawRect(QRectF(3, 11, 6, 6));
            p.drawLine(QPointF(3, 11), QPointF(9, 17));
            break;
        case 4:  // intersection
            p.drawLine(QPointF(2, 2), QPointF(18, 18));
            p.drawLine(QPointF(2, 18), QPointF(18, 2));
            p.setPen(mark);
            p.drawRect(QRectF(6.5, 6.5, 7, 7));
            break;
        case 5:  // midpoint
            p.drawLine(QPointF(1, 15), QPointF(19, 15));
            p.setPen(mark);
            p.drawPolygon(QPolygonF{{10, 8}, {14, 15}, {6, 15}});
            break;
        case 6:  // nearest point: an hourglass on the line
            p.drawLine(QPointF(1, 17), QPointF(19, 5));
            p.setPen(mark);
            p.drawPolygon(QPolygonF{{6.5, 7.5}, {13.5, 7.5}, {6.5, 14.5}, {13.5, 14.5}});
            break;
        case 7:  // a single point
            p.setPen(Qt::NoPen);
            p.setBrush(kInk);
            p.drawEllipse(QPointF(10, 10), 1.6, 1.6);
            p.setBrush(Qt::NoBrush);
            p.setPen(mark);
            p.drawEllipse(QPointF(10, 10), 5.5, 5.5);
            p.drawLine(QPointF(6.2, 6.2), QPointF(13.8, 13.8));
            p.drawLine(QPointF(13.8, 6.2), QPointF(6.2, 13.8));
            break;
        case 8:  // perpendicular
            p.drawLine(QPointF(1, 17), QPointF(19, 17));
            p.drawLine(QPointF(10, 17), QPointF(10, 2));
            p.setPen(mark);
            p.drawPolyline(QPolygonF{{10, 12}, {15, 12}, {15, 17}});
            break;
        case 9:  // quadrant
            p.drawEllipse(QPointF(10, 12), 7, 7);
            p.setPen(mark);
            p.drawPolygon(QPolygonF{{10, 1}, {14, 5}, {10, 9}, {6, 5}});
            break;
        case 10:  // tangent
            p.drawEllipse(QPointF(10, 12), 6, 6);
            p.drawLine(QPointF(1, 6), QPointF(19, 6));
            p.setPen(mark);
            p.drawEllipse(QPointF(10, 6), 3, 3);
            p.drawLine(QPointF(6.5, 2.5), QPointF(13.5, 2.5));
            break;
        case 11:  // extension of a line
            p.drawLine(QPointF(1, 18), QPointF(9, 10));
            p.setPen(dashed(kMark));
            p.drawLine(QPointF(9, 10), QPointF(18, 1));
            plus(p, QPointF(15, 4), 2.5);
            break;
        }
    }
    p.end();
    return pm.toImage() == blank().toImage() ? QIcon() : QIcon(pm);
}

// Frame tints of the text buttons, one a toolbar.
constexpr QRgb kTints[] = {0xEBF0FA, 0xFAEBEB, 0xEBFAEB, 0xFAF5E1, 0xF0E6FA, 0xE1F5F5,
                           0xF5F5F5, 0xFAE6F5, 0xE6F0DC, 0xDCE6F5, 0xF5E6DC, 0xE6E6E6};

// The command's text in a frame: one character large, more smaller.
QIcon text_icon(const QString& text, int bar, const QFont& font) {
    QPixmap pm = blank();
    QPainter p(&pm);
    p.setPen(QColor(70, 90, 130));
    p.setBrush(QColor(kTints[static_cast<unsigned>(bar) % std::size(kTints)]));
    p.drawRoundedRect(QRectF(0.5, 0.5, S - 1, S - 1), 4, 4);
    QFont f = font;
    f.setPixelSize(text.size() <= 1 ? S * 5 / 8 : (text.size() == 2 ? S * 9 / 20 : S * 3 / 10 + 1));
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, S, S), Qt::AlignCenter | Qt::TextWrapAnywhere, text);
    p.end();
    return QIcon(pm);
}

// The text without '&', blanks and a parenthesised accelerator.
QString bare(QString label) {
    const int paren = label.indexOf('(');
    if (paren > 0) label.truncate(paren);
    label.remove('&');
    label.remove(' ');
    label.remove("...");
    return label;
}

}  // namespace

std::map<int, QIcon> toolbar_icons(const std::vector<ToolButtonText>& buttons, const QFont& font) {
    std::map<int, QIcon> icons;
    std::vector<ToolButtonText> texts;
    std::set<int> seen;
    for (const auto& [id, label, bar] : buttons) {
        if (!seen.insert(id).second) continue;
        QIcon icon;
        for (const ThemeName& t : kThemeNames)
            if (t.id == id) icon = theme_icon(t.name);
        if (icon.isNull()) icon = drawn_icon(id);
        if (!icon.isNull())
            icons[id] = icon;
        else
            texts.push_back({id, bare(label), bar});
    }
    // Each text button shows the shortest start of its text that no other
    // text button of its toolbar shares; numbered buttons (the view slots)
    // their number after the first character.
    for (const auto& [id, text, bar] : texts) {
        QString shown;
        if (text.size() > 1 && text.back().isDigit()) {
            shown = text.left(1) + text.back();
        } else {
            for (int n = 1; n <= text.size(); ++n) {
                shown = text.left(n);
                bool shared = false;
                for (const auto& o : texts)
                    if (o.id != id && o.bar == bar && o.label.startsWith(shown) &&
                        !(o.label.size() > 1 && o.label.back().isDigit()))
                        shared = true;
                if (!shared) break;
            }
            if (shown.size() > 4) shown = shown.left(2) + shown.right(2);
        }
        icons[id] = text_icon(shown, bar, font);
    }
    return icons;
}

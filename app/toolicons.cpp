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

QPen ink() {
    QPen p(QColor(20, 40, 110));
    p.setWidthF(1.6);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Small drawings of what the drawing commands make.
QIcon drawn_icon(int id) {
    QPixmap pm = blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(ink());
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    switch (id) {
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
    default:
        return {};
    }
    p.end();
    return QIcon(pm);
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

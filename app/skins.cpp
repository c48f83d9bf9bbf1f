/*
 * Chooses a look for the whole application from the files found in a folder and applies it as a Qt
 * style, a palette and a style sheet. choose_skin picks the look and hands it to set_skin, which
 * builds the sheet, falls back to the classic look when a needed file is of no use, and records
 * the outcome in one static state read by the getters. The appearance found before the first look
 * is kept in that state, so that the registered reset can restore it. Parsing and sheet building
 * don't touch the state and can be called on their own.
 */
#include "app/skins.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/reset.h"

namespace {

// Only this many bytes of the gradient file are read; anything after them is ignored.
constexpr size_t kFunnyMaxBytes = 510;

struct SkinState {
    // It stays -1 until set_skin succeeds, and returns to -1 after a reset.
    int look = -1;
    SkinGradient gradient = skin_gradient_defaults();
    QString sheet;
    // What the application looked like before the first look was applied.
    bool saved = false;
    // The three values below have a meaning only while saved is true.
    QString style_name;
    QPalette palette;
    QString app_sheet;
};

// A local static is built on first use, so it is ready even if something asks for it during static
// initialisation.
SkinState& state() {
    static SkinState s;
    return s;
}

void skins_reset() {
    SkinState& s = state();
    // There is nothing to restore if no look was applied, and nothing to restore it on without an
    // application object. The style goes back first, then the palette and sheet that were in force
    // with it. If the factory doesn't know the saved name it returns null and the current style
    // stays.
    if (s.saved && qApp) {
        if (QStyle* st = QStyleFactory::create(s.style_name)) QApplication::setStyle(st);
        QApplication::setPalette(s.palette);
        qApp->setStyleSheet(s.app_sheet);
    }
    // This also clears saved, so the next look applied records the appearance afresh.
    s = SkinState{};
}
// The constant exists for its initialiser, which registers the reset during static initialisation.
const bool registered_ = register_reset(&skins_reset);

// The file of the folder (any letter case) when it can be opened for
// reading; empty otherwise.
std::string readable_file(const std::string& folder, const char* name) {
    const std::string path = find_file_ci(folder, name);
    if (path.empty()) return {};
    // The stream only tests that the file opens and is closed on return; callers that need the
    // contents open the path again.
    std::ifstream f(path, std::ios::binary);
    return f.is_open() ? path : std::string();
}

QString css_rgb(COLORREF c) { return QStringLiteral("rgb(%1, %2, %3)").arg(red_of(c)).arg(green_of(c)).arg(blue_of(c)); }

// The gradient runs from a to b, top to bottom when down is true and left to right otherwise. The
// first two arg calls use up %1 and %2, so the last one fills %3 and %4 with the colours.
QString gradient(COLORREF a, COLORREF b, bool down) {
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:%1, y2:%2, stop:0 %3, stop:1 %4)")
        .arg(down ? 0 : 1)
        .arg(down ? 1 : 0)
        .arg(css_rgb(a), css_rgb(b));
}

COLORREF colorref(const QColor& c) { return rgb_color(c.red(), c.green(), c.blue()); }

QPalette light_palette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(240, 240, 240));
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(245, 245, 245));
    p.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Button, QColor(243, 243, 243));
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(227, 227, 227));
    p.setColor(QPalette::Mid, QColor(200, 200, 200));
    p.setColor(QPalette::Dark, QColor(160, 160, 160));
    p.setColor(QPalette::Shadow, QColor(105, 105, 105));
    p.setColor(QPalette::Highlight, QColor(49, 106, 197));
    p.setColor(QPalette::HighlightedText, Qt::white);
    // setColor without a group sets the colour for all groups, so the disabled greys must come
    // after the general colours or they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(160, 160, 160));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(160, 160, 160));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(160, 160, 160));
    return p;
}

void apply_to_app(int look, const QString& sheet) {
    SkinState& s = state();
    if (!qApp) return;
    // Saved once only: on a second look the application already wears the first one, and saving
    // again would lose the original appearance.
    if (!s.saved) {
        s.saved = true;
        s.style_name = QApplication::style() ? QApplication::style()->name() : QStringLiteral("Fusion");
        s.palette = QApplication::palette();
        s.app_sheet = qApp->styleSheet();
    }
    if (QStyle* st = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(st);
    // Runs after the style change, so standardPalette() is that of the style just set. The XP look
    // differs from the classic one only in this palette.
    QApplication::setPalette(look == SKIN_XP ? light_palette() : QApplication::style()->standardPalette());
    // An empty sheet is set as well, which removes the rules of the look before.
    qApp->setStyleSheet(sheet);
}

bool is_hex_digit(QChar c) {
    // Comparing code units limits this to the ASCII digits and letters; digits of other scripts
    // don't count.
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Scans "%d" as sscanf does: blanks, an optional sign, digits.
bool scan_int(const char*& p, const char* end, int* out) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f')) ++p;
    // The sign and digits are read through q, so on failure p has moved past leading blanks at
    // most.
    const char* q = p;
    bool neg = false;
    if (q < end && (*q == '+' || *q == '-')) neg = *q++ == '-';
    if (q >= end || *q < '0' || *q > '9') return false;
    long long v = 0;
    while (q < end && *q >= '0' && *q <= '9') {
        // Once the value reaches 2^40 further digits are consumed but not added, so a very long
        // number can't overflow the 64-bit value.
        if (v < (1LL << 40)) v = v * 10 + (*q - '0');
        ++q;
    }
    *out = static_cast<int>(neg ? -v : v);
    p = q;
    return true;
}

// Six comma-separated integers at the start of the line [p, end).
bool scan_six(const char* p, const char* end, int* v) {
    // The comma must follow the digits directly, while blanks after it are skipped: "1, 2,3,4,5,6"
    // is accepted and "1 ,2,3,4,5,6" is not. Text after the sixth number is ignored.
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (p >= end || *p != ',') return false;
            ++p;
        }
        if (!scan_int(p, end, &v[i])) return false;
    }
    return true;
}

}  // namespace

// In gradient_style_sheet pair 0 colours the bars and dock titles, pair 1 the selected menu items
// and pair 2 the toolbar handles.
SkinGradient skin_gradient_defaults() {
    SkinGradient g;
    g.start[0] = rgb_color(113, 175, 210);
    g.end[0] = rgb_color(255, 255, 255);
    g.start[1] = rgb_color(255, 255, 255);
    g.end[1] = rgb_color(0, 159, 98);
    g.start[2] = rgb_color(255, 255, 255);
    g.end[2] = rgb_color(0, 159, 98);
    return g;
}

// Returns how many lines were read, 0 to 3, and leaves the pairs without a line as the caller set
// them. Parsing stops at the first line that fails, so an empty first line gives 0.
int parse_gradient_text(const char* text, size_t len, SkinGradient* g) {
    if (!text || !g) return 0;
    const char* p = text;
    const char* const end = text + len;
    int lines = 0;
    while (lines < 3 && p < end) {
        const char* eol = p;
        while (eol < end && *eol != '\r' && *eol != '\n' && *eol != '\0') ++eol;
        int v[6];
        // The six numbers go into a local array first, so a line that breaks off halfway changes
        // nothing in g.
        if (!scan_six(p, eol, v)) break;
        // Channels are bytes: rgb_color keeps the low eight bits.
        g->start[lines] = rgb_color(v[0], v[1], v[2]);
        g->end[lines] = rgb_color(v[3], v[4], v[5]);
        ++lines;
        if (eol >= end || *eol == '\0') break;
        // The whole run of line ends is skipped, which takes CR LF as one end and passes over
        // empty lines between two entries.
        p = eol;
        while (p < end && (*p == '\r' || *p == '\n')) ++p;
    }
    return lines;
}

// The order of the tests is the priority when several files are present. The system version counts
// only when none of the four can be opened.
int choose_skin_look(const std::string& folder, int os_major, int os_minor) {
    if (!readable_file(folder, kSkinXpFile).empty()) return SKIN_XP;
    if (!readable_file(folder, kSkinImageFile).empty()) return SKIN_TEXTURE;
    if (!readable_file(folder, kSkinFunnyFile).empty()) return SKIN_GRADIENT;
    if (!readable_file(folder, kSkinMacFile).empty()) return SKIN_FLAT;
    return os_major == 5 && os_minor == 1 ? SKIN_XP : SKIN_CLASSIC;
}

COLORREF mix_color(COLORREF a, COLORREF b) {
    // The halved difference is cut toward zero, so the result leans to the first colour: 221 and
    // 160 give 221 - 30 = 191, but 160 and 221 give 160 + 30 = 190. Swapping the arguments can
    // change a channel by one.
    auto mid = [](int x, int y) { return x + (y - x) / 2; };
    return rgb_color(mid(red_of(a), red_of(b)), mid(green_of(a), green_of(b)), mid(blue_of(a), blue_of(b)));
}

QString flat_style_sheet(const QPalette& system) {
    // The face colour is fixed and the edge colours come from the palette passed in, so the mixed
    // shades below depend on both.
    const COLORREF face = rgb_color(221, 221, 221);
    const COLORREF highlight = colorref(system.color(QPalette::Light));
    const COLORREF shadow = colorref(system.color(QPalette::Dark));
    const COLORREF dark = colorref(system.color(QPalette::Shadow));
    const COLORREF face_shadow = mix_color(face, shadow);
    const COLORREF shadow_dark = mix_color(shadow, dark);
    return QStringLiteral(
               "QMenuBar, QToolBar, QStatusBar, QDockWidget { background: %1; }\n"
               "QToolBar { border: none; }\n"
               "QToolBar QToolButton { background: %1; border: 1px solid %4; border-radius: 3px;"
               " border-top-color: %4; padding: 2px; margin: 1px; }\n"
               "QToolBar QToolButton:hover { border-top-color: %2; }\n"
               "QToolBar QToolButton:pressed, QToolBar QToolButton:checked { background: %5;"
               " border-top-color: %3; }\n"
               "QToolBar::separator { width: 0px; height: 0px; }\n"
               "QToolBar::handle { background: %6; margin: 2px 4px; }\n"
               "QMenu::separator { height: 1px; background: %3; margin: 2px 2px 2px 36px; }\n"
               "QDockWidget::title { background: %1; color: %3; text-align: center; }\n")
        .arg(css_rgb(face), css_rgb(highlight), css_rgb(shadow), css_rgb(dark), css_rgb(face_shadow),
             css_rgb(shadow_dark));
}

QString gradient_style_sheet(const SkinGradient& g) {
    return QStringLiteral(
               "QMenuBar, QToolBar, QStatusBar { background: %1; }\n"
               "QDockWidget::title { background: %2; }\n"
               "QMenu::item:selected, QMenuBar::item:selected { background: %3; color: black; }\n"
               "QToolBar::handle { background: %4; margin: 3px 4px; }\n"
               "QToolBar::separator { margin: 2px; }\n")
        .arg(gradient(g.start[0], g.end[0], true), gradient(g.start[0], g.end[0], false),
             gradient(g.start[1], g.end[1], true), gradient(g.start[2], g.end[2], false));
}

// Returns an empty string when the text can't be written as a quoted string, which the caller
// takes as having no sheet.
QString css_string_body(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() == 0) return {};
        if (c == QLatin1Char('\\')) {
            // The toolkit turns a backslash and hexadecimal digits into a
            // character before it reads the sheet, escaped or not: such a
            // path cannot be written.
            if (i + 1 < text.size() && is_hex_digit(text[i + 1])) return {};
            out += QLatin1String("\\\\");
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
                   c == QLatin1Char('\f')) {
            // A quote or a line end would end the string: escaped, the
            // character stays in it.
            out += QLatin1Char('\\');
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

QString texture_style_sheet(const QString& image_path) {
    // The path is a quoted string of the sheet: a quote, a backslash or a
    // line end in a folder's name must neither end it nor be lost.
    const QString path = css_string_body(image_path);
    // Without a usable path there is no sheet at all, and set_skin answers that with the classic
    // look.
    if (path.isEmpty()) return {};
    return QStringLiteral(
               "QMenuBar, QToolBar, QStatusBar, QDockWidget::title {"
               " background-image: url(\"%1\"); background-repeat: repeat-xy;"
               " background-position: top left; background-origin: border; }\n")
        .arg(path);
}

// Returns the look really applied, which may differ from the one asked for. A number out of range
// beeps and returns -1 with the state and the application unchanged.
int set_skin(int n, const std::string& folder) {
    if (n < SKIN_CLASSIC || n > SKIN_TEXTURE) {
        platform_beep(0, 0);  // the standard message beep
        return -1;
    }
    SkinState& s = state();
    int look = n;
    QString sheet;
    switch (n) {
    case SKIN_FLAT:
        sheet = flat_style_sheet(qApp ? QApplication::style()->standardPalette() : QPalette());
        break;
    case SKIN_GRADIENT: {
        // Classic is assumed first, and the gradient look is set only after at least one line has
        // been parsed. A missing, unreadable or malformed file therefore needs no branch of its
        // own.
        look = SKIN_CLASSIC;
        const std::string path = readable_file(folder, kSkinFunnyFile);
        std::ifstream f(path, std::ios::binary);
        if (!path.empty() && f.is_open()) {
            std::vector<char> buf(kFunnyMaxBytes);
            f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
            SkinGradient g = skin_gradient_defaults();
            // gcount() is the number of bytes really read, so a file shorter than the buffer is
            // parsed only up to its end.
            if (parse_gradient_text(buf.data(), static_cast<size_t>(f.gcount()), &g) > 0) {
                s.gradient = g;
                sheet = gradient_style_sheet(g);
                look = SKIN_GRADIENT;
            }
        }
        break;
    }
    case SKIN_TEXTURE: {
        const std::string path = readable_file(folder, kSkinImageFile);
        if (!path.empty()) sheet = texture_style_sheet(QString::fromStdString(path));
        if (sheet.isEmpty()) look = SKIN_CLASSIC;
        break;
    }
    default:
        break;
    }
    // The gradient of an earlier look must not linger, so skin_gradient() gives the defaults under
    // every other look.
    if (look != SKIN_GRADIENT) s.gradient = skin_gradient_defaults();
    // The fields are set one by one, not by replacing the state, because the saved original
    // appearance in it must survive. This happens even without an application object, when
    // apply_to_app does nothing.
    s.look = look;
    s.sheet = sheet;
    apply_to_app(look, sheet);
    return look;
}

int choose_skin(const std::string& folder) { return set_skin(choose_skin_look(folder), folder); }

int skin_look() { return state().look; }
// The reference is to the static state, so what it shows changes with the next set_skin or reset.
const SkinGradient& skin_gradient() { return state().gradient; }
QString skin_style_sheet() { return state().sheet; }

// The looks' files: the first byte chooses which.  Even: the gradient file
// "Funny.bin" (as much of it as the look reads), whose lines must give at
// most three pairs of colours, leave the pairs not read as they were, and
// give the same pairs from the bytes up to any line end as from the whole.
// Odd: the rest is the path of the picture of the textured look; its style
// sheet, read as the toolkit reads a quoted string, must give back the path
// exactly and the rule around it unchanged, whatever the path holds, or be
// refused for a path the toolkit could not read back.
#include <QString>
#include <algorithm>
#include <cstring>
#include <string>

#include "app/skins.h"
#include "fuzz/harness.h"

namespace {

bool is_hex(QChar c) {
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// The sheet as the toolkit reads it first: a backslash followed by
// hexadecimal digits (up to six of the first seven) becomes the character
// of that code, wherever it stands.
QString unescape_codes(const QString& s) {
    QString out = s;
    qsizetype i = 0;
    while (i < out.size()) {
        if (out[i] != QLatin1Char('\\')) {
            ++i;
            continue;
        }
        ++i;
        const qsizetype start = i;
        int digits = 0;
        while (i < out.size() && is_hex(out[i]) && digits < 7) {
            ++digits;
            ++i;
        }
        if (digits == 0) continue;
        digits = std::min(digits, 6);
        bool ok = false;
        const ushort code = out.mid(start, digits).toUShort(&ok, 16);
        if (ok) out.replace(start - 1, digits + 1, QChar(code));
        i = start;
    }
    return out;
}

// Reads a double-quoted string from `at` (just behind its opening quote) as
// the toolkit does: a backslash takes the next character, whatever it is,
// as it stands; a bare line end is an error.  Returns the position behind
// the closing quote, or -1.
qsizetype read_css_string(const QString& s, qsizetype at, QString* out) {
    out->clear();
    while (at < s.size()) {
        const QChar c = s[at];
        if (c == QLatin1Char('"')) return at + 1;
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\f')) return -1;
        if (c == QLatin1Char('\\')) {
            if (++at >= s.size()) return -1;
        }
        *out += s[at++];
    }
    return -1;
}

void check_gradient(const char* text, size_t len) {
    SkinGradient g = skin_gradient_defaults();
    for (int i = 0; i < 3; ++i) g.start[i] = g.end[i] = 0xABCDEF;
    const int lines = parse_gradient_text(text, len, &g);
    fuzz_check(lines >= 0 && lines <= 3, "more than three lines of colours", std::to_string(lines));
    for (int i = 0; i < 3; ++i) {
        fuzz_check((g.start[i] >> 24) == 0 && (g.end[i] >> 24) == 0, "a colour outside 24 bits");
        if (i >= lines) fuzz_check(g.start[i] == 0xABCDEF && g.end[i] == 0xABCDEF, "a pair not read was changed");
    }
    // The first line alone gives the same first pair.
    size_t eol = 0;
    while (eol < len && text[eol] != '\r' && text[eol] != '\n' && text[eol] != '\0') ++eol;
    SkinGradient first = skin_gradient_defaults();
    const int first_lines = parse_gradient_text(text, eol, &first);
    fuzz_check(first_lines == (lines > 0 ? 1 : 0), "the first line read differently alone");
    if (lines > 0) fuzz_check(first.start[0] == g.start[0] && first.end[0] == g.end[0], "the first pair differs alone");
    fuzz_check(!gradient_style_sheet(g).isEmpty(), "no style sheet for the colours");
}

void check_texture(const QString& path) {
    const QString sheet = texture_style_sheet(path);
    if (sheet.isEmpty()) {
        // Only a path the toolkit could not read back is refused.
        bool unwritable = path.isEmpty() || path.contains(QChar(0));
        for (qsizetype i = 0; i + 1 < path.size() && !unwritable; ++i)
            unwritable = path[i] == QLatin1Char('\\') && is_hex(path[i + 1]);
        fuzz_check(unwritable, "a path refused that could be written", path.toStdString());
        return;
    }
    const QString read_sheet = unescape_codes(sheet);
    const QString open = QStringLiteral("background-image: url(\"");
    const qsizetype at = read_sheet.indexOf(open);
    fuzz_check(at > 0, "no picture in the style sheet");
    const QString before = read_sheet.left(at);
    fuzz_check(before == QStringLiteral("QMenuBar, QToolBar, QStatusBar, QDockWidget::title { "),
               "the rule before the picture changed", before.toStdString());
    QString read;
    const qsizetype end = read_css_string(read_sheet, at + open.size(), &read);
    fuzz_check(end > 0, "the picture's path does not end as a string", sheet.toStdString());
    fuzz_check(read == path, "the picture's path reads back differently", read.toStdString());
    const QString rest = read_sheet.mid(end);
    fuzz_check(rest == QStringLiteral("); background-repeat: repeat-xy; background-position: top left;"
                                      " background-origin: border; }\n"),
               "the path broke out of its string", rest.toStdString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    if (size < 1) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t len = size - 1;
    if ((data[0] & 1) == 0) {
        // The look reads at most 510 bytes of the file.
        check_gradient(text, len < 510 ? len : 510);
    } else {
        check_texture(QString::fromUtf8(text, static_cast<qsizetype>(len)));
    }
    return 0;
}

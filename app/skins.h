// The looks of the menu bar, toolbars, status bar and docking bars.
//
// One of five looks is chosen once, when the main frame is created, by the
// marker files present in the working folder; nothing is stored:
//   0 classic   the Fusion style with its own palette
//   1 XP        the Fusion style with a light palette       ("Xp.bin")
//   2 flat grey a style sheet: #DDDDDD bars, rounded buttons  ("Mac.bin")
//   3 gradient  a style sheet of linear gradients whose colours come from
//               "Funny.bin" (up to three lines "r1,g1,b1,r2,g2,b2")
//   4 textured  a style sheet tiling the picture in "Image.bin" (classic
//               when the folder's path cannot be written into the sheet)
// Unreadable or malformed files fall back to the classic look silently.
// The look applies to the whole application (its style, palette and style
// sheet).
#pragma once

#include <QString>
#include <cstddef>
#include <string>

#include "platform/devtypes.h"

class QPalette;

inline constexpr const char* kSkinXpFile = "Xp.bin";
inline constexpr const char* kSkinImageFile = "Image.bin";
inline constexpr const char* kSkinFunnyFile = "Funny.bin";
inline constexpr const char* kSkinMacFile = "Mac.bin";

enum SkinLook : int {
    SKIN_CLASSIC = 0,
    SKIN_XP = 1,
    SKIN_FLAT = 2,
    SKIN_GRADIENT = 3,
    SKIN_TEXTURE = 4,
};

// The colours of the gradient look: pair 1 bar backgrounds, pair 2
// highlighted menu items, pair 3 grippers; each a start and an end colour.
struct SkinGradient {
    COLORREF start[3];
    COLORREF end[3];
};
SkinGradient skin_gradient_defaults();

// Reads up to three lines of six integers "%d,%d,%d,%d,%d,%d" from the text
// (len bytes) into the pairs in order; a line ends at a CR or LF and the
// next starts after any further CRs and LFs; reading stops at the first
// line that does not hold six numbers.  Channels are taken modulo 256.
// Returns the number of lines read (0: the first line is not valid, *g is
// left at its given values for the pairs not read).
int parse_gradient_text(const char* text, size_t len, SkinGradient* g);

// Which look the marker files of the folder choose, first match wins:
// "Xp.bin", "Image.bin", "Funny.bin", "Mac.bin" (readable, any letter case);
// otherwise the system version: 5.1 chooses the XP look, any other the
// classic one.
int choose_skin_look(const std::string& folder, int os_major = 0, int os_minor = 0);

// Applies look n (the files read from the folder); a number outside 0..4
// only beeps.  Returns the look in effect: n, 0 when its file could not be
// used, or -1 for a number outside 0..4 (nothing changed).
int set_skin(int n, const std::string& folder);
// choose_skin_look then set_skin; returns the look in effect.
int choose_skin(const std::string& folder);

// The look in effect (-1 before any), its colours and its style sheet.
int skin_look();
const SkinGradient& skin_gradient();
QString skin_style_sheet();

// The style sheets of the looks.
QString flat_style_sheet(const QPalette& system);
QString gradient_style_sheet(const SkinGradient& g);
// Empty when the path cannot be written into the sheet (see below): the
// look is then the classic one.
QString texture_style_sheet(const QString& image_path);
// The text as the inside of a double-quoted string of a style sheet as the
// toolkit reads it: backslashes, quotes and line ends (LF, CR, FF) escaped
// with a backslash.  Empty for a text the toolkit cannot read back: one
// holding a zero character, or a backslash before a hexadecimal digit
// (which the toolkit takes for a character code wherever it stands).
QString css_string_body(const QString& text);
// The channel-wise midpoint a + (b - a) / 2 (integer division).
COLORREF mix_color(COLORREF a, COLORREF b);

// Text of imported DXF drawings: the code page of the file being read and
// the parser of MTEXT formatting codes.
//
// The parser has no dependency beyond the standard library and the reset
// registry, so the DXF import plug-in links its own static copy of it
// (target mtextkit) and shares the run record with the program.
#pragma once

#include <string>
#include <vector>

// The drawing-version code the DXF import plug-in read from the file being
// imported (12 until an import sets it); 20 or less means a byte of 0xA1 or
// more starts a two-byte character, above 20 the text is UTF-8.
extern int dxf_acad_version;

// The program's colour index of a DXF colour number: 0 is the default colour
// (254), 256 and -256 by layer (255), 1-7 (either sign) the seven basic
// colours of the 16-colour palette; any other number is its absolute value.
int dxf_color_to_index(int n);

// One run of MTEXT: a piece of plain text and the formatting that applies.
struct MTextRun {
    enum : unsigned {
        kBold = 0x01,
        kItalic = 0x02,
        kUnderline = 0x04,
        kOverline = 0x08,
        kMiddle = 0x10,    // \A1
        kStacked = 0x20,   // the text is a whole stacking code "\S...;"
        kFileFont = 0x40,  // font is a file name (\F) or the default font
        kLineEnd = 0x80,   // a line ends after this run
    };

    unsigned flags = kFileFont;
    std::string font;  // empty for the default font
    double height = 0;
    int colour = 0;
    std::string text;
    double width_factor = 1.0;
    double oblique = 0;  // radians

    MTextRun() = default;
    MTextRun(int colour, double height) : height(height), colour(colour) {}

    // Empties the font and keeps only the middle and file-font bits.
    void ResetFont();
    // 1: file font (clears bold, italic and the line end); 0: a described
    // font.
    void SetFileFont(int on);
    // Takes `h` when it is 1e-6 or more.
    void SetHeight(double h);
};

// Token kinds of MTextParser::NextToken.
enum MTextToken : int {
    MT_TRAILING = -1,  // a backslash or vertical bar as the last character
    MT_END = 0,
    MT_OPEN = 1,
    MT_CLOSE = 2,
    MT_COLON = 3,
    MT_TEXT = 10,
    MT_FONT_DESC = 11,   // \f
    MT_FONT_FILE = 12,   // \F
    MT_STACK = 13,       // \S with "^"
    MT_BOLD = 20,        // |b
    MT_ITALIC = 21,      // |i
    MT_UNDERLINE = 22,   // \L \l
    MT_OVERLINE = 23,    // \O \o
    MT_ALIGN = 24,       // \A
    MT_PARAGRAPH = 25,   // \P ^J
    MT_HEIGHT = 30,      // \H
    MT_COLOUR = 31,      // \C
    MT_WIDTH = 32,       // \W
    MT_OBLIQUE = 33,     // \Q
    MT_TRACKING = 84,    // \T
    MT_CODEPAGE = 99,    // |c
    MT_PITCH = 112,      // |p
};

// Splits the text of a DXF MTEXT entity (bytes in the file's code page) into
// runs.
class MTextParser {
public:
    // `code_page` decides whether bytes of 0xA1 or more pair with the next
    // byte (20 or less); the default is the code page of the file being read.
    MTextParser(std::string text, int colour, double height, int code_page = dxf_acad_version);

    // Builds the runs; returns 1.
    int Parse();
    // The i-th run, or null when out of range.
    const MTextRun* GetRun(int i) const;
    int RunCount() const { return static_cast<int>(runs_.size()); }
    const std::vector<MTextRun>& Runs() const { return runs_; }

    // Reads the next token from `text` (a new text restarts the reader) or,
    // with null, from where the previous call stopped; `depth` is the brace
    // depth.  The token's text goes to `out`.
    int NextToken(const std::string* text, std::string& out, int depth);
    // The kind the code starting at `pos` of the current text would give;
    // 0 for plain text.
    int CodeKind(size_t pos) const;

private:
    bool EndsPendingText(size_t pos, int depth) const;
    void ReadNumber(std::string& out);
    void ReadArgument(std::string& out);
    void SkipSemicolon();
    // Appends one character (two bytes for a double-byte character).
    void TakeChar(std::string& out);
    void AddRun(const MTextRun& run) { runs_.push_back(run); }

    int colour_;
    double height_;
    double height0_;
    std::string text_;
    int code_page_;
    std::vector<MTextRun> runs_;
    std::string src_;  // text being tokenised
    size_t pos_ = 0;
};

// Reader of single-line fonts in the Hershey text form (".jhf"): one
// record a glyph, each a 5-character number, a 3-character count of
// coordinate pairs, then that many pairs of letters, every letter holding
// its value as an offset from 'R'.  The first pair gives the glyph's left
// and right edges; a pair " R" lifts the pen.  y grows downwards.  Records
// may run over several lines.
#pragma once

#include <string>
#include <vector>

struct HersheyPoint {
    int x, y;
};
struct HersheyGlyph {
    int left = 0, right = 0;
    std::vector<std::vector<HersheyPoint>> strokes;  // pen-down runs, each of one or more points
};

// The glyphs of the text in file order; false when a record is malformed
// (a number or count that is not digits, a count of none or beyond the
// text, an edge or coordinate that is no printable letter): the glyphs read
// before it are kept.
bool parse_hershey(const std::string& text, std::vector<HersheyGlyph>* out);

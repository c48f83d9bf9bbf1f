// Number formats of the NC words: how a coordinate, a feed or a counter is
// written.  A real format is written as an optional sign character (blank,
// "#", "+" or "-"), an optional "0" that pads with zeros, the integer
// digits, an optional "." that writes the decimal point, the fraction
// digits, and an optional "0" that keeps trailing zeros; an integer format
// uses the sign, the padding and the integer digits.
//
// The digits are made from integers, never through the C library's
// floating-point conversions, so the locale never changes them.
#pragma once

#include <cstdint>
#include <string>

struct NUM_FORMAT {
    int16_t sign = 0;        // sign character, 0 none
    int16_t zero_pad = 0;    // 1: pad with leading zeros to the integer digits
    int16_t point = 0;       // 1: write the decimal point
    int16_t trim = 0;        // 1: remove trailing zeros of the fraction
    int16_t int_digits = 0;  // 0-9
    int16_t frac_digits = 0; // 0-9
};

// 0, or -1 when the text is not a real format.
int parse_real_format(const char* text, NUM_FORMAT* f);
// 0; without a digit the integer digits keep their value.
int parse_int_format(const char* text, NUM_FORMAT* f);
// Write the number as the format says (out is replaced).  A negative
// number always starts with "-", whatever the sign character: a coordinate
// written without its minus would send the machine to the mirrored point.
// Returns 0.
int write_real_num(const NUM_FORMAT& f, double x, std::string* out);
// The same for an integer; a format of 0 integer digits leaves out as it is.
int write_int_num(const NUM_FORMAT& f, int x, std::string* out);

// Numbers in the post table's and the templates' texts, read and written
// the same whatever the locale.
// The decimal integer at the start of the text (after blanks), 0 when there
// is none; a value beyond the integer range is held at its end.
int read_int_text(const char* text);
// The decimal real at the start of the text (after blanks), 0 when there is
// none.
double read_real_text(const char* text);
// A real with six decimals ("%f").
std::string real_text_f(double v);

// GB mode: character codes in drawings and names shown to the operator are
// GB2312 (code page 936) instead of Big5 (code page 950) for the whole run
// when the data file "gb2.dat" is present in the working folder at
// start-up (its content is not used; an empty file counts).
//
// gb_big5_switch is the one object that knows the mode and converts codes
// and strings between the two code pages through Unicode.  With GB mode off
// every conversion returns its input.
#pragma once

#include <string>

class GbBig5Switch {
public:
    GbBig5Switch() = default;
    ~GbBig5Switch();
    GbBig5Switch(const GbBig5Switch&) = delete;
    GbBig5Switch& operator=(const GbBig5Switch&) = delete;

    // Looks for "gb2.dat" (any case) in folder: when it can be opened for
    // reading, its first bytes are read and GB mode is on.  Returns IsOn().
    int Load(const std::string& folder);
    // GB mode off (the state of a run without the file).
    void Clear();

    // 1 when GB mode is on.
    int IsOn() const { return state_ > 0 && buf_ != nullptr; }

    // A two-byte code (lead byte high) converted GB2312 -> Big5 or back.  A
    // code with no counterpart in the other code page gives 0 (no glyph);
    // single-byte codes (below 0x100) are the same in both and come back
    // unchanged.  Off: the code unchanged.
    unsigned GbToBig5Code(unsigned code) const;
    unsigned Big5ToGbCode(unsigned code) const;

    // Converts the zero-ended src into dst (size bytes, zero-ended; at most
    // 512 characters are converted) and returns the byte count written
    // without the terminator.  A character with no counterpart becomes '?'.
    // Off: src is copied unchanged (nothing when src and dst are the same
    // buffer) and the result is 0.
    int Big5ToGbString(const char* src, char* dst, int size) const;
    int GbToBig5String(const char* src, char* dst, int size) const;

private:
    char* buf_ = nullptr;  // the first bytes of "gb2.dat"; null when off
    int state_ = 0;        // 2 file read, 0 not, -1 destroyed
};

extern GbBig5Switch gb_big5_switch;

// Switches GB mode on when "gb2.dat" is in working_folder() (platform/files.h);
// run at start-up once the folders are known.  Returns IsOn().
int init_gb_big5_switch();

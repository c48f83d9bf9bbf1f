// PCX images: the 128-byte header and the run-length decoder of pixel rows.
//
// The header is read field by field from a ByteReader.  The decoder pulls
// the image data through a read buffer from a source function and produces
// one row of `bytes per line` bytes at a time.  A run never reaches past the
// end of its row (the format ends every run at a row end; a count that would
// run on is cut there and its rest dropped), and rows the data no longer
// hold read as zero bytes, so a hostile or cut file can neither write past a
// row nor stall the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/bytes.h"

constexpr size_t kPcxHeaderSize = 128;

struct PcxHeader {
    uint8_t manufacturer = 0;  // 10 for every PCX file
    uint8_t version = 0;
    uint8_t encoding = 0;
    uint8_t bits_per_pixel = 0;
    uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;  // the image window, inclusive
    uint16_t hres = 0, vres = 0;                      // dots per inch
    uint8_t planes = 0;
    uint16_t bytes_per_line = 0;  // of one plane of one row
    uint8_t palette16[48] = {};   // the 16-colour palette: red, green, blue bytes

    // Pixels across and rows down: the window's bounds are both inclusive.
    // Zero or less for a window whose maximum lies below its minimum.
    int width() const { return int(xmax) - int(xmin) + 1; }
    int height() const { return int(ymax) - int(ymin) + 1; }
};

enum class PcxCheck {
    ok,
    not_pcx,       // shorter than a header, or the first byte is not 10
    not_one_bit,   // bits per pixel other than 1
    bad_window,    // a maximum below its minimum
};

// Reads the 128-byte header at the reader's position.
PcxCheck pcx_read_header(ByteReader& r, PcxHeader* out);

// Decodes rows of run-length data.  `fill` copies up to n bytes of the image
// data that follow the header into buf and returns how many it copied (0 at
// the end of the data or on a read error).
class PcxRowDecoder {
public:
    using Fill = std::function<size_t(uint8_t* buf, size_t n)>;
    explicit PcxRowDecoder(Fill fill, size_t buffer_size = 65536);

    // Decodes the next row into out[0 .. n): every byte as the file holds
    // it, or inverted (bitwise not) when `invert`.  Bytes the data no longer
    // hold are written as zero (after inversion too: a cut file reads as
    // zero bits).  Returns false when the data ended before this row was
    // complete.
    bool row(uint8_t* out, size_t n, bool invert);

    // True once the data have ended.
    bool ended() const { return ended_; }
    // Runs that were cut at a row end so far.
    size_t cut_runs() const { return cut_runs_; }

private:
    bool next(uint8_t* b);

    Fill fill_;
    std::vector<uint8_t> buf_;
    size_t pos_ = 0;
    size_t len_ = 0;
    bool ended_ = false;
    size_t cut_runs_ = 0;
};

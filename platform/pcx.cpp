/*
 * Turns PCX bytes into a checked header, then into pixel rows. The row decoder keeps its buffer
 * position between calls, so rows must be asked for in file order; the header must already have
 * been consumed from the source that fills it.
 */
#include "platform/pcx.h"

#include <algorithm>
#include <cstring>

PcxCheck pcx_read_header(ByteReader& r, PcxHeader* out) {
    *out = PcxHeader{};
    ByteReader h = r.sub(kPcxHeaderSize);
    if (!r.ok()) return PcxCheck::not_pcx;
    PcxHeader p;
    p.manufacturer = h.u8();
    p.version = h.u8();
    p.encoding = h.u8();
    p.bits_per_pixel = h.u8();
    p.xmin = h.u16();
    p.ymin = h.u16();
    p.xmax = h.u16();
    p.ymax = h.u16();
    p.hres = h.u16();
    p.vres = h.u16();
    h.bytes(p.palette16, sizeof p.palette16);
    h.skip(1);   // reserved
    p.planes = h.u8();
    p.bytes_per_line = h.u16();
    *out = p;
    // The fields are handed out before these checks, so a caller can still inspect a refused
    // header; one that is too short leaves only defaults.
    if (p.manufacturer != 10) return PcxCheck::not_pcx;
    if (p.bits_per_pixel != 1) return PcxCheck::not_one_bit;
    if (p.width() <= 0 || p.height() <= 0) return PcxCheck::bad_window;
    return PcxCheck::ok;
}

PcxRowDecoder::PcxRowDecoder(Fill fill, size_t buffer_size)
    : fill_(std::move(fill)), buf_(std::max<size_t>(buffer_size, 1)) {}

bool PcxRowDecoder::next(uint8_t* b) {
    if (pos_ == len_) {
        if (ended_) return false;
        // Refilled whenever it is used up, also between a count and its byte.
        len_ = fill_ ? fill_(buf_.data(), buf_.size()) : 0;
        len_ = std::min(len_, buf_.size());
        pos_ = 0;
        if (len_ == 0) {
            ended_ = true;
            return false;
        }
    }
    *b = buf_[pos_++];
    return true;
}

bool PcxRowDecoder::row(uint8_t* out, size_t n, bool invert) {
    const uint8_t flip = invert ? 0xFF : 0x00;
    size_t done = 0;
    while (done < n) {
        uint8_t b;
        if (!next(&b)) break;
        if (b < 192) {
            out[done++] = b ^ flip;
            continue;
        }
        // The low six bits are the count: 0xC5 0x0F writes five bytes of 0x0F, while 0xC0 consumes
        // its value byte and writes nothing.
        size_t count = b & 0x3F;
        uint8_t v;
        if (!next(&v)) break;
        if (count > n - done) {
            // The run ends at the row's end; its rest is dropped.
            count = n - done;
            ++cut_runs_;
        }
        std::memset(out + done, v ^ flip, count);
        done += count;
    }
    if (done < n) std::memset(out + done, 0, n - done);
    return done == n;
}

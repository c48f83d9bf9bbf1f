// Tag-length-value argument lists: items of one id byte, a 32-bit
// little-endian length (not aligned) and that many bytes of data, ended by
// the id 0xFF.  The parameter blocks handed to the transmit and the
// raster-to-vector libraries are such lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/bytes.h"

constexpr uint8_t kTlvEnd = 0xFF;

struct TlvItem {
    uint8_t id = 0;
    std::span<const uint8_t> data;  // points into the list's bytes
};

class TlvList {
public:
    // Reads items from the reader's position up to and including the end id.
    // An item whose length runs past the bytes, or bytes that end before the
    // end id, fail the reader (truncated); the items read before stay.
    bool parse(ByteReader& r);

    // The first item with the id (the first counts), or null.
    const TlvItem* find(uint8_t id) const;
    const std::vector<TlvItem>& items() const { return items_; }

    // The item's data as a little-endian int16 when it has at least two
    // bytes, else `fallback`.
    int16_t i16(uint8_t id, int16_t fallback) const;

private:
    std::vector<TlvItem> items_;
};

// Writes items and the end id through a ByteWriter (a fixed block fails the
// writer instead of overflowing it).
class TlvWriter {
public:
    explicit TlvWriter(ByteWriter& w) : w_(w) {}
    void item(uint8_t id, const void* data, uint32_t length);
    void i16(uint8_t id, int16_t v);
    void end() { w_.u8(kTlvEnd); }

private:
    ByteWriter& w_;
};

/*
 * Parses argument lists into views of the reader's bytes and writes such lists item by item.
 * Parsing copies no data, so those bytes must outlive the list.
 */
#include "platform/tlv.h"

bool TlvList::parse(ByteReader& r) {
    items_.clear();
    for (;;) {
        const uint8_t id = r.u8();
        if (!r.ok()) return false;
        // The end id carries no length, so this test comes before one is read.
        if (id == kTlvEnd) return true;
        const uint32_t len = r.u32();
        const std::span<const uint8_t> data = r.view(len);
        if (!r.ok()) return false;
        items_.push_back({id, data});
    }
}

const TlvItem* TlvList::find(uint8_t id) const {
    for (const TlvItem& it : items_)
        if (it.id == id) return &it;
    return nullptr;
}

int16_t TlvList::i16(uint8_t id, int16_t fallback) const {
    const TlvItem* it = find(id);
    if (!it || it->data.size() < 2) return fallback;
    // Bytes FE FF join to 0xFFFE, which the cast turns into -2.
    return static_cast<int16_t>(it->data[0] | (it->data[1] << 8));
}

void TlvWriter::item(uint8_t id, const void* data, uint32_t length) {
    w_.u8(id);
    w_.u32(length);
    w_.bytes(data, length);
}

void TlvWriter::i16(uint8_t id, int16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF)};
    item(id, b, 2);
}

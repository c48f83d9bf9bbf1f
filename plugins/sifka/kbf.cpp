#include "plugins/sifka/kbf.h"

#include <cstring>

#include "platform/bytes.h"
#include "platform/files.h"

const uint16_t kbf_field_tags[kKbfFieldCount] = {0x1101, 0x1102, 0x1103, 0x1104, 0x1105,
                                                 0x1106, 0x1107, 0x1108, 0x1201, 0x1203};

int KbfCondSet::Count() const {
    int n = 0;
    for (int i = 0; i < kKbfFieldCount; ++i) n += (mask >> i) & 1;
    return n;
}

size_t KbfBlock::Size() const {
    size_t n = 24 + 10 * static_cast<size_t>(own.Count());
    for (const KbfCondSet& s : sets)
        if (s.Count() > 0) n += 4 + 10 * static_cast<size_t>(s.Count());
    for (const KbfRule& r : rules)
        if (r.set.Count() > 0) n += 26 + 10 * static_cast<size_t>(r.set.Count());
    return n;
}

namespace {

void put_fields(ByteWriter& w, const KbfCondSet& s) {
    for (int i = 0; i < kKbfFieldCount; ++i) {
        if (!((s.mask >> i) & 1)) continue;
        w.u16(kbf_field_tags[i]);
        w.f64(s.value[i]);
    }
}

void put_text(ByteWriter& w, uint16_t tag, const std::string& text) {
    if (text.empty()) return;
    // A text record's length is 16 bits wide.
    const size_t n = text.size() < 0xFFFF ? text.size() : 0xFFFF;
    w.u16(tag);
    w.u16(static_cast<uint16_t>(n));
    w.bytes(text.data(), n);
}

}  // namespace

std::string kbf_bytes(const KbfFile& f) {
    ByteWriter w;
    w.bytes(kKbfMagic, kKbfMagicSize);
    put_text(w, KBF_TEXT1, f.text1);
    put_text(w, KBF_TEXT2, f.text2);
    w.u16(KBF_RANGE);
    w.u16(16);
    w.f64(f.min);
    w.f64(f.max);
    w.u16(KBF_DIVIDE_TOLERANCE);
    w.u16(8);
    w.f64(f.divide_tolerance);
    w.u16(KBF_DIVIDE_LENGTH);
    w.u16(8);
    w.f64(f.divide_length);
    for (const KbfBlock& b : f.blocks) {
        const size_t next = w.size() + b.Size();
        w.u16(KBF_BLOCK);
        w.u32(static_cast<uint32_t>(next));
        w.f64(b.min);
        w.f64(b.max);
        put_fields(w, b.own);
        for (int i = 0; i < 4; ++i) {
            if (b.sets[i].Count() == 0) continue;
            w.u16(static_cast<uint16_t>(KBF_APPROACH + i));
            put_fields(w, b.sets[i]);
            w.u16(KBF_SET_END);
        }
        for (const KbfRule& r : b.rules) {
            if (r.set.Count() == 0) continue;
            w.u16(KBF_RULE);
            w.u16(r.operand);
            w.f64(r.min);
            w.f64(r.max);
            w.u16(KBF_RULE_IF);
            w.u16(KBF_RULE_THEN);
            put_fields(w, r.set);
            w.u16(KBF_SET_END);
        }
        w.u16(KBF_BLOCK_END);
    }
    w.u16(KBF_FILE_END);
    return w.str();
}

bool write_kbf_file(const std::string& path, const KbfFile& file) {
    return atomic_write_file(path, kbf_bytes(file));
}

bool read_kbf_summary_bytes(const std::string& bytes, KbfSummary* out) {
    ByteReader r(bytes);
    char magic[kKbfMagicSize];
    if (!r.bytes(magic, kKbfMagicSize) || std::memcmp(magic, kKbfMagic, kKbfMagicSize) != 0) return false;
    KbfSummary s;
    while (r.ok()) {
        const uint16_t tag = r.u16();
        const uint16_t len = r.u16();
        if (!r.ok()) break;
        if (tag == KBF_RANGE) {
            ByteReader field = r.sub(len);
            s.min = field.f64();
            s.max = field.f64();
            if (!r.ok() || !field.ok()) return false;
            if (out) *out = s;
            return true;
        }
        if (tag == KBF_TEXT2) {
            const auto v = r.view(len);
            s.text2.assign(reinterpret_cast<const char*>(v.data()), v.size());
        } else {
            r.skip(len);
        }
    }
    return false;
}

bool read_kbf_summary(const std::string& path, KbfSummary* out) {
    std::string bytes;
    // A file far larger than any material file is not listed.
    return read_file_bytes_max(path, bytes, kDataFileMaxBytes, nullptr) && read_kbf_summary_bytes(bytes, out);
}

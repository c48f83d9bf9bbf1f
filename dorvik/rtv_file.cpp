// The parameter block writer and the vector file's byte layout, shared by
// the library and its callers.
#include <cstring>

#include "dorvik/rtv.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/tlv.h"

bool rtv_param_write(uint8_t* block, size_t size, const char* path, int16_t method, int16_t level,
                     int16_t line_mode) {
    // Only a null block is refused here. `path` is not checked, so a null one is stored as address
    // 0.
    if (!block) return false;
    std::memset(block, 0, size);
    ByteWriter w(block, size);
    TlvWriter t(w);
    const uintptr_t addr = reinterpret_cast<uintptr_t>(path);
    uint8_t a[sizeof(void*)];
    // The address goes out low byte first whatever the machine's own byte order, so 0x1234 becomes
    // 34 12 and then zeros.
    for (size_t i = 0; i < sizeof a; ++i) a[i] = static_cast<uint8_t>((static_cast<uint64_t>(addr) >> (8 * i)) & 0xFF);
    t.item(RTV_ITEM_IMAGE, a, sizeof a);
    t.i16(RTV_ITEM_METHOD, method);
    t.i16(RTV_ITEM_LEVEL, level);
    t.i16(RTV_ITEM_LINE_MODE, line_mode);
    t.end();
    return w.ok();
}

OrgRead read_org_bytes(std::span<const uint8_t> bytes, OrgFile* out) {
    *out = OrgFile{};
    if (bytes.size() < kOrgHeaderSize) return OrgRead::short_header;
    ByteReader r(bytes);
    r.seek(80);
    out->hres = r.i16();
    out->vres = r.i16();
    out->method = r.i16();
    r.seek(90);
    out->xmin = r.i16();
    out->ymin = r.i16();
    out->xmax = r.i16();
    out->ymax = r.i16();
    r.seek(240);
    out->count = r.u16();
    // The division rounds down, so a cut last record is left out of n and shows up as unread bytes
    // after the loop: a file of 295 bytes gives n = 2 with 5 bytes over.
    const size_t n = (bytes.size() - kOrgHeaderSize) / kOrgRecordSize;
    out->records.reserve(n);
    r.seek(kOrgHeaderSize);
    for (size_t i = 0; i < n; ++i) {
        OrgRecord rec;
        rec.code = r.u8();
        rec.x1 = r.f32();
        rec.y1 = r.f32();
        rec.x2 = r.f32();
        rec.y2 = r.f32();
        // The four ORG_ codes all end in 1. The upper four bits are not checked here, so callers
        // see codes outside those four as well.
        if ((rec.code & 0x0F) != 1) return OrgRead::bad_record;
        out->records.push_back(rec);
    }
    if (!r.at_end()) return OrgRead::bad_record;  // a cut last record
    return OrgRead::ok;
}

OrgRead read_org_file(const std::string& path, OrgFile* out) {
    std::string data;
    bool too_large = false;
    if (!read_file_bytes_max(path, data, kOrgMaxFileBytes, &too_large)) {
        *out = OrgFile{};
        return too_large ? OrgRead::too_large : OrgRead::short_header;
    }
    return read_org_bytes({reinterpret_cast<const uint8_t*>(data.data()), data.size()}, out);
}

std::vector<uint8_t> org_header_bytes(const OrgFile& head) {
    std::vector<uint8_t> out(kOrgHeaderSize, 0);
    ByteWriter w(out.data(), out.size());
    w.bytes(kOrgHeaderText, sizeof kOrgHeaderText - 1);
    // The zeros run to the end of the header, so they must be written before the seeks back to the
    // fields at 80, 90 and 240.
    w.zeros(kOrgHeaderSize - (sizeof kOrgHeaderText - 1));
    w.seek(80);
    w.i16(head.hres);
    w.i16(head.vres);
    w.i16(head.method);
    w.seek(90);
    w.i16(head.xmin);
    w.i16(head.ymin);
    w.i16(head.xmax);
    w.i16(head.ymax);
    w.seek(240);
    w.u16(head.count);
    return out;
}

// Writes field by field into a 17-byte buffer, because OrgRecord in memory may hold padding after
// its code.
void org_put_record(std::vector<uint8_t>& out, const OrgRecord& r) {
    uint8_t b[kOrgRecordSize];
    ByteWriter w(b, sizeof b);
    w.u8(r.code);
    w.f32(r.x1);
    w.f32(r.y1);
    w.f32(r.x2);
    w.f32(r.y2);
    out.insert(out.end(), b, b + sizeof b);
}

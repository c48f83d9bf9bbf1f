// The raster-to-vector library's interface for its callers: the ids of the
// parameter block handed to RTVImageFile, a writer that fills the block, and
// a field-wise reader of the vector file the library writes (".org" beside
// the image).
//
// Parameter block: items of one id byte, a 32-bit little-endian length and
// the data, ended by the id 0xFF (platform/tlv.h).  The image item carries
// the address of the NUL-terminated path, as wide as an address is here
// (8 bytes on 64 bits); a block without it, or with another length, is
// refused as "image cannot be opened".
//
// Vector file: a 256-byte header, then records of 17 bytes (code; float32
// x1, y1, x2, y2; little-endian) to the end of the file.  The header's
// segment count holds only the low 16 bits of the count, so readers count
// records as (size - 256) / 17.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum : uint8_t {
    RTV_ITEM_IMAGE = 0x64,      // address of the image path (at most 259 characters)
    RTV_ITEM_METHOD = 0xC8,     // int16: 1 centre lines, anything else outlines
    RTV_ITEM_LEVEL = 0x2C,      // int16: detail 0 to 3 (other values act as 3)
    RTV_ITEM_LINE_MODE = 0x90,  // int16: 1 long straight lines, else vertices kept along runs
};

// The size of the block a caller hands over (zero-filled around the items).
constexpr size_t kRtvParamSize = 256;
constexpr size_t kRtvMaxPath = 259;

enum RtvResult {
    RTV_OK = 0,
    RTV_NO_MEMORY = 1,
    RTV_BAD_FORMAT = 2,    // not a 1-bit PCX image
    RTV_NO_IMAGE = 3,      // missing or cannot be opened
    RTV_WRITE_FAILED = 4,  // the vector file cannot be created or written
};

// Fills block[0 .. size) with the four items and the end id, zeros after.
// `path` must outlive the call of RTVImageFile.  False when the block is too
// small.
bool rtv_param_write(uint8_t* block, size_t size, const char* path, int16_t method, int16_t level,
                     int16_t line_mode);

// --- the vector file --------------------------------------------------------------
constexpr size_t kOrgHeaderSize = 256;
constexpr size_t kOrgRecordSize = 17;
constexpr char kOrgHeaderText[] = "%ZEMRAK TECHNOLOGY CO., LTD        TVIX-RTV VERSION 2.0";

enum : uint8_t {
    ORG_CLOSED_FIRST = 0xA1,
    ORG_CLOSED_NEXT = 0xE1,
    ORG_OPEN_FIRST = 0x81,
    ORG_OPEN_NEXT = 0xC1,
};

struct OrgRecord {
    uint8_t code = 0;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct OrgFile {
    int16_t hres = 0, vres = 0;  // dots per inch
    int16_t method = 0;
    int16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    uint16_t count = 0;  // the header's count: low 16 bits only
    std::vector<OrgRecord> records;
};

enum class OrgRead {
    ok,
    short_header,  // fewer than 256 bytes
    bad_record,    // a code whose low four bits are not 1, or a cut last record
    too_large,     // a file of more than kOrgMaxFileBytes, refused from its size
};

// The largest vector file read whole: nearly two million records, ten times
// what the drawing takes from one tracing.
constexpr uint64_t kOrgMaxFileBytes = 32u << 20;

// Reads every record; on bad_record the records before the bad one stay.
OrgRead read_org_bytes(std::span<const uint8_t> bytes, OrgFile* out);
// The same from a file; short_header also when it cannot be read, too_large
// (nothing read) for a file of more than kOrgMaxFileBytes.
OrgRead read_org_file(const std::string& path, OrgFile* out);

// The header text, the fields and zeros: the vector file's first 256 bytes.
std::vector<uint8_t> org_header_bytes(const OrgFile& head);
// One record.
void org_put_record(std::vector<uint8_t>& out, const OrgRecord& r);

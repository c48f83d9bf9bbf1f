// The material cutting-data file (".kbf"): the cutting conditions of one
// material.  A header of texts, the thickness range of the whole file and
// two constants, then one block per thickness range with its own settings,
// four named condition sets and rules that apply settings where a contour's
// length, radius, angle or circumference lies in a range.
//
// Every number is little-endian, doubles are IEEE 64-bit, nothing is
// padded.  A field record is a 16-bit tag and one double.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Tags of the file.
enum : uint16_t {
    KBF_DIVIDE_TOLERANCE = 0x1001,
    KBF_DIVIDE_LENGTH = 0x1002,
    KBF_BEAM_MODE = 0x1101,  // first of the eight beam and gas fields
    KBF_FEEDRATE = 0x1108,
    KBF_PIERCING_TIME = 0x1201,
    KBF_GUIDEHOLE_DIA = 0x1203,
    KBF_BLOCK = 0x1300,
    KBF_LENGTH = 0x1303,
    KBF_RADIUS = 0x1304,
    KBF_ANGLE = 0x1305,
    KBF_CIRCUMS = 0x1307,
    KBF_APPROACH = 0x1311,  // approach, piercing, marking, guide hole: 0x1311-0x1314
    KBF_RULE = 0x1320,
    KBF_RULE_IF = 0x1321,
    KBF_RULE_THEN = 0x1322,
    KBF_SET_END = 0x1323,
    KBF_BLOCK_END = 0x1324,
    KBF_FILE_END = 0x1325,
    KBF_TEXT1 = 0x2001,
    KBF_TEXT2 = 0x2002,
    KBF_RANGE = 0x2003,
};

constexpr char kKbfMagic[] = "TELVIX-CUT-DATAV1.10";
constexpr size_t kKbfMagicSize = 20;
// The bounds a condition leaves open.
constexpr double kKbfNoMin = 0.0;
constexpr double kKbfNoMax = 1e20;

// The ten fields of a condition set, in file order; bit n of the mask says
// field n is set.
constexpr int kKbfFieldCount = 10;
extern const uint16_t kbf_field_tags[kKbfFieldCount];

struct KbfCondSet {
    uint16_t mask = 0;
    double value[kKbfFieldCount] = {};

    void Set(int field, double v) {
        mask = static_cast<uint16_t>(mask | (1u << field));
        value[field] = v;
    }
    int Count() const;
};

struct KbfRule {
    uint16_t operand = KBF_LENGTH;  // KBF_LENGTH, KBF_RADIUS, KBF_ANGLE or KBF_CIRCUMS
    double min = kKbfNoMin, max = kKbfNoMax;
    KbfCondSet set;
};

struct KbfBlock {
    double min = kKbfNoMin, max = kKbfNoMax;
    KbfCondSet own;
    KbfCondSet sets[4];  // approach, piercing, marking, guide hole
    std::vector<KbfRule> rules;

    // Bytes this block takes in the file.
    size_t Size() const;
};

struct KbfFile {
    std::string text1, text2;  // header texts, written when not empty
    double min = 0, max = 0;   // thickness range of the whole file
    double divide_tolerance = 0, divide_length = 0;
    std::vector<KbfBlock> blocks;
};

// The file's bytes.
std::string kbf_bytes(const KbfFile& file);

// Writes the file through a temporary file in the same folder that is
// synced and renamed over the target, so a failed write (a full disk, a
// folder that cannot be written) leaves no short file behind and an old
// file as it was.  False on failure.
bool write_kbf_file(const std::string& path, const KbfFile& file);

// What the material list shows of a file: its thickness range.
struct KbfSummary {
    std::string text2;
    double min = 0, max = 0;
};
// Reads the magic (exactly, case counts) and the header records up to the
// thickness range.  False for a file that cannot be read, a wrong magic or
// a header cut short.
bool read_kbf_summary(const std::string& path, KbfSummary* out);
bool read_kbf_summary_bytes(const std::string& bytes, KbfSummary* out);

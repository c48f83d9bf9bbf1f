// Material cutting-data sources through the compiler: a source either
// fails with exactly one message or compiles into a file that the material
// list and the G-code post read back as compiled (the file's range, each
// block's own feed and speed fields, its rules).
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/harness.h"
#include "plugins/kovrin/kbfread.h"
#include "plugins/sifka/compiler.h"
#include "plugins/sifka/kbf.h"

namespace {

struct CountingUi : KbfCompileUi {
    int errors = 0;
    bool AskReplace(const std::string&) override { return true; }
    void Error(const std::string&) override { ++errors; }
};

bool same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

int kind_of(uint16_t operand) {
    switch (operand) {
    case KBF_ANGLE: return KBF_KIND_ANGLE;
    case KBF_LENGTH: return KBF_KIND_LENGTH;
    case KBF_RADIUS: return KBF_KIND_RADIUS;
    case KBF_CIRCUMS: return KBF_KIND_CIRCUMS;
    default: return 0;
    }
}

constexpr uint16_t kPiercingBit = 1u << 8, kGuideHoleBit = 1u << 9;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    CountingUi ui;
    KbfFile file;
    const bool ok = compile_kbf_text(std::string(reinterpret_cast<const char*>(data), size), "fuzz.txt", &file, ui);
    if (!ok) {
        fuzz_check(ui.errors == 1, "a failed compile shows one message", std::to_string(ui.errors));
        return 0;
    }
    fuzz_check(ui.errors == 0, "a compile that succeeds shows a message");
    // The language takes finite numbers only.
    bool finite = std::isfinite(file.min) && std::isfinite(file.max) && std::isfinite(file.divide_tolerance) &&
                  std::isfinite(file.divide_length);
    for (const KbfBlock& b : file.blocks) {
        finite = finite && std::isfinite(b.min) && std::isfinite(b.max);
        for (const KbfCondSet* set : {&b.own, &b.sets[0], &b.sets[1], &b.sets[2], &b.sets[3]})
            for (double v : set->value) finite = finite && std::isfinite(v);
        for (const KbfRule& r : b.rules) {
            finite = finite && std::isfinite(r.min) && std::isfinite(r.max);
            for (double v : r.set.value) finite = finite && std::isfinite(v);
        }
    }
    fuzz_check(finite, "a compiled number is not finite");

    const std::string bytes = kbf_bytes(file);
    KbfSummary summary;
    fuzz_check(read_kbf_summary_bytes(bytes, &summary), "a compiled file has no readable header");
    fuzz_check(same(summary.min, file.min) && same(summary.max, file.max), "the file's range reads back changed");

    for (size_t i = 0; i < file.blocks.size(); ++i) {
        const KbfBlock& b = file.blocks[i];
        if (!(b.min <= b.max)) continue;
        // The reader keeps the first block that holds the thickness.
        const double t = b.min;
        size_t first = 0;
        while (!(file.blocks[first].min <= t && t <= file.blocks[first].max)) ++first;
        const KbfBlock& kept = file.blocks[first];
        fuzz_check(read_kbf_bytes(bytes, t) == 1, "a compiled file is not read");
        const KbfCondition& c = kbf_block_condition();
        fuzz_check(c.mask == (kept.own.mask & 0xFFu), "a block's own fields read back changed");
        for (int f = 0; f < 8; ++f)
            if (c.mask & (1u << f)) fuzz_check(same(c.value[f], kept.own.value[f]), "a block's field value changed");
        // A guide-hole diameter among the block's own fields ends its reading
        // there; a rule that sets piercing time or guide hole ends it too.
        if (!(kept.own.mask & kGuideHoleBit)) {
            for (const KbfRule& r : kept.rules) {
                if (r.set.Count() == 0) continue;  // not written
                if (r.set.mask & (kPiercingBit | kGuideHoleBit)) break;
                const int kind = kind_of(r.operand);
                if (kind == 0 || !(r.min <= r.max)) continue;
                fuzz_check(find_kbf_rule(kind, r.min) == 1, "a compiled rule is not found by its own minimum");
            }
        }
        free_kbf_rules();
    }
    return 0;
}

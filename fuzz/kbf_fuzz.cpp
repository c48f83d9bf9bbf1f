// The material cutting-data file (".kbf") as the G-code post's reader and
// the material list's summary take it: every stored offset and count comes
// from the file, so a damaged file must be read in bounded time and leave
// conditions within their eight fields.
#include <cmath>
#include <string>

#include "fuzz/harness.h"
#include "plugins/kovrin/kbfread.h"
#include "plugins/sifka/kbf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    KbfSummary summary;
    read_kbf_summary_bytes(bytes, &summary);

    for (const double thickness : {0.0, 1.0, 2.5, 3.0, 6.0, 100.0, -1.0}) {
        const int r = read_kbf_bytes(bytes, thickness);
        fuzz_check(r == 0 || r == 1, "read result out of range");
        fuzz_check((kbf_block_condition().mask & ~0xFFu) == 0, "a block condition outside the eight fields");
        // A material that passes lets the job take only positive feeds.
        const bool passed = kbf_bad_feed().empty();
        auto feed_ok = [](const KbfCondition& c) { return !(c.mask & kKbfFeedrateBit) || (c.value[7] > 0 && std::isfinite(c.value[7])); };
        if (passed) {
            fuzz_check(feed_ok(kbf_block_condition()), "a block feed that is no positive number passed");
            fuzz_check(feed_ok(kbf_approach_condition()), "an approach feed that is no positive number passed");
        }
        for (int kind = KBF_KIND_ANGLE; kind <= KBF_KIND_CIRCUMS; ++kind) {
            for (const double value : {0.0, 0.5, 5.0, 90.0, 1e6}) {
                const int found = find_kbf_rule(kind, value);
                fuzz_check(found == 0 || kbf_has_rules(kind), "a rule found in an empty list");
                KbfCondition c;
                const unsigned mask = load_rule_condition(&c);
                fuzz_check(mask == c.mask && (mask & ~0xFFu) == 0, "a rule condition outside the eight fields");
                if (passed) fuzz_check(feed_ok(c), "a rule feed that is no positive number passed");
            }
        }
        free_kbf_rules();
    }
    return 0;
}

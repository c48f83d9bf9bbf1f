// Binary DXF, through the reader of the drawing converter: the bytes
// behind the signature (every input is tried as it is and behind the
// signature).  A file it accepts becomes whole pairs of lines whose code
// lines are numbers; a file it refuses leaves no text and a reason.
#include <string>

#include "fuzz/harness.h"
#include "plugins/dwgdxf/bindxf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string raw(reinterpret_cast<const char*>(data), size);
    for (const std::string& bytes : {raw, std::string(kBinaryDxfSignature) + raw}) {
        std::string out, why;
        if (!binary_dxf_to_ascii(bytes, out, why)) {
            fuzz_check(out.empty(), "refused bytes left text");
            fuzz_check(!why.empty(), "refused bytes without a reason");
            continue;
        }
        size_t lines = 0, start = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] != '\n') continue;
            if (lines % 2 == 0) {
                const std::string code = out.substr(start, i - start);
                bool number = !code.empty();
                for (char c : code) number = number && (c == ' ' || c == '-' || (c >= '0' && c <= '9'));
                fuzz_check(number, "a code line that is not a number", code);
            }
            ++lines;
            start = i + 1;
        }
        fuzz_check(start == out.size(), "text that does not end with a line end");
        fuzz_check(lines % 2 == 0, "a code line without its value");
        fuzz_check(out.size() <= bytes.size() * 48 + 64, "text out of proportion to the bytes");
    }
    return 0;
}

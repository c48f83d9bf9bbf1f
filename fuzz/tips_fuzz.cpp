// The tips file (tips.txt): the first tip, the next ones round the end of
// the file, from a stored position taken from the input.
#include <string>

#include "app/tipdlg.h"
#include "fuzz/harness.h"
#include "platform/qt/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    fuzz_fresh_profile();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz_write("work/tips.txt", bytes);
    {
        TipOfDay first(path);
        first.NextTip();
    }
    // Again with the position the first run stored, and with one inside a line.
    profile_write_int("Tip", "FilePos", size > 0 ? static_cast<int>(data[0] % (size + 1)) : 0);
    profile_write_string("Tip", "TimeStamp", tip_file_time_text(path));
    TipOfDay tip(path);
    for (int i = 0; i < 3; ++i) {
        fuzz_check(tip.Text().size() <= static_cast<size_t>(TIP_TEXT_MAX) + 1, "tip longer than its limit");
        tip.NextTip();
    }
    return 0;
}

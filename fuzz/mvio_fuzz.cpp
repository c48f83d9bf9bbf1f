// The machine connection settings [MvIo] of the environment file as the
// HPGL post reads them itself.  The bytes are the file "MORVANE.ENV".  What
// any file must give: the settings read; the same settings when its lines
// end in CR LF instead of LF; and settings that, written back as a section
// of their own, read back the same; and a port code in one of the four
// ranges.
#include <cstdio>
#include <string>

#include "fuzz/harness.h"
#include "outkit/portcode.h"
#include "plugins/qesta/hpglshell.h"

namespace {

bool same(const MvIoSettings& a, const MvIoSettings& b) {
    return a.model == b.model && a.port == b.port && a.baudrate == b.baudrate && a.word_length == b.word_length &&
           a.parity == b.parity && a.stop_bits == b.stop_bits && a.hand_shake == b.hand_shake &&
           a.quality == b.quality && a.end_pos == b.end_pos && a.printer_name == b.printer_name;
}

MvIoSettings read_text(const std::string& text) {
    fuzz_write("mvio/MORVANE.ENV", text);
    MvIoSettings s;
    fuzz_check(read_mvio_settings(fuzz_dir() + "/mvio", &s), "the environment file was not read");
    return s;
}

std::string section_of(const MvIoSettings& s) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "[MvIo]\r\nModel=%d\r\nPort=%d\r\nBaudrate=%d\r\nWordLength=%d\r\nParity=%d\r\nStopBits=%d\r\n"
                  "HandShake=%d\r\nQuality=%d\r\nEndPos=%d\r\n",
                  s.model, s.port, s.baudrate, s.word_length, s.parity, s.stop_bits, s.hand_shake, s.quality,
                  s.end_pos);
    return std::string(buf) + "PrinterName=\"" + s.printer_name + "\"\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const MvIoSettings s = read_text(text);

    std::string crlf;
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    fuzz_check(same(s, read_text(crlf)), "the settings differ with the file's line ends");
    fuzz_check(same(s, read_text(section_of(s))), "the settings do not read back", section_of(s));

    CPortCode pc;
    pc.Set(s.port);
    fuzz_check(CPortCode::IsValidCode(pc.code) == 1, "a port code outside the four ranges", std::to_string(pc.code));
    return 0;
}

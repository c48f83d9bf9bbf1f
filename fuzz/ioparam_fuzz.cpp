// The machine I/O parameter file "LUMEX.PRM" as its two readers take it:
// the whole record (the I/O parameter library and the main program) and the
// G-code post's link settings.  What is read stays within what each key
// accepts, and a record read back from its own text is the same record.
#include <cstring>
#include <string>

#include "fuzz/harness.h"
#include "outkit/ioparam.h"
#include "outkit/serial.h"
#include "plugins/kovrin/link.h"

namespace {

bool terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

bool flag(int v) { return v == 0 || v == 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    IO_PARAM p;
    init_io_param(&p);
    const int r = parse_io_param_text(&p, bytes);
    fuzz_check(r == IO_READ_OK || r == IO_READ_REJECTED, "read result out of range", std::to_string(r));
    fuzz_check(p.code_type >= 0 && p.code_type <= 3, "code type");
    fuzz_check(p.port_index >= 0 && p.port_index <= 15, "port", std::to_string(p.port_index));
    fuzz_check(io_param_rate_index(p.baud_rate) >= 0, "speed", std::to_string(p.baud_rate));
    fuzz_check(p.parity >= 0 && p.parity <= 2 && (p.word_length == 7 || p.word_length == 8) &&
                   (p.stop_bits == 1 || p.stop_bits == 2),
               "line settings");
    fuzz_check(p.sequence_step >= 1, "sequence step");
    for (const int32_t* f = &p.show_on_transmit; f <= &p.check_dsr; ++f) fuzz_check(flag(*f), "a flag of keys 30-38");
    for (const int32_t* f = &p.omit_start_tx; f <= &p.omit_null_rx; ++f) fuzz_check(flag(*f), "a flag of keys 60-65");
    fuzz_check(terminated(p.work_file, sizeof p.work_file) && terminated(p.tape_start, sizeof p.tape_start) &&
                   terminated(p.tape_end, sizeof p.tape_end) && terminated(p.punch_string, sizeof p.punch_string) &&
                   terminated(p.default_ext, sizeof p.default_ext),
               "an unterminated text field");

    // Written and read again: the same record.
    IO_PARAM back;
    init_io_param(&back);
    const std::string text = format_io_param_text(p);
    fuzz_check(parse_io_param_text(&back, text) == IO_READ_OK, "its own text is refused", text);
    fuzz_check(std::memcmp(&p, &back, sizeof p) == 0, "the record changed through its own text", text);

    // The G-code post's reading of the same file.
    fuzz_write("LUMEX.PRM", bytes);
    const int k = read_lumex_prm(fuzz_dir());
    fuzz_check(k == IO_READ_OK || k == IO_READ_REJECTED, "link read result out of range", std::to_string(k));
    const LINK_SETTINGS& s = link_settings;
    fuzz_check(s.port >= 0 && s.port <= 15 && s.PortCode() >= 100 && s.PortCode() <= 115, "link port");
    fuzz_check(s.baud_index >= 0 && s.baud_index < 12, "link speed");
    fuzz_check(s.seq_step >= 0 && s.seq_start >= 0, "link numbering");
    return 0;
}

/*
 * Turns the numbered text of the parameter file into an IO_PARAM record and back. Reading splits
 * the text into lines, takes the key from each line's parentheses and the value after its colon,
 * then stores the value through a switch for strings, times and the line speed or through a table
 * of ranges for plain integers. The record must hold defaults before it is read into, because keys
 * absent from the file leave their fields alone; the two load functions see to that. Writing emits
 * the lines in a fixed order, with headings the reader can parse again. Nothing is shared between
 * calls except constant tables, so the caller's record holds all the state.
 */
#include "outkit/ioparam.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

const int io_param_rates[12] = {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool line_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_blanks(const char* s) {
    while (blank(*s)) ++s;
    return s;
}

// Copies up to the end of the line into a field of `size` bytes, cut so
// that no two-byte character is split; the field is always terminated.
void copy_field(char* field, size_t size, const char* from) {
    // The length is measured first so that the loop below can tell a lead byte with a partner from
    // one that ends the line.
    size_t n = 0;
    while (!line_end(from[n])) ++n;
    size_t take = 0;
    while (take < n) {
        // A byte from 0x81 up counts as the first half of a two-byte character only if another
        // byte follows it. With size 4 and "ab" plus such a pair, take reaches 2, then 2 + 2
        // exceeds 3 and the pair is left out whole.
        const size_t w = (static_cast<unsigned char>(from[take]) >= 0x81 && take + 1 < n) ? 2 : 1;
        if (take + w > size - 1) break;
        take += w;
    }
    std::memcpy(field, from, take);
    // At least one byte remains here, since take never exceeds size - 1. Clearing the whole rest
    // also removes the tail of a longer earlier value.
    std::memset(field + take, 0, size - take);
}

// The text of a field up to its terminator (or its end) and never past a
// line end, so a stored value cannot break the file's lines.
std::string field_text(const char* field, size_t size) {
    // The size bound matters for a record filled by a caller, whose field may lack a terminator.
    size_t n = 0;
    while (n < size && !line_end(field[n])) ++n;
    return std::string(field, n);
}

// Hundredths as whole part and two-digit fraction; the sign in front.
std::string time_text(int v) {
    // Widening before the negation keeps the smallest 32-bit value from overflowing. The sign is
    // printed separately because -30 / 100 is 0 and would lose it: -30 becomes "-0.30".
    const long long a = v < 0 ? -static_cast<long long>(v) : v;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", v < 0 ? "-" : "", a / 100, a % 100);
    return buf;
}

// One integer key: the byte offset of its field in IO_PARAM and the inclusive range it accepts.
// The field must be a 32-bit integer, as int_field writes it as one.
struct KeyRule {
    int key;
    size_t offset;
    int lo, hi;  // accepted range (lo > hi: any value)
};

// The integer keys: where each goes and what it accepts.
constexpr int kAny = 1, kNone = 0;
// Keys 1, 12, 20-23 and 54-57 are absent because read_value handles them before it searches this
// table. An integer key added here also needs a line in format_io_param_text, or its value is lost
// on the next save.
const KeyRule kRules[] = {
    {10, offsetof(IO_PARAM, code_type), 0, 3},
    {11, offsetof(IO_PARAM, port_index), 0, 15},
    {13, offsetof(IO_PARAM, parity), 0, 2},
    {14, offsetof(IO_PARAM, word_length), 7, 8},
    {15, offsetof(IO_PARAM, stop_bits), 1, 2},
    {16, offsetof(IO_PARAM, target), 0, 2},
    {17, offsetof(IO_PARAM, handshake), 0, 2},
    {30, offsetof(IO_PARAM, show_on_transmit), 0, 1},
    {31, offsetof(IO_PARAM, show_on_receive), 0, 1},
    {32, offsetof(IO_PARAM, eob_before), 0, 1},
    {33, offsetof(IO_PARAM, punch_name), 0, 1},
    {34, offsetof(IO_PARAM, add_sequence), 0, 1},
    {35, offsetof(IO_PARAM, tv_check), 0, 1},
    {36, offsetof(IO_PARAM, receive_dc3_at_end), 0, 1},
    {37, offsetof(IO_PARAM, check_cts), 0, 1},
    {38, offsetof(IO_PARAM, check_dsr), 0, 1},
    {40, offsetof(IO_PARAM, leader_blanks), kAny, kNone},
    {41, offsetof(IO_PARAM, trailer_blanks), kAny, kNone},
    {42, offsetof(IO_PARAM, punch_blanks), kAny, kNone},
    {43, offsetof(IO_PARAM, sequence_step), 1, INT_MAX},
    {50, offsetof(IO_PARAM, dc1_code), kAny, kNone},
    {51, offsetof(IO_PARAM, dc2_code), kAny, kNone},
    {52, offsetof(IO_PARAM, dc3_code), kAny, kNone},
    {53, offsetof(IO_PARAM, dc4_code), kAny, kNone},
    {60, offsetof(IO_PARAM, omit_start_tx), 0, 1},
    {61, offsetof(IO_PARAM, omit_end_tx), 0, 1},
    {62, offsetof(IO_PARAM, write_start_rx), 0, 1},
    {63, offsetof(IO_PARAM, write_end_rx), 0, 1},
    {64, offsetof(IO_PARAM, omit_null_tx), 0, 1},
    {65, offsetof(IO_PARAM, omit_null_rx), 0, 1},
};

// The offset must come from offsetof on an int32_t member; nothing checks it here.
int32_t& int_field(IO_PARAM* p, size_t offset) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(p) + offset);
}

// Reads one keyed value; false when the value is rejected.
bool read_value(IO_PARAM* p, int key, const char* value) {
    switch (key) {
    // Leading blanks go, trailing ones stay part of the text. A value of blanks alone empties the
    // field.
    case 1: copy_field(p->work_file, sizeof p->work_file, skip_blanks(value)); return true;
    case 12: {
        // Only an exact speed from the table is stored: 9600 passes, 9601 is rejected, and so is
        // an empty value, which reads as 0.
        const int v = io_param_read_uint(value);
        if (io_param_rate_index(v) < 0) return false;
        p->baud_rate = v;
        return true;
    }
    case 20: copy_field(p->tape_start, sizeof p->tape_start, skip_blanks(value)); return true;
    case 21: copy_field(p->tape_end, sizeof p->tape_end, skip_blanks(value)); return true;
    case 22: copy_field(p->punch_string, sizeof p->punch_string, skip_blanks(value)); return true;
    case 23: copy_field(p->default_ext, sizeof p->default_ext, skip_blanks(value)); return true;
    // Times have no range check: text without digits gives 0 and counts as accepted.
    case 54: p->dc1_wait = io_param_read_time(value); return true;
    case 55: p->block_delay = io_param_read_time(value); return true;
    case 56: p->transmit_end_delay = io_param_read_time(value); return true;
    case 57: p->receive_end_delay = io_param_read_time(value); return true;
    default: break;
    }
    for (const KeyRule& r : kRules) {
        if (r.key != key) continue;
        const int v = io_param_read_uint(value);
        // An empty value reads as 0, so it is stored where the range includes 0 but rejected for
        // keys 14, 15 and 43. The test comes before the store, so a rejected value leaves the
        // field as it was.
        if (r.lo <= r.hi && (v < r.lo || v > r.hi)) return false;
        int_field(p, r.offset) = v;
        return true;
    }
    // Key 2 ends up here: the writer emits it, yet no field takes it, and it must not count as a
    // rejection.
    return true;  // a key the record does not hold: passed over
}

// The folder part of a path: "a/b" gives "a", "/b" gives "/", and a bare name gives ".".
std::string dir_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void init_io_param(IO_PARAM* p) {
    // Clearing first leaves the working file name empty, load_result at 0 and the bytes behind
    // each short string zero; load_io_param later copies the record out whole.
    std::memset(p, 0, sizeof *p);
    p->code_type = 2;
    p->port_index = 0;
    p->baud_rate = 4800;
    p->parity = 0;
    p->word_length = 8;
    p->stop_bits = 1;
    p->target = 0;
    p->handshake = 0;
    p->dc1_code = 17;
    p->dc2_code = 18;
    // 147 is DC3 (19) with the eighth bit set: 19 has three one bits and ISO code wants an even
    // number, while 17, 18 and 20 already have two.
    p->dc3_code = 147;
    p->dc4_code = 20;
    // The quotes belong to the stored text. The reader does not strip them and the writer adds
    // none, so code using the field meets them too.
    std::strcpy(p->tape_start, "\"%\"");
    std::strcpy(p->tape_end, "\"%\"");
    std::strcpy(p->punch_string, "\"\"");
    std::strcpy(p->default_ext, "\"\"");
    p->show_on_transmit = 1;
    p->show_on_receive = 1;
    p->eob_before = 0;
    p->punch_name = 1;
    p->add_sequence = 0;
    p->tv_check = 0;
    p->receive_dc3_at_end = 1;
    p->check_cts = 1;
    p->check_dsr = 1;
    p->leader_blanks = 30;
    p->trailer_blanks = 20;
    p->punch_blanks = 30;
    p->sequence_step = 1;
    // Times are in hundredths: 30 is 0.30 s, and the 3 of the two end delays is 0.03 s.
    p->dc1_wait = 30;
    p->block_delay = 0;
    p->transmit_end_delay = 3;
    p->receive_end_delay = 3;
    p->omit_start_tx = 1;
    p->omit_end_tx = 1;
    p->write_start_rx = 0;
    p->write_end_rx = 0;
    p->omit_null_tx = 0;
    p->omit_null_rx = 0;
}

std::vector<std::string> io_param_lines(std::string_view data) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < data.size()) {
        size_t end = data.find('\n', at);
        // The next start is fixed before end is adjusted for a last line without a feed. A feed at
        // the very end adds no empty line, while an empty line in the middle is kept.
        const size_t next = end == std::string_view::npos ? data.size() : end + 1;
        if (end == std::string_view::npos) end = data.size();
        std::string_view line = data.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.emplace_back(line);
        at = next;
    }
    return out;
}

// Scans character by character: "(12) T/R speed" opens at the parenthesis, builds 1 and then 12,
// and returns at the closing one, so later parentheses in the description are never seen. Text
// before the first parenthesis is passed over.
int io_param_line_key(std::string_view line, bool strict_semicolon) {
    bool in_paren = false, in_quote = false;
    int n = 0;
    for (const char c : line) {
        if (line_end(c)) break;
        if (c == '(' && !in_quote) {
            in_paren = true;
        } else if (digit(c)) {
            // The limit is tested before multiplying, so a long run of digits stays at INT_MAX,
            // which matches no key, instead of overflowing into a valid one.
            if (in_paren) n = n > (INT_MAX - 9) / 10 ? INT_MAX : n * 10 + (c - '0');
        } else if (c == ' ' || c == '\t' || c == ',') {
            // A blank or comma before the number is skipped; one after it ends the number, so "(
            // 12 )" and "(12 34)" both give 12.
            if (n != 0) in_paren = false;
        } else if (c == ')') {
            if (n != 0 && !in_quote) return n;
        } else if (c == '"') {
            if (in_paren) return -1;
            in_quote = !in_quote;
        } else if (c == ';') {
            // A semicolon before any number makes the line a comment, even if a key follows it.
            if (n == 0) return 0;
            if (strict_semicolon && in_paren) return -1;
        } else if (in_paren) {
            return -1;
        }
    }
    // Reached without a closing parenthesis: "(12" still gives 12, and plain text gives 0.
    return n;
}

// The result points into the line, so it is valid only while that string lives unchanged. Later
// colons stay in the value, which keeps a file name such as "C:\A" whole.
const char* io_param_value(const std::string& line) {
    const size_t colon = line.find(':');
    return colon == std::string::npos ? nullptr : line.c_str() + colon + 1;
}

int io_param_read_uint(const char* value) {
    const char* s = skip_blanks(value);
    long long v = 0;
    while (digit(*s)) {
        v = v * 10 + (*s++ - '0');
        // Clamping after each digit keeps the next v * 10 + 9 well inside 64 bits. Reading stops
        // at the first non-digit, so "-1" gives 0.
        if (v > INT_MAX) v = INT_MAX;
    }
    return static_cast<int>(v);
}

int io_param_read_time(const char* value) {
    const char* s = value;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    long long whole = 0;
    while (digit(*s)) {
        whole = whole * 10 + (*s++ - '0');
        // This cap is 21474836; with a fraction of 99 the total is 2147483699, still above
        // INT_MAX, hence the second clamp below.
        if (whole > INT_MAX / 100) whole = INT_MAX / 100;
    }
    int frac = 0;
    // The point is searched for past other characters, so ".5" gives 50 and "1 s" gives 100.
    const char* dot = s;
    while (!line_end(*dot) && *dot != '.') ++dot;
    if (*dot == '.') {
        if (digit(dot[1])) {
            // The first digit counts tenths, so "0.3" is 30 and not 3. Digits after the second are
            // cut, not rounded.
            frac = (dot[1] - '0') * 10;
            if (digit(dot[2])) frac += dot[2] - '0';
        }
    }
    long long v = whole * 100 + frac;
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<int>(negative ? -v : v);
}

int io_param_rate_index(int rate) {
    for (int i = 0; i < 12; ++i)
        if (io_param_rates[i] == rate) return i;
    return -1;
}

// If a key occurs twice, the later accepted value stands. A rejection is remembered to the end,
// even when a later line for the same key is accepted.
int parse_io_param_text(IO_PARAM* p, std::string_view data) {
    int result = IO_READ_OK;
    for (const std::string& line : io_param_lines(data)) {
        const int key = io_param_line_key(line);
        // Values from earlier lines stay in the record; nothing is rolled back.
        if (key < 0) return IO_READ_REJECTED;
        if (key == 0) continue;
        // A numbered line without a colon holds no value: passed over.
        const char* value = io_param_value(line);
        if (!value) continue;
        if (!read_value(p, key, value)) result = IO_READ_REJECTED;
    }
    return result;
}

int read_io_param_file(IO_PARAM* p, const std::string& path) {
    std::string data;
    // The text is read completely before the record is touched, and any failed read is reported as
    // IO_READ_NO_FILE.
    if (path.empty() || !read_file_bytes_max(path, data, kDataFileMaxBytes, nullptr)) return IO_READ_NO_FILE;
    return parse_io_param_text(p, data);
}

// In each heading the reader uses only the number in the first parentheses and the first colon. A
// heading must therefore contain no other colon, or the value would begin too early.
std::string format_io_param_text(const IO_PARAM& p) {
    std::string out;
    auto line = [&](const std::string& text) { out += text + "\r\n"; };
    auto num = [&](const char* head, int v) { line(head + std::to_string(v)); };
    auto str = [&](const char* head, const char* field, size_t size) { line(head + field_text(field, size)); };
    str("(1)  Working file name : ", p.work_file, sizeof p.work_file);
    // The record has no field for this mode, so the line is constant.
    line("(2)  Operation mode (0=TRANSMIT,1=RECEIVE) : 0");
    line("");
    num("(10) T/R Operation code (0=ASCII,1=EIA,2=ISO,3=ISO_CR) : ", p.code_type);
    num("(11) Communication port (0=COM1,1=COM2,2=COM3,3=COM4,...15=COM16) : ", p.port_index);
    num("(12) T/R speed (Baudrate) : ", p.baud_rate);
    num("(13) Parity (0=NONE,1=ODD,2=EVEN) : ", p.parity);
    num("(14) Word length (7,8) : ", p.word_length);
    num("(15) Stop bit (1,2) : ", p.stop_bits);
    num("(16) Operation target (0=CONTROLLER,1=PUNCHER,2=ELSE) : ", p.target);
    num("(17) T/R handshake mode (0=SOFTWARE,1=HARDWARE,2=NONE) : ", p.handshake);
    line("");
    str("(20) Tape Start : ", p.tape_start, sizeof p.tape_start);
    str("(21) Tape End   : ", p.tape_end, sizeof p.tape_end);
    str("(22) Punch out sapce when found string : ", p.punch_string, sizeof p.punch_string);
    str("(23) Default file extension : ", p.default_ext, sizeof p.default_ext);
    line("");
    num("(30) Display CNC code when Transmit CNC code (0=No,1=Yes) : ", p.show_on_transmit);
    num("(31) Display CNC code when Receive  CNC code (0=No,1=Yes) : ", p.show_on_receive);
    num("(32) Add EOB code before CNC code            (0=No,1=Yes) : ", p.eob_before);
    num("(33) Punch program name with visible pattern (0=No,1=Yes) : ", p.punch_name);
    num("(34) Transmit CNC code,add seqence no.(Nxxxx)(0=No,1=Yes) : ", p.add_sequence);
    num("(35) TV check in each block (0=No,1=Yes) : ", p.tv_check);
    num("(36) Receive with S/W handshake,out dc3 in end of program (0=No,1=Yes) : ", p.receive_dc3_at_end);
    num("(37) H/W Handshake, Check CTS (0=No,1=Yes) : ", p.check_cts);
    num("(38) H/W Handshake, Check DSR (0=No,1=Yes) : ", p.check_dsr);
    line("");
    num("(40) Leader space no. when punch out : ", p.leader_blanks);
    num("(41) End space no. when punch out    : ", p.trailer_blanks);
    num("(42) Punch out space no. when found string : ", p.punch_blanks);
    num("(43) Add sequence no.,increment no. of each block : ", p.sequence_step);
    line("");
    num("(50) T/R code of DC1 : ", p.dc1_code);
    num("(51) T/R code of DC2 : ", p.dc2_code);
    num("(52) T/R code of DC3 : ", p.dc3_code);
    num("(53) T/R code of DC4 : ", p.dc4_code);
    line("");
    // time_text gives two decimals, so 30 is written as 0.30 and io_param_read_time returns 30
    // again.
    line("(54) Transmit with S/W handshake,DC1 wait time,then forced output :" + time_text(p.dc1_wait));
    line("(55) Transmit delay time in each block :" + time_text(p.block_delay));
    line("(56) Transmit delay time in end of program :" + time_text(p.transmit_end_delay));
    line("(57) Receive delay time in end of program :" + time_text(p.receive_end_delay));
    line("");
    num("(60) Omit Tape Start code in file when Transmit CNC(0=No,1=Yes)[1] : ", p.omit_start_tx);
    num("(61) Omit Tape End   code in file when Transmit CNC(0=No,1=Yes)[1] : ", p.omit_end_tx);
    num("(62) Write Tape Start code in file when Receive CNC(0=No,1=Yes)[0] : ", p.write_start_rx);
    num("(63) Write Tape End   code in file when Receive CNC(0=No,1=Yes)[0] : ", p.write_end_rx);
    num("(64) Omit null line when Transmit CNC(0=No,1=Yes)[0] : ", p.omit_null_tx);
    num("(65) Omit null line when Receive CNC(0=No,1=Yes)[0] : ", p.omit_null_rx);
    return out;
}

int write_io_param_file(const IO_PARAM& p, const std::string& path) {
    if (path.empty()) return 1;
    return atomic_write_file(path, format_io_param_text(p)) ? 0 : 1;
}

std::string io_param_path(const char* name) {
    if (!name || !*name) return resolve_path_ci(".", kIoParamFile);
    const std::string path = to_native_separators(name);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return resolve_path_ci(".", path);
    // For a file directly under the root the part before the slash is empty, so "/" is passed
    // instead.
    return resolve_path_ci(slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1));
}

std::string io_param_read_path(const char* name) {
    const std::string path = io_param_path(name);
    // The fallback applies only to a given name; without one the path is already that of the
    // default file.
    if (name && *name && !is_regular_file_path(path)) return resolve_path_ci(dir_of(path), kIoParamFile);
    return path;
}

int load_io_param(IO_PARAM* dest, const char* name) {
    // Reading goes into a local record, so a null dest still yields the result. A dest is filled
    // even after a failure, with defaults plus whatever was read.
    IO_PARAM work;
    init_io_param(&work);
    const int r = read_io_param_file(&work, io_param_read_path(name));
    work.load_result = r;
    if (dest) std::memcpy(dest, &work, sizeof work);
    return r;
}

int save_io_param(const IO_PARAM* src, const char* name) {
    if (!src) return 1;
    // Saving uses the named path without the fallback of reading, so a name that does not exist
    // yet does not overwrite the default file.
    return write_io_param_file(*src, io_param_path(name));
}

void load_io_param_main(IO_PARAM* p, const std::string& path) {
    init_io_param(p);
    // Set before the read so that key 32 in the file can still override it. The path is used as
    // given, with no search for another file.
    p->eob_before = 1;
    p->load_result = read_io_param_file(p, path);
}

int save_io_param_main(const IO_PARAM& p, const std::string& path) { return write_io_param_file(p, path); }

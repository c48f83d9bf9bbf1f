// Tape codes of the DNC link: the character-to-code tables of ASCII, EIA
// and ISO, the end-of-block codes, the tape strings of the I/O parameters
// (tape start, tape end, punch string) turned into text or into codes, the
// dot font that punches a program name into the tape, and the argument
// list of the transmit export.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum : int { DNC_ASCII = 0, DNC_EIA = 1, DNC_ISO = 2, DNC_ISO_CR = 3 };

// The operator's text of a serial port of the link (zero-based index) that
// could not be opened (status SERIAL_SYSTEM: the cause of the last serial
// failure) or set (SERIAL_BAD_PORT or SERIAL_NOT_OPEN: not open,
// SERIAL_BAD_RATE: the rate baud cannot be run), naming the port and the
// device it maps to.
std::string dnc_port_text(int port, int status, int baud = 0);
// The line of a port of the link failed while in use (the machine went
// away, a write failed): the port, its device and the cause `err`.
std::string dnc_line_failed_text(int port, int err);
// How far a program sent over a line that failed got: `done` of the
// `total` lines of the file at `path` went out whole.
std::string dnc_sent_text(const std::string& path, long done, long total);
// After a line went with its queue: the lines from `first` on may not have
// reached the machine.
std::string dnc_unsure_text(long first);
// A program whose file changed while it was sent (cut short, grown or
// rewritten): `done` of the `total` lines counted went out whole, and the
// rest, the tape end among it, did not.
std::string dnc_changed_text(const std::string& path, long done, long total);
// Why a file could not be written, in words for a file (its folder, the
// disk, the permission to write it); what no file has is said as the line's
// own causes are.
std::string dnc_file_cause(int err);

// What became of a receive into `target` that did not end well: `bytes`
// received in `lines` lines, kept in the file `partial` (err 0), or not,
// err saying why; nothing received when bytes is 0.  Then that the file
// that was there before (`target_existed`) is left as it was, or that
// none was made.
std::string dnc_received_text(const std::string& target, bool target_existed, long lines, long bytes,
                              const std::string& partial, int err);

// Character (0-255) to the byte sent for it; 0 means "no code".  ASCII is
// the identity; in EIA and ISO lower-case letters take the codes of their
// capitals and characters above 127 have none.
using DncTable = std::array<uint8_t, 256>;
DncTable dnc_out_table(int code_type);
// Received byte to character, the inverse of the outgoing table; bytes no
// character is sent as give 0.  A letter's code gives the capital it was
// sent for (lower-case letters share their capitals' codes).
DncTable dnc_in_table(int code_type);

// The codes of one end of block: ASCII and ISO_CR carriage return and line
// feed, ISO line feed, EIA carriage return (0x80).
std::string dnc_end_of_block(int code_type, const DncTable& out);

// A tape string: tokens apart by blanks, tabs or commas.  "..." is text
// (\ooo octal, \xHH hexadecimal, \c the character itself); a number
// (decimal, or hexadecimal after 0x) is one raw byte, 0 giving nothing;
// any other token gives nothing.
//   tape_string_text: the text untranslated (numbers as their bytes).
//   tape_string_codes: text through the table (characters without a code
//   dropped), numbers as they are.
std::string tape_string_text(std::string_view s);
std::string tape_string_codes(std::string_view s, const DncTable& out);

// The five column bytes of a character's glyph in the punched program
// name (bit 0 the bottom row): digits, ':' and letters of either case;
// every other character the blank glyph.
std::array<uint8_t, 5> dnc_glyph(unsigned char c);

// The argument list of the transmit export: items of one id byte, a 32-bit
// little-endian length and the data, ended by 0xFF; the first item of an
// id counts.  0x20 holds the address of the NC file's path (as many bytes
// as an address has here; another length counts as missing), 0x50 a
// 32-bit flag (1: "Transmit complete" is shown; another length ignored).
enum : uint8_t { DNC_ARG_PATH = 0x20, DNC_ARG_COMPLETE_BOX = 0x50 };
struct DncArgs {
    bool has_path = false;
    std::string path;        // at most 259 characters
    bool has_flag = false;
    int32_t complete_box = 1;
};
// Reads a list in memory; a list longer than `limit` bytes, or an item
// that runs past it, ends the reading there.
DncArgs parse_dnc_args(const void* list, size_t limit = 65536);

// The library's texts by their string numbers (32802 "Transmit" ...);
// empty for a number it does not have.  A translated set "QX40RES.STR" in
// the working folder gives the texts it holds instead.
const char* dnc_str(int id);

/*
 * Translates between program text and the bytes of the link, and words the messages about how a
 * transfer went. The table of dnc_out_table is the base: dnc_in_table inverts it, and
 * dnc_end_of_block and tape_string_codes take it as an argument, so a caller builds it first and
 * passes the one of the same code type. Both tape string functions share one parser and differ
 * only in what they do with each character. The message functions fill the texts of dnc_str, which
 * prefers a translated set over the built-in words. Those sets, kept behind a mutex, are the only
 * state that lasts between calls.
 */
#include "plugins/lumex/dnccode.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "outkit/serial.h"
#include "outkit/write_cause.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/strset.h"
#include "platform/tlv.h"

namespace {

// The characters ISO gives a code (its 7-bit code with the even-parity bit).
constexpr std::string_view kIsoChars =
    "\b\t\n\r \"#$%&'()*+,-./:;<=>?@[]0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// One character and the byte punched for it. Characters missing from the list keep 0 in the table,
// which means no code.
struct EiaCode {
    char c;
    uint8_t code;
};
// There is no entry for line feed or ':', so in EIA text both are dropped, and an end of block is
// the carriage return's 0x80 alone.
constexpr EiaCode kEia[] = {
    {'\b', 0x2A}, {'\t', 0x3E}, {'\r', 0x80}, {' ', 0x10}, {'%', 0x0B}, {'&', 0x0E}, {'(', 0x1A}, {')', 0x4A},
    {'+', 0x70},  {',', 0x3B},  {'-', 0x40},  {'.', 0x6B}, {'/', 0x31}, {'0', 0x20}, {'1', 0x01}, {'2', 0x02},
    {'3', 0x13},  {'4', 0x04},  {'5', 0x15},  {'6', 0x16}, {'7', 0x07}, {'8', 0x08}, {'9', 0x19}, {'A', 0x61},
    {'B', 0x62},  {'C', 0x73},  {'D', 0x64},  {'E', 0x75}, {'F', 0x76}, {'G', 0x67}, {'H', 0x68}, {'I', 0x79},
    {'J', 0x51},  {'K', 0x52},  {'L', 0x43},  {'M', 0x54}, {'N', 0x45}, {'O', 0x46}, {'P', 0x57}, {'Q', 0x58},
    {'R', 0x49},  {'S', 0x32},  {'T', 0x23},  {'U', 0x34}, {'V', 0x25}, {'W', 0x26}, {'X', 0x37}, {'Y', 0x38},
    {'Z', 0x29},
};

// Counts the ones in the low seven bits and sets bit 7 when the count is odd. 'A' (0x41, two ones)
// stays 0x41; 'C' (0x43, three ones) becomes 0xC3.
uint8_t even_parity(uint8_t c) {
    int ones = 0;
    for (int b = 0; b < 7; ++b) ones += (c >> b) & 1;
    return static_cast<uint8_t>((ones & 1) ? (c | 0x80) : c);
}

// A character and its five columns from left to right, seven rows high, with bit 6 as the top row.
struct Glyph {
    char c;
    uint8_t col[5];
};
// 'L' shows how to read the numbers: 127 fills all seven rows of the left column, and the four 1s
// after it set only the bottom row. Letters are stored as capitals only; dnc_glyph folds the case
// before it searches.
constexpr Glyph kGlyphs[] = {
    {'0', {62, 69, 73, 81, 62}},    {'1', {0, 33, 127, 1, 0}},     {'2', {35, 69, 73, 73, 49}},
    {'3', {34, 65, 73, 73, 54}},    {'4', {12, 20, 36, 127, 4}},   {'5', {114, 81, 81, 81, 78}},
    {'6', {62, 73, 73, 73, 38}},    {'7', {64, 71, 72, 80, 96}},   {'8', {54, 73, 73, 73, 54}},
    {'9', {50, 73, 73, 73, 62}},    {':', {0, 0, 20, 0, 0}},       {'A', {63, 72, 72, 72, 63}},
    {'B', {65, 127, 73, 73, 54}},   {'C', {62, 65, 65, 65, 34}},   {'D', {65, 127, 65, 65, 62}},
    {'E', {127, 73, 73, 73, 65}},   {'F', {127, 72, 72, 72, 64}},  {'G', {62, 65, 65, 69, 38}},
    {'H', {127, 8, 8, 8, 127}},     {'I', {0, 65, 127, 65, 0}},    {'J', {2, 1, 65, 126, 64}},
    {'K', {127, 8, 20, 34, 65}},    {'L', {127, 1, 1, 1, 1}},      {'M', {127, 32, 16, 32, 127}},
    {'N', {127, 16, 8, 4, 127}},    {'O', {62, 65, 65, 65, 62}},   {'P', {127, 72, 72, 72, 48}},
    {'Q', {62, 65, 69, 66, 61}},    {'R', {127, 72, 76, 74, 49}},  {'S', {50, 73, 73, 73, 38}},
    {'T', {64, 64, 127, 64, 64}},   {'U', {126, 1, 1, 1, 126}},    {'V', {124, 2, 1, 2, 124}},
    {'W', {126, 1, 14, 1, 126}},    {'X', {99, 20, 8, 20, 99}},    {'Y', {96, 16, 15, 16, 96}},
    {'Z', {67, 69, 73, 81, 97}},
};

// NUL is not a separator, so the loops that skip or collect characters test for it themselves.
bool is_sep(char c) { return c == ' ' || c == '\t' || c == ','; }

// Gives -1 for anything that is no hexadecimal digit, which is how the digit loops below find the
// end of a number.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Walks a tape string: text characters to `text`, numbers to `raw`.
template <class Text, class Raw>
void walk_tape_string(std::string_view s, Text&& text, Raw&& raw) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const char c = s[i];
        if (c == '\0') break;
        if (is_sep(c)) {
            ++i;
            continue;
        }
        // Separators inside the quotes are text. A string with no closing quote runs to the end of
        // the input and keeps what it gave so far.
        if (c == '"') {
            ++i;
            while (i < n && s[i] != '"' && s[i] != '\0') {
                if (s[i] != '\\') {
                    text(static_cast<unsigned char>(s[i++]));
                    continue;
                }
                ++i;  // the backslash
                if (i >= n || s[i] == '\0') break;
                // At most three octal digits are taken, so \101 gives 65 ('A') and in \1012 the
                // '2' is a character of its own. Three digits can reach 511, hence the cut to one
                // byte: \777 gives 0xFF.
                if (s[i] >= '0' && s[i] <= '7') {
                    int v = 0;
                    for (int k = 0; k < 3 && i < n && s[i] >= '0' && s[i] <= '7'; ++k) v = v * 8 + (s[i++] - '0');
                    text(static_cast<unsigned char>(v & 0xFF));
                } else if (s[i] == 'x' || s[i] == 'X') {
                    // Two digits at most, so the value fits a byte without a mask. With no digit
                    // after the x it is character 0, which tape_string_text keeps and
                    // tape_string_codes drops, as no table has a code for it.
                    ++i;
                    int v = 0;
                    for (int k = 0; k < 2 && i < n && hex_digit(s[i]) >= 0; ++k) v = v * 16 + hex_digit(s[i++]);
                    text(static_cast<unsigned char>(v));
                } else {
                    text(static_cast<unsigned char>(s[i++]));
                }
            }
            // Steps over the closing quote only if there is one. The next token may follow at
            // once, without a separator: "A"10 gives the character A and then the raw byte 10.
            if (i < n && s[i] == '"') ++i;
            continue;
        }
        if (c >= '0' && c <= '9') {
            long v = 0;
            // The prefix has to be tested first, or the decimal branch would read the 0 alone and
            // the rest of the token would be skipped.
            if (c == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
                i += 2;
                for (int k = 0; k < 4 && i < n && hex_digit(s[i]) >= 0; ++k) v = v * 16 + hex_digit(s[i++]);
            } else {
                // Five digits at most keep the value within a long. Further digits are skipped
                // with the rest of the token: 123456 is read as 12345 and gives 0x39.
                for (int k = 0; k < 5 && i < n && s[i] >= '0' && s[i] <= '9'; ++k) v = v * 10 + (s[i++] - '0');
            }
            // The test for zero comes before the cut to a byte: 0 gives nothing, 300 gives 44, and
            // 256 gives a byte 0.
            if (v != 0) raw(static_cast<unsigned char>(v & 0xFF));
        }
        // The rest of the token gives nothing.
        while (i < n && s[i] != '\0' && !is_sep(s[i])) ++i;
    }
}

}  // namespace

// Starts with no code for any character and fills in those the code type has. A type that is
// neither ASCII nor EIA gets the ISO table, so ISO and ISO_CR share it and differ only in their
// end of block.
DncTable dnc_out_table(int code_type) {
    DncTable t{};
    if (code_type == DNC_ASCII) {
        for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(c);
        return t;
    }
    if (code_type == DNC_EIA) {
        for (const EiaCode& e : kEia) t[static_cast<unsigned char>(e.c)] = e.code;
    } else {
        for (char c : kIsoChars) t[static_cast<unsigned char>(c)] = even_parity(static_cast<uint8_t>(c));
    }
    // Set for EIA and ISO alike; no other character there has 0xFF, so on receipt that byte comes
    // back as '`'.
    t['`'] = 0xFF;
    // Copies the capitals' codes, so it has to run after they are filled in.
    for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'];
    return t;
}

// Indexed by the whole received byte, so the parity bit counts: in ISO 0xC3 gives 'C', while 0x43
// is sent for no character and gives 0.
DncTable dnc_in_table(int code_type) {
    const DncTable out = dnc_out_table(code_type);
    DncTable in{};
    // Higher characters first, so a code two characters share gives the
    // lower one: a letter's capital, not its lower case.
    for (int c = 255; c >= 1; --c)
        if (out[c] != 0 && !(code_type != DNC_ASCII && c >= 'a' && c <= 'z')) in[out[c]] = static_cast<uint8_t>(c);
    return in;
}

// Takes the codes from the table, so `out` must be of the same code type. For ISO_CR this gives
// 0x8D 0x0A, the carriage return carrying its parity bit.
std::string dnc_end_of_block(int code_type, const DncTable& out) {
    switch (code_type) {
    case DNC_EIA: return std::string(1, static_cast<char>(out['\r']));
    case DNC_ISO: return std::string(1, static_cast<char>(out['\n']));
    default: return {static_cast<char>(out['\r']), static_cast<char>(out['\n'])};
    }
}

// Quoted characters and numbers go into one string in the order they stand, so the result may hold
// NUL bytes; use its size, not a C string length.
std::string tape_string_text(std::string_view s) {
    std::string r;
    walk_tape_string(s, [&](unsigned char c) { r.push_back(static_cast<char>(c)); },
                     [&](unsigned char c) { r.push_back(static_cast<char>(c)); });
    return r;
}

// Only quoted characters go through the table. In ISO, "C" gives 0xC3, whereas the number 0x43
// goes out as 0x43 with no parity added.
std::string tape_string_codes(std::string_view s, const DncTable& out) {
    std::string r;
    walk_tape_string(
        s,
        [&](unsigned char c) {
            if (out[c] != 0) r.push_back(static_cast<char>(out[c]));
        },
        [&](unsigned char c) { r.push_back(static_cast<char>(c)); });
    return r;
}

std::array<uint8_t, 5> dnc_glyph(unsigned char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    for (const Glyph& g : kGlyphs)
        if (static_cast<unsigned char>(g.c) == c) return {g.col[0], g.col[1], g.col[2], g.col[3], g.col[4]};
    return {0, 0, 0, 0, 0};
}

// Each field is filled only if its item has the exact size, else it keeps its default; a null list
// gives all defaults. The flag complete_box is then 1.
DncArgs parse_dnc_args(const void* list, size_t limit) {
    DncArgs a;
    if (!list) return a;
    ByteReader r(list, limit);
    TlvList items;
    items.parse(r);  // what was read before a fault stays
    // The item holds an address, not the text, so the caller's string must be readable during this
    // call. It is copied out bytewise because the data need not be aligned, and a null address
    // leaves has_path false. An empty path still sets has_path.
    if (const TlvItem* it = items.find(DNC_ARG_PATH); it && it->data.size() == sizeof(const char*)) {
        const char* p = nullptr;
        std::memcpy(&p, it->data.data(), sizeof p);
        if (p) {
            a.has_path = true;
            a.path.assign(p, strnlen(p, 259));
        }
    }
    if (const TlvItem* it = items.find(DNC_ARG_COMPLETE_BOX); it && it->data.size() == 4) {
        a.has_flag = true;
        ByteReader v(it->data);
        a.complete_box = v.i32();
    }
    return a;
}

namespace {

// The library's translated string set "QX40RES.STR" of the program's
// working folder (MORVANE_PROGRAM_DIR, which the program sets before any
// thread runs) or, without it, of the current folder.  Each folder's file
// is read once; a set once read stays, so the texts handed out stay valid.
const StringSet& dnc_translations() {
    static std::mutex lock;
    static std::map<std::string, StringSet> sets;
    const char* dir = std::getenv("MORVANE_PROGRAM_DIR");
    const std::string folder = dir && *dir ? dir : ".";
    std::lock_guard<std::mutex> hold(lock);
    auto it = sets.find(folder);
    if (it == sets.end()) {
        // The entry is made before the read, so a folder without the file is remembered too and
        // not searched again. The key "." stays the same even if the current folder changes later.
        it = sets.emplace(folder, StringSet{}).first;
        read_string_set(find_file_ci(folder, "QX40RES.STR"), it->second);
    }
    return it->second;
}

}  // namespace

// Several of these texts are printf formats: their conversions must match, in type and order, the
// arguments the functions below pass, so change both together. A translated text takes the same
// place as the format.
const char* dnc_str(int id) {
    if (const char* t = dnc_translations().find(id)) return t;
    switch (id) {
    case 32802: return "傳送";
    case 32812: return "資料框錯誤";
    case 32813: return "資料溢位錯誤";
    case 32816: return "同位檢查錯誤";
    case 32818: return "資料框、同位檢查或溢位錯誤";
    case 32820: return "開啟參數檔 \"LUMEX.PRM\" 錯誤,中止!";
    case 32821: return "無法開啟檔案";
    case 32823: return "接收完成";
    case 32824: return "使用者中斷";
    case 32825: return "無法啟動傳輸工作,中止";
    case 32826: return "傳送完成";
    case 32830: return "通訊埠 %s(裝置 %s)的連線中斷:%s";
    case 32831: return "程式 \"%s\" 只送出了前 %ld 行(共 %ld 行),沒有完整送出";
    case 32832: return "程式 \"%s\" 的 %ld 行都已送出,但結尾沒有送出";
    case 32833: return "已收到 %ld 行(%ld 位元組),存放在 \"%s\"";
    case 32834: return "已收到 %ld 行(%ld 位元組),但無法寫入 \"%s\":%s";
    case 32835: return "沒有收到任何資料";
    case 32836: return "原有的檔案 \"%s\" 保持不變";
    case 32837: return "沒有建立 \"%s\"";
    case 32838: return "無法寫入 \"%s\":%s";
    case 32839: return "程式 \"%s\" 在傳送中被其他程式改變了,只送出了前 %ld 行(共 %ld 行),沒有完整送出";
    case 32840: return "線路斷開時,第 %ld 行起的資料可能還在通訊埠內,沒有送到機器:請在機器上查看它收到的最後一行";
    default: return "";
    }
}

// Port 0 is shown as COM1, and "-" stands for a port with no device. For other statuses the cause
// is that of the last serial failure, so call this before another failure replaces it.
std::string dnc_port_text(int port, int status, int baud) {
    const std::string name = "COM" + std::to_string(port + 1);
    std::string device = port_device(name);
    if (device.empty()) device = "-";
    char text[512];
    if (status == SERIAL_BAD_RATE)
        std::snprintf(text, sizeof text, "通訊埠 %s(裝置 %s)不支援傳輸速率 %d", name.c_str(), device.c_str(), baud);
    else if (status == SERIAL_BAD_PORT || status == SERIAL_NOT_OPEN)
        std::snprintf(text, sizeof text, "通訊埠 %s(裝置 %s)沒有開啟", name.c_str(), device.c_str());
    else
        std::snprintf(text, sizeof text, "無法開啟通訊埠 %s(裝置 %s):%s", name.c_str(), device.c_str(),
                      device_cause_utf8(serial_error_text(nullptr, 0)).c_str());
    return text;
}

std::string dnc_line_failed_text(int port, int err) {
    const std::string name = "COM" + std::to_string(port + 1);
    std::string device = port_device(name);
    if (device.empty()) device = "-";
    char text[768];
    std::snprintf(text, sizeof text, dnc_str(32830), name.c_str(), device.c_str(), device_cause_utf8(err).c_str());
    return text;
}

// With 40 of 120 lines done it names both counts. Once done reaches total, only the tape end is
// left unsent, and the other text takes the total alone.
std::string dnc_sent_text(const std::string& path, long done, long total) {
    char text[768];
    if (done < total)
        std::snprintf(text, sizeof text, dnc_str(32831), path.c_str(), done, total);
    else
        std::snprintf(text, sizeof text, dnc_str(32832), path.c_str(), total);
    return text;
}

// `first` is printed as it is given, so it must be the line number the operator sees, counted from
// 1.
std::string dnc_unsure_text(long first) {
    char text[512];
    std::snprintf(text, sizeof text, dnc_str(32840), first);
    return text;
}

std::string dnc_changed_text(const std::string& path, long done, long total) {
    char text[768];
    std::snprintf(text, sizeof text, dnc_str(32839), path.c_str(), done, total);
    return text;
}

// The words for disk failures come first and win for any code they cover; the switch is reached
// only when disk_write_cause returns null.
std::string dnc_file_cause(int err) {
    if (const char* words = disk_write_cause(err)) return words;
    switch (err) {
    case ENOENT: return "資料夾不存在";
    case EISDIR: return "這是一個資料夾,不是檔案";
    case ENOTDIR: return "路徑中有一段不是資料夾";
    case ENAMETOOLONG: return "檔名或路徑太長";
    default: return device_cause_utf8(err);
    }
}

// With bytes 0, err and partial are ignored. The first sentence is copied into r before the buffer
// is reused for the second, about the target; the two are joined by ";".
std::string dnc_received_text(const std::string& target, bool target_existed, long lines, long bytes,
                              const std::string& partial, int err) {
    char text[1600];
    if (bytes == 0)
        std::snprintf(text, sizeof text, "%s", dnc_str(32835));
    else if (err == 0)
        std::snprintf(text, sizeof text, dnc_str(32833), lines, bytes, partial.c_str());
    else
        std::snprintf(text, sizeof text, dnc_str(32834), lines, bytes, partial.c_str(), dnc_file_cause(err).c_str());
    std::string r = text;
    std::snprintf(text, sizeof text, dnc_str(target_existed ? 32836 : 32837), target.c_str());
    return r + ";" + text;
}

#include "files/remark.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "files/wrdfile.h"
#include "platform/bytes.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/reset.h"

const char kRemarkSignature[] = "ZEMRAK FILE REMARK V1.00        ";
static_assert(sizeof kRemarkSignature == REMARK_SIGNATURE_SIZE + 1);

namespace {

constexpr int kTailSize = 6;        // uint32 R and "RM"
constexpr long kTextHeadSize = 35;  // signature, tag, length

std::string g_pending;

const bool g_reset_registered = register_reset([] { g_pending.clear(); });

// The size of an open file, -1 when it cannot be measured.
long file_size(std::FILE* f) {
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    return std::ftell(f);
}

bool read_at(std::FILE* f, long pos, void* buf, size_t n) {
    return std::fseek(f, pos, SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
}

// The position of the remark text and its length, or false.
bool locate_remark(std::FILE* f, long* text_pos, uint16_t* text_len) {
    const long size = file_size(f);
    if (size < kTextHeadSize + kTailSize) return false;
    uint8_t tail[kTailSize];
    if (!read_at(f, size - kTailSize, tail, sizeof tail)) return false;
    ByteReader tr(tail, sizeof tail);
    const uint32_t at = tr.u32();
    if (tail[4] != 'R' || tail[5] != 'M') return false;
    if (at > static_cast<uint64_t>(size) - kTailSize) return false;
    char sig[REMARK_SIGNATURE_SIZE];
    long pos = static_cast<long>(at);
    if (!read_at(f, pos, sig, sizeof sig) || std::memcmp(sig, kRemarkSignature, sizeof sig) != 0) return false;
    pos += REMARK_SIGNATURE_SIZE;
    // The records: tag, uint16 length, the bytes.
    while (pos + 3 <= size) {
        uint8_t head[3];
        if (!read_at(f, pos, head, sizeof head)) return false;
        ByteReader hr(head, sizeof head);
        const uint8_t tag = hr.u8();
        const uint16_t len = hr.u16();
        if (tag == REMARK_TEXT_TAG) {
            if (pos + 3 + len > size) return false;
            *text_pos = pos + 3;
            *text_len = len;
            return true;
        }
        if (tag == REMARK_END_TAG) return false;
        pos += 3 + static_cast<long>(len);
    }
    return false;
}

}  // namespace

std::vector<std::string> split_remark_lines(const std::string& text, int max_len) {
    std::vector<std::string> lines;
    if (max_len < 2) max_len = 2;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && text[i] != '\0') {
        std::string line;
        bool ended = false;
        while (i < n) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\0') break;
            if (c == '\n') {
                ++i;
                ended = true;
                break;
            }
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n') {
                i += 2;
                ended = true;
                break;
            }
            const bool pair = big5_lead(c) && i + 1 < n && text[i + 1] != '\0' && text[i + 1] != '\r' && text[i + 1] != '\n';
            const size_t w = pair ? 2 : 1;
            if (line.size() + w > static_cast<size_t>(max_len)) break;
            line.append(text, i, w);
            i += w;
        }
        if (!ended) {
            // Cut at the limit: a line end right behind belongs to this line.
            if (i < n && text[i] == '\n') ++i;
            else if (i + 1 < n && text[i] == '\r' && text[i + 1] == '\n') i += 2;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

int remark_temp_path(int mode, char* out) {
    if (mode == 1) {
        g_pending = resolve_path_ci(working_folder(), "~~rem");
    } else if (mode == 2) {
        if (!g_pending.empty()) std::remove(g_pending.c_str());
        g_pending.clear();
    }
    if (out) std::snprintf(out, 260, "%s", g_pending.c_str());
    return g_pending.empty() ? 0 : 1;
}

const std::string& pending_remark_path() { return g_pending; }

int append_file_remark(const char* data_file) {
    const std::string text = g_pending;  // write_file_remark clears the path
    return write_file_remark(data_file, text.c_str());
}

int write_file_remark(const char* data_file, const char* text_file) {
    std::string text;
    // A remark holds a few lines; a text file far larger is no remark.
    if (!text_file || !*text_file || !read_file_bytes_max(text_file, text, kDataFileMaxBytes, nullptr)) return -2;
    // The file it is written behind is one the program opens as a drawing.
    if (!data_file || !is_regular_file_path(data_file) || file_larger_than(data_file, WRD_MAX_FILE_BYTES)) return -1;

    // The drawing is copied a block at a time beside itself (synced), the
    // remark appended to the copy, and the copy renamed over the drawing:
    // memory does not grow with the drawing, and a write cut short leaves
    // the drawing as it was.
    std::string copy;
    if (keep_copy_beside(data_file, data_file, copy) != 0) return -1;
    const int fd = ::open(copy.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    struct stat st{};
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) <= WRD_MAX_FILE_BYTES;
    if (ok) {
        ByteWriter w;
        const uint32_t at = static_cast<uint32_t>(st.st_size);
        w.bytes(kRemarkSignature, REMARK_SIGNATURE_SIZE);
        w.u8(REMARK_TEXT_TAG);
        w.u16(0);
        const size_t text_at = w.pos();
        for (const std::string& line : split_remark_lines(text)) {
            // The length field is 16 bits: lines that would pass it are left out.
            if (w.pos() - text_at + line.size() + 3 > 0xFFFF) break;
            w.bytes(line.data(), line.size());
            w.bytes("\r\n", 2);
        }
        w.u8(0);
        const size_t text_len = w.pos() - text_at;
        w.u8(REMARK_END_TAG);
        w.u16(0);
        w.u32(at);
        w.bytes("RM", 2);
        const size_t end = w.pos();
        w.seek(text_at - 2);
        w.u16(static_cast<uint16_t>(text_len));
        w.seek(end);
        const std::string tail = w.str();
        size_t done = 0;
        while (ok && done < tail.size()) {
            const ssize_t n = ::write(fd, tail.data() + done, tail.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok = false;
            else done += static_cast<size_t>(n);
        }
        ok = ok && ::fsync(fd) == 0;
    }
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    // The copy lies beside the file a link names, and replaces that file.
    ok = ok && ::rename(copy.c_str(), resolve_links(data_file).c_str()) == 0;
    if (!ok) {
        ::unlink(copy.c_str());
        return -1;
    }
    remark_temp_path(2, nullptr);
    std::remove(text_file);
    return 1;
}

long find_file_remark(const char* data_file) {
    if (!data_file) return 0;
    std::FILE* f = fopen_regular(data_file);
    if (!f) return 0;
    long pos = 0;
    uint16_t len = 0;
    const bool found = locate_remark(f, &pos, &len);
    std::fclose(f);
    return found ? pos : 0;
}

std::vector<std::string> read_file_remark(const char* data_file, int max_len) {
    if (!data_file) return {};
    std::FILE* f = fopen_regular(data_file);
    if (!f) return {};
    long pos = 0;
    uint16_t len = 0;
    std::string text;
    if (locate_remark(f, &pos, &len)) {
        text.resize(len);
        if (!read_at(f, pos, text.data(), len)) text.clear();
    }
    std::fclose(f);
    return split_remark_lines(text, max_len);
}

int extract_file_remark(const char* data_file, const char* text_file) {
    if (!text_file || !*text_file) return 0;
    std::remove(text_file);
    const std::vector<std::string> lines = read_file_remark(data_file);
    if (lines.empty()) return 0;
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += "\r\n";
    }
    if (!atomic_write_file(text_file, out)) return 0;
    return static_cast<int>(lines.size());
}

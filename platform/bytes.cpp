/*
 * Holds the out-of-line half of the reader and the writer. Reads go through take and writes
 * through room, so the bounds check and the position move are done before a byte is touched. Text
 * fields in both directions share text_limit, which sets how much of the width may hold text. The
 * writer keeps pos_ apart from end_, so patching an earlier field after a seek does not shorten
 * the output.
 */
#include "platform/bytes.h"

#include <algorithm>
#include <cstring>

#include "platform/encoding.h"

namespace {

// Stands in for the bytes of an empty field so a zero-length read or write
// has somewhere to point.
uint8_t no_bytes[1];

// SIZE_MAX means the argument was left out: width 8 then gives 7. An explicit 8 gives 8, so text
// may fill the field with no NUL, and 20 is cut to 8. Width 0 gives 0 instead of wrapping round.
size_t text_limit(size_t width, size_t max_text) {
    const size_t keep_nul = width > 0 ? width - 1 : 0;
    return std::min(max_text == SIZE_MAX ? keep_nul : max_text, width);
}

}  // namespace

const char* byte_error_name(ByteError e) {
    switch (e) {
        case ByteError::none: return "none";
        case ByteError::truncated: return "truncated";
        case ByteError::bad_seek: return "bad seek";
        case ByteError::bad_value: return "bad value";
    }
    return "unknown";
}

// ---- reader ----

uint32_t ByteReader::u32be() {
    const uint8_t* p = take(4);
    if (!p) return 0;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | p[i];
    return v;
}

bool ByteReader::bytes(void* dst, size_t n) {
    const uint8_t* p = take(n);
    if (!p) {
        if (n) std::memset(dst, 0, n);
        return false;
    }
    if (n) std::memcpy(dst, p, n);
    return true;
}

std::span<const uint8_t> ByteReader::view(size_t n) {
    const uint8_t* p = take(n);
    return p ? std::span<const uint8_t>(p, n) : std::span<const uint8_t>();
}

ByteReader ByteReader::sub(size_t n) {
    const uint8_t* p = take(n);
    return p ? ByteReader(p, n) : ByteReader();
}

std::string ByteReader::big5_field(size_t width, size_t max_text) {
    const uint8_t* p = take(width);
    if (!p) return {};
    const char* s = reinterpret_cast<const char*>(p);
    const size_t limit = text_limit(width, max_text);
    size_t len = 0;
    while (len < limit && s[len] != '\0') ++len;
    return std::string(s, big5_prefix_len(s, len, len));
}

bool ByteReader::seek(size_t pos) {
    if (!ok()) return false;
    // A position equal to size_ is accepted. The offset kept on failure is where the reader stood,
    // not the target.
    if (pos > size_) {
        status_ = {ByteError::bad_seek, pos_};
        return false;
    }
    pos_ = pos;
    return true;
}

bool ByteReader::skip(size_t n) { return take(n) != nullptr; }

bool ByteReader::fail(ByteError e) { return fail_at(pos_, e); }

bool ByteReader::fail_at(size_t offset, ByteError e) {
    if (ok()) status_ = {e, offset};
    return false;
}

// ---- writer ----

uint8_t* ByteWriter::room_slow(size_t n) {
    if (!ok()) return nullptr;
    if (bounded_) {
        // Subtracting cannot wrap, since pos_ never passes cap_; pos_ + n could overflow for a
        // huge n.
        if (n > cap_ - pos_) {
            status_ = {ByteError::truncated, pos_};
            return nullptr;
        }
        // With a null buffer cap_ is 0, so only an empty write gets here; it still needs a
        // non-null pointer, because null means failure.
        uint8_t* p = fixed_ ? fixed_ + pos_ : no_bytes;
        pos_ += n;
        end_ = std::max(end_, pos_);
        return p;
    }
    if (n == 0) return no_bytes;
    // The owned buffer grows by doubling, so a long run of small writes
    // grows and zero-fills it a few times in all rather than at every
    // write; end_ keeps the size written.
    if (own_.size() < pos_ + n) own_.resize(std::max(pos_ + n, 2 * own_.size()));
    // Taken after the resize, which may move the buffer. With size 16, position 15 and n 4, the
    // buffer grows to 32, not 19.
    uint8_t* p = own_.data() + pos_;
    pos_ += n;
    end_ = std::max(end_, pos_);
    return p;
}

void ByteWriter::u16be(uint16_t v) {
    if (uint8_t* p = room(2)) {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    }
}

void ByteWriter::u32be(uint32_t v) {
    if (uint8_t* p = room(4))
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

void ByteWriter::bytes(const void* src, size_t n) {
    if (uint8_t* p = room(n); p && n) std::memcpy(p, src, n);
}

void ByteWriter::zeros(size_t n) {
    if (uint8_t* p = room(n); p && n) std::memset(p, 0, n);
}

void ByteWriter::padded(std::string_view src, size_t width) {
    uint8_t* p = room(width);
    if (!p || !width) return;
    const size_t n = std::min(src.size(), width);
    std::memcpy(p, src.data(), n);
    std::memset(p + n, 0, width - n);
}

void ByteWriter::big5_field(std::string_view text, size_t width, size_t max_text) {
    // With width 8 and no max_text, four double-byte characters are cut to three: the limit is 7,
    // so 6 bytes of text and two NULs are written.
    const size_t n = big5_prefix_len(text.data(), text.size(), text_limit(width, max_text));
    padded(text.substr(0, n), width);
}

bool ByteWriter::seek(size_t pos) {
    if (!ok()) return false;
    // Compared with end_, not the buffer size: the owned buffer may hold unwritten room beyond it.
    if (pos > end_) {
        status_ = {ByteError::bad_seek, pos_};
        return false;
    }
    pos_ = pos;
    return true;
}

std::span<const uint8_t> ByteWriter::data() const {
    if (bounded_) return {fixed_, end_};
    return {own_.data(), end_};
}

std::string ByteWriter::str() const {
    std::span<const uint8_t> d = data();
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

std::vector<uint8_t> ByteWriter::release_room() {
    std::vector<uint8_t> out = std::move(own_);
    own_.clear();
    pos_ = end_ = 0;
    return out;
}

std::vector<uint8_t> ByteWriter::take() {
    if (bounded_) return {};
    // Drops the spare room left by doubling, so the caller gets exactly the bytes written.
    own_.resize(end_);
    std::vector<uint8_t> out = std::move(own_);
    own_.clear();
    pos_ = end_ = 0;
    return out;
}

// Bounded byte reader and writer for the system's binary files and records.
//
// Every field is read and written one by one with the width the format gives:
// integers little-endian (the big-endian reads serve font tables), floats as
// their IEEE bits, fixed-width byte fields, NUL-padded Big5 text fields and
// 4-byte pointer placeholders (a 32-bit slot where the file format once kept
// a pointer: written as the given value or zero, read and handed back).
//
// The reader never reads past the end of its bytes.  The first failure is
// kept with the offset where it happened (sticky); from then on every read
// returns zero values and moves nothing, so a format reader can read a whole
// record and look at ok() once.  The writer into a fixed buffer fails the same
// way instead of writing past its end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class ByteError : uint8_t {
    none = 0,
    truncated,  // a read or write wanted bytes past the end
    bad_seek,   // seek to a position past the end
    bad_value,  // the format reader found a field it cannot accept
};

// Short name of an error, for messages and test output.
const char* byte_error_name(ByteError e);

// The outcome of a read: the first error and the offset where it happened.
struct ByteStatus {
    ByteError error = ByteError::none;
    size_t offset = 0;
    bool ok() const { return error == ByteError::none; }
};

class ByteFields;

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    explicit ByteReader(std::span<const uint8_t> bytes) : ByteReader(bytes.data(), bytes.size()) {}
    explicit ByteReader(std::string_view bytes) : ByteReader(bytes.data(), bytes.size()) {}

    // Little-endian integers and IEEE floats.
    inline uint8_t u8();
    int8_t i8() { return static_cast<int8_t>(u8()); }
    inline uint16_t u16();
    int16_t i16() { return static_cast<int16_t>(u16()); }
    inline uint32_t u32();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    inline uint64_t u64();
    int64_t i64() { return static_cast<int64_t>(u64()); }
    inline float f32();
    inline double f64();

    // Big-endian integers.
    inline uint16_t u16be();
    int16_t i16be() { return static_cast<int16_t>(u16be()); }
    uint32_t u32be();
    int32_t i32be() { return static_cast<int32_t>(u32be()); }

    // A 4-byte pointer placeholder: its stored value, which means nothing
    // in this process.
    uint32_t ptr32() { return u32(); }

    // Copies n bytes into dst.  On failure dst is zero-filled and false
    // returned.
    bool bytes(void* dst, size_t n);
    // The next n bytes in place (an empty span on failure).
    std::span<const uint8_t> view(size_t n);
    // The next n bytes as a reader of their own (an empty reader on failure);
    // its offsets count from the start of the field.  Reading a record as a
    // whole slot first means a truncated record is rejected before any of it
    // is used.
    ByteReader sub(size_t n);
    // The next n bytes (at most kMaxFields) as a record's fixed fields, read
    // without checks of their own: the whole length is checked once here.
    // When the bytes are not there the error is kept as for any short read
    // and the fields read as zeros.
    static constexpr size_t kMaxFields = 256;
    inline ByteFields fields(size_t n);
    // A fixed-width Big5 text field of `width` bytes: the text ends at the
    // first NUL or after `max_text` bytes (width - 1 when left out: a NUL
    // always ends the field), and a lead byte left without its trail byte at
    // the end is dropped.  The whole field is consumed.
    std::string big5_field(size_t width, size_t max_text = SIZE_MAX);

    // Position.  seek fails (bad_seek) past the end; skip fails (truncated)
    // when fewer than n bytes are left.  Both return ok().
    bool seek(size_t pos);
    bool skip(size_t n);
    size_t pos() const { return pos_; }
    size_t size() const { return size_; }
    size_t remaining() const { return size_ - pos_; }
    bool at_end() const { return pos_ == size_; }

    // The sticky error.
    bool ok() const { return status_.ok(); }
    ByteError error() const { return status_.error; }
    size_t error_offset() const { return status_.offset; }
    ByteStatus status() const { return status_; }
    // A format reader rejects what it read; the error is kept with the
    // offset given (the current position when left out) unless an earlier
    // one is already kept.  Returns false so a reader can `return r.fail(..)`.
    bool fail(ByteError e = ByteError::bad_value);
    bool fail_at(size_t offset, ByteError e = ByteError::bad_value);

private:
    // The next n bytes, or null (and the error kept) when they are not there.
    inline const uint8_t* take(size_t n);

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    ByteStatus status_;
};

// The fixed-width reads sit in the inner loops of the font and drawing
// readers (a drawing's hundred thousand records are a few million of them),
// so they are inline: a bounds check, then the field's bytes.
inline const uint8_t* ByteReader::take(size_t n) {
    static const uint8_t no_bytes[1] = {0};  // where an empty field points
    if (!ok()) return nullptr;
    if (n > size_ - pos_) {
        status_ = {ByteError::truncated, pos_};
        return nullptr;
    }
    const uint8_t* p = data_ ? data_ + pos_ : no_bytes;
    pos_ += n;
    return p;
}

inline uint8_t ByteReader::u8() {
    const uint8_t* p = take(1);
    return p ? p[0] : 0;
}

namespace byte_detail {

// The little-endian value of the n bytes at p.
template <typename T>
inline T load_le(const uint8_t* p) {
    T v;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof v);
    } else {
        v = 0;
        for (size_t i = sizeof v; i-- > 0;) v = static_cast<T>((v << 8) | p[i]);
    }
    return v;
}

// v's little-endian bytes at p.
template <typename T>
inline void store_le(uint8_t* p, T v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof v);
    } else {
        for (size_t i = 0; i < sizeof v; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

}  // namespace byte_detail

inline uint16_t ByteReader::u16() {
    const uint8_t* p = take(2);
    return p ? byte_detail::load_le<uint16_t>(p) : 0;
}

inline uint32_t ByteReader::u32() {
    const uint8_t* p = take(4);
    return p ? byte_detail::load_le<uint32_t>(p) : 0;
}

inline uint64_t ByteReader::u64() {
    const uint8_t* p = take(8);
    return p ? byte_detail::load_le<uint64_t>(p) : 0;
}

inline float ByteReader::f32() {
    const uint32_t u = u32();
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

inline double ByteReader::f64() {
    const uint64_t u = u64();
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

inline uint16_t ByteReader::u16be() {
    const uint8_t* p = take(2);
    return p ? static_cast<uint16_t>((p[0] << 8) | p[1]) : 0;
}

// A record's fixed fields in bytes whose length ByteReader::fields checked:
// each read takes the next field's bytes as they stand, so a reader asks for
// no more fields than it checked.
class ByteFields {
public:
    uint8_t u8() { return *p_++; }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    uint16_t u16() { return next<uint16_t>(); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    uint32_t u32() { return next<uint32_t>(); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64() { return next<uint64_t>(); }
    float f32() {
        const uint32_t u = u32();
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
    }
    double f64() {
        const uint64_t u = u64();
        double d;
        std::memcpy(&d, &u, sizeof d);
        return d;
    }
    // The next n bytes in place.
    std::span<const uint8_t> view(size_t n) {
        const uint8_t* p = p_;
        p_ += n;
        return {p, n};
    }
    void skip(size_t n) { p_ += n; }

private:
    friend class ByteReader;
    explicit ByteFields(const uint8_t* p) : p_(p) {}
    template <typename T>
    T next() {
        const T v = byte_detail::load_le<T>(p_);
        p_ += sizeof v;
        return v;
    }
    const uint8_t* p_;
};

inline ByteFields ByteReader::fields(size_t n) {
    static const uint8_t zeros[kMaxFields] = {};
    if (n > kMaxFields) {
        if (ok()) status_ = {ByteError::bad_value, pos_};
        return ByteFields(zeros);
    }
    const uint8_t* p = take(n);
    return ByteFields(p && data_ ? p : zeros);
}

class ByteWriter {
public:
    // A writer that owns a buffer growing as needed.
    ByteWriter() = default;
    // A writer that owns a buffer growing as needed, starting from `room`:
    // its whole size is room to write into (what it holds is overwritten),
    // so a buffer kept from an earlier write is used again, and nothing is
    // allocated, copied or cleared while the writes fit in it.
    explicit ByteWriter(std::vector<uint8_t>&& room) : own_(std::move(room)) {}
    // A writer into a fixed buffer of `capacity` bytes; writing past its end
    // fails (truncated) and writes nothing.
    ByteWriter(void* buf, size_t capacity) : fixed_(static_cast<uint8_t*>(buf)), cap_(buf ? capacity : 0), bounded_(true) {}

    inline void u8(uint8_t v);
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    inline void u16(uint16_t v);
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    inline void u32(uint32_t v);
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    inline void u64(uint64_t v);
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    inline void f32(float v);
    inline void f64(double v);
    void u16be(uint16_t v);
    void i16be(int16_t v) { u16be(static_cast<uint16_t>(v)); }
    void u32be(uint32_t v);
    void i32be(int32_t v) { u32be(static_cast<uint32_t>(v)); }
    // A 4-byte pointer placeholder: the value given, or zero.
    void ptr32(uint32_t v = 0) { u32(v); }

    void bytes(const void* src, size_t n);
    void zeros(size_t n);
    // `src` in a field of `width` bytes: cut to width, padded with NULs.
    void padded(std::string_view src, size_t width);
    // A fixed-width Big5 text field: at most `max_text` bytes of text
    // (width - 1 when left out, so a NUL always follows), never splitting a
    // two-byte character, padded with NULs to width.
    void big5_field(std::string_view text, size_t width, size_t max_text = SIZE_MAX);

    // Moves the write position within what has been written (to patch a
    // field written earlier); fails (bad_seek) past the end.
    bool seek(size_t pos);
    size_t pos() const { return pos_; }
    // Bytes written so far (the furthest position reached).
    size_t size() const { return end_; }

    bool ok() const { return status_.ok(); }
    ByteError error() const { return status_.error; }
    size_t error_offset() const { return status_.offset; }
    ByteStatus status() const { return status_; }

    // The bytes written (the owned buffer, or the start of the fixed one).
    std::span<const uint8_t> data() const;
    std::string str() const;
    // Moves the owned buffer out (empty for a fixed writer).
    std::vector<uint8_t> take();
    // Moves the owned buffer out whole, room beyond the bytes written
    // included, for a later writer to start from; the writer is left empty.
    std::vector<uint8_t> release_room();

private:
    // Where n bytes go, or null (and the error kept) when they cannot:
    // inline while the owned buffer has room, else room_slow.
    inline uint8_t* room(size_t n);
    uint8_t* room_slow(size_t n);
    template <typename T>
    inline void put_le(T v);

    uint8_t* fixed_ = nullptr;
    size_t cap_ = 0;
    bool bounded_ = false;
    std::vector<uint8_t> own_;
    size_t pos_ = 0;
    size_t end_ = 0;
    ByteStatus status_;
};

// The fixed-width writes sit in the inner loops of the writers as the reads
// do in the readers: inline while the owned buffer has room.
inline uint8_t* ByteWriter::room(size_t n) {
    if (!bounded_ && n > 0 && ok() && n <= own_.size() - pos_) {
        uint8_t* p = own_.data() + pos_;
        pos_ += n;
        if (pos_ > end_) end_ = pos_;
        return p;
    }
    return room_slow(n);
}

template <typename T>
inline void ByteWriter::put_le(T v) {
    if (uint8_t* p = room(sizeof v)) byte_detail::store_le(p, v);
}

inline void ByteWriter::u8(uint8_t v) { put_le(v); }
inline void ByteWriter::u16(uint16_t v) { put_le(v); }
inline void ByteWriter::u32(uint32_t v) { put_le(v); }
inline void ByteWriter::u64(uint64_t v) { put_le(v); }

inline void ByteWriter::f32(float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    put_le(u);
}

inline void ByteWriter::f64(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    put_le(u);
}

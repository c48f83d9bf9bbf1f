/*
 * Compares bytes and exercises readers in memory, returning gtest results whose text locates the
 * failure. The golden-file checks load the file through read_file_bytes, stop with their own
 * message when it does not open, and leave the comparison to same_bytes, adding the path to a
 * failure. The cut check compares no bytes: it calls a reader on growing prefixes and judges the
 * returned status, so the reader must stand repeated calls.
 */
#include "tests/support/bytes_check.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

std::string hex2(uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", b);
    return buf;
}

}  // namespace

std::string fixture_path(const std::string& rel) { return std::string(MV_FIXTURES_DIR) + "/" + rel; }

std::vector<uint8_t> read_file_bytes(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    // Set right after opening, so an empty file gives true and an empty vector; without ok the
    // caller cannot tell it from a file that did not open.
    if (ok) *ok = static_cast<bool>(in);
    if (!in) return {};
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

::testing::AssertionResult same_bytes(std::span<const uint8_t> got, std::span<const uint8_t> want) {
    const size_t n = std::min(got.size(), want.size());
    size_t i = 0;
    while (i < n && got[i] == want[i]) ++i;
    // Reaching n is not enough, as one string may be a prefix of the other. With 4 bytes got, 6
    // wanted and the first 4 equal, offset 4 is reported without byte values, since got[4] does
    // not exist.
    if (i == n && got.size() == want.size()) return ::testing::AssertionSuccess();
    std::ostringstream msg;
    msg << "got " << got.size() << " bytes, want " << want.size() << "; first difference at offset " << i;
    if (i < n) msg << ": got 0x" << hex2(got[i]) << ", want 0x" << hex2(want[i]);
    return ::testing::AssertionFailure() << msg.str();
}

::testing::AssertionResult same_bytes_as_file(std::span<const uint8_t> got, const std::string& golden_path) {
    bool ok = false;
    const std::vector<uint8_t> want = read_file_bytes(golden_path, &ok);
    if (!ok) return ::testing::AssertionFailure() << "cannot read golden file " << golden_path;
    ::testing::AssertionResult r = same_bytes(got, want);
    if (!r) r << " (golden " << golden_path << ")";
    return r;
}

::testing::AssertionResult round_trips_golden(
    const std::string& golden_path,
    const std::function<std::vector<uint8_t>(std::span<const uint8_t>)>& read_then_write) {
    bool ok = false;
    const std::vector<uint8_t> golden = read_file_bytes(golden_path, &ok);
    if (!ok) return ::testing::AssertionFailure() << "cannot read golden file " << golden_path;
    const std::vector<uint8_t> again = read_then_write(golden);
    ::testing::AssertionResult r = same_bytes(again, golden);
    if (!r) r << " (round trip of " << golden_path << ")";
    return r;
}

::testing::AssertionResult rejects_every_cut(std::span<const uint8_t> whole,
                                             const std::function<ByteStatus(std::span<const uint8_t>)>& read,
                                             ByteError want) {
    // Length 0 is tried too, so the reader must give want on empty input.
    for (size_t len = 0; len < whole.size(); ++len) {
        // A block of exactly len bytes (at least one, so the pointer is
        // real) holding the prefix.
        std::unique_ptr<uint8_t[]> block(new uint8_t[len ? len : 1]);
        std::copy_n(whole.begin(), len, block.get());
        const ByteStatus st = read(std::span<const uint8_t>(block.get(), len));
        if (st.error != want)
            return ::testing::AssertionFailure()
                   << "cut at " << len << " of " << whole.size() << ": error " << byte_error_name(st.error)
                   << ", want " << byte_error_name(want);
        // An offset equal to len passes: that is where the next byte was missing.
        if (st.offset > len)
            return ::testing::AssertionFailure() << "cut at " << len << ": error offset " << st.offset
                                                 << " is past the end";
    }
    std::unique_ptr<uint8_t[]> block(new uint8_t[whole.size() ? whole.size() : 1]);
    std::copy(whole.begin(), whole.end(), block.get());
    const ByteStatus st = read(std::span<const uint8_t>(block.get(), whole.size()));
    if (!st.ok())
        return ::testing::AssertionFailure() << "the whole " << whole.size() << " bytes fail: "
                                             << byte_error_name(st.error) << " at " << st.offset;
    return ::testing::AssertionSuccess();
}

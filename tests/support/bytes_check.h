// Test helpers for readers and writers of byte-exact files.
//
//   EXPECT_TRUE(same_bytes_as_file(written, fixture_path("x/y.bin")));
//   EXPECT_TRUE(round_trips_golden(fixture_path("x/y.bin"), read_then_write));
//   EXPECT_TRUE(rejects_every_cut(whole, [](std::span<const uint8_t> b) {
//       ByteReader r(b); read_thing(r, out); return r.status(); }));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/bytes.h"

// A file under tests/fixtures/.
std::string fixture_path(const std::string& rel);
// The bytes of a file (empty when it cannot be read; `ok` tells).
std::vector<uint8_t> read_file_bytes(const std::string& path, bool* ok = nullptr);

// Compares bytes with the contents of a golden file, naming the first
// difference and the sizes when they differ.
::testing::AssertionResult same_bytes_as_file(std::span<const uint8_t> got, const std::string& golden_path);
// Compares two byte strings the same way.
::testing::AssertionResult same_bytes(std::span<const uint8_t> got, std::span<const uint8_t> want);

// Reads the golden file, hands its bytes to `read_then_write` (which parses
// them and writes what it parsed) and compares the result with the golden
// bytes, byte for byte.
::testing::AssertionResult round_trips_golden(
    const std::string& golden_path,
    const std::function<std::vector<uint8_t>(std::span<const uint8_t>)>& read_then_write);

// Calls `read` on every proper prefix of `whole` (each copied into a heap
// block of exactly its length, so AddressSanitizer sees any read past the
// end) and expects it to fail with `want` at an offset inside the prefix;
// then expects the whole to read without error.
::testing::AssertionResult rejects_every_cut(std::span<const uint8_t> whole,
                                             const std::function<ByteStatus(std::span<const uint8_t>)>& read,
                                             ByteError want = ByteError::truncated);

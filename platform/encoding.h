// Conversions between the system's Big5 texts and UTF-8 (the Qt edge).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Big5 (code page 950) bytes to UTF-8; bytes that do not convert become '?'.
std::string big5_to_utf8(std::string_view big5);
// UTF-8 to Big5; characters Big5 lacks become '?'.
std::string utf8_to_big5(std::string_view utf8);
// A file or folder name as the system hands it over (UTF-8 bytes: file
// names, folders, start-up arguments) in the system's Big5 text, for
// messages and titles; characters Big5 lacks become '?'.  The name itself
// stays as it is for every file operation.
std::string path_text(std::string_view native);
// True when the byte starts a two-byte Big5 character.
inline bool big5_lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
// Length of the longest prefix of s no longer than max_bytes that does not end
// inside a two-byte Big5 character.
size_t big5_prefix_len(const char* s, size_t len, size_t max_bytes);

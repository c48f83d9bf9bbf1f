// Binary DXF: the same group codes and values as ASCII DXF, after a 22-byte
// signature, with group codes as 16-bit little-endian numbers (one byte in
// files before R13, where 255 announces a 16-bit code of extended data) and
// each value in the binary form its group code gives: doubles, 16-, 32- and
// 64-bit integers, one-byte flags, length-prefixed binary chunks, and
// zero-terminated strings for everything else.
#pragma once

#include <string>
#include <string_view>

// The signature every binary DXF file begins with (its first 22 bytes).
constexpr std::string_view kBinaryDxfSignature{"AutoCAD Binary DXF\r\n\x1a\0", 22};

// True when the bytes start like a binary DXF file (the first 18
// characters of the signature).
bool is_binary_dxf(std::string_view head);

// Writes the ASCII DXF of binary DXF bytes into `out` (LF line ends, the
// group code right-aligned in three columns, doubles with 17 significant
// digits so that they read back exactly).  False with a reason in `why`
// when the bytes are not binary DXF or end inside a value.
bool binary_dxf_to_ascii(std::string_view data, std::string& out, std::string& why);

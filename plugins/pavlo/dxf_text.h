// Strings of DXF files and the single-line text entities.
//
// Files before AC1021 hold strings in the writer's code page, which their
// $DWGCODEPAGE names: Big5 (also when none is named), GB, Shift-JIS, the
// Korean code page, UTF-8, or a single-byte Windows code page (where, in
// the Western one, a pair of bytes that is a Big5 character is still read
// as one: Big5 files often claim ANSI_1252); later files hold UTF-8.  Both carry \U+XXXX and
// \M+nXXXX escapes and the %% codes.  Everything becomes 16-bit units:
// UTF-16 for a wide caller, else Big5 codes (lead byte * 256 + trail byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Code pages the escapes name.
enum : int { CP_SJIS = 932, CP_GBK = 936, CP_UHC = 949, CP_BIG5 = 950, CP_UTF8 = 65001 };

// One UTF-16 unit of a packed multibyte code (lead byte high), 0 when it
// does not convert; codes below 128 pass unchanged.
char16_t mbcode_to_wide(int cp, uint32_t code);
// The Big5 code of a UTF-16 unit, '?' when Big5 lacks it (U+2205 gives the
// diameter sign 0xA1ED).
uint16_t wide_to_big5(char16_t u);
uint16_t gb_to_big5(uint16_t gb);
bool is_big5_code(uint32_t code);
bool is_blank_text(const char16_t* units, int len);

// Converts the bytes of one string, stopping at a zero byte, after `cap`-1
// units, or (maxlen > 0) after maxlen units; a cut falls back to the last
// word break.  Returns the input position where the next piece begins.
size_t convert_dxf_string(std::string_view in, int maxlen, int cap, char16_t* out, int* len, bool* dbcs,
                          bool no_specials, bool wide);

// Names (layers, blocks, styles): special sequences on, UTF-16 out.
void dxf_widen_name(std::string_view bytes, std::u16string& out);

// Entity readers: they stop after the code line of the group 0 that ends
// the entity.  mode 1 ATTDEF, 2 ATTRIB.
int read_text();
int read_attdef(int mode);
int read_rtext();

// The file an RTEXT names, resolved inside the DXF's folder: a relative
// name without ".." components, any case; an absolute name by its base
// name.  Empty when there is no such file.
std::string rtext_path(const std::string& dir, std::string_view name);

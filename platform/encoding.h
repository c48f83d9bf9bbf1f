// Conversions between the system's Big5 texts and UTF-8 (the Qt edge).
//
// One rule at each edge, so every text reaches the operator decoded from
// the encoding it was written in:
// - file and folder names, start-up arguments, device paths and printer
//   queue names are the system's UTF-8 everywhere in the program; they go
//   into a message through path_text and into a widget through qs_path
//   (characters Big5 lacks ride in a message as character references that
//   the message box turns back into the characters: shown_utf8);
// - the string table's texts are Big5 as load_str gives them (like every
//   message box text and prompt); a widget shows them through qs_big5;
// - Chinese texts written in a source file are UTF-8: a widget takes them
//   through QString::fromUtf8, a message box through utf8_to_big5;
// - a plug-in hands back its messages and last error in Big5, the encoding
//   the plug-in interface headers state (plugins/post_param.h); its own
//   boxes show them through big5_to_utf8, the program shows them as they
//   stand;
// - a data file's own words (a post table's names) stay in Big5, as the
//   file holds them.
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
// messages and titles.  A character Big5 lacks (𠀾, é, a rare name
// character) is written as its decimal character reference "&#132926;",
// which shown_utf8 turns back into the character where the text is shown,
// so no character of a name is ever shown as '?'.  The name itself stays as
// it is for every file operation.
std::string path_text(std::string_view native);
// A Big5 text as the operator reads it (message boxes, their titles): the
// UTF-8 of the text, with the character references path_text wrote turned
// back into their characters (only references to characters beyond ASCII
// and to '&', which path_text writes for a name's own "&#", so a reference
// can never make a control character).
std::string shown_utf8(std::string_view big5);
// Appends the UTF-8 bytes of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);
// True when the byte starts a two-byte Big5 character.
inline bool big5_lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
// Length of the longest prefix of s no longer than max_bytes that does not end
// inside a two-byte Big5 character.
size_t big5_prefix_len(const char* s, size_t len, size_t max_bytes);

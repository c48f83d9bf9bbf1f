// The file remark: a few lines of free text stored behind everything else
// in a drawing or cut-path file, found from the file's last six bytes, so
// the readers of the drawing formats never see it.
//
// Layout, from offset R (the file's length before the remark was added):
//   32 bytes  "ZEMRAK FILE REMARK V1.00        " (no NUL)
//   byte 160, uint16 L, L bytes: the lines, each ended by CR LF, then a NUL
//   byte 255, uint16 0, uint32 R, "RM"
// Lines hold at most 159 bytes; a two-byte character is never cut.
//
// The text travels through the scratch file "~~rem" of the working folder,
// one remark line per line: the save dialog or the Save command puts the
// lines there, and after a successful save the remark is built from it and
// the scratch file deleted.
#pragma once

#include <string>
#include <vector>

extern const char kRemarkSignature[];  // 32 bytes, not terminated within them
constexpr int REMARK_SIGNATURE_SIZE = 32;
constexpr int REMARK_LINE_MAX = 159;
constexpr unsigned char REMARK_TEXT_TAG = 160;
constexpr unsigned char REMARK_END_TAG = 255;

// Mode 1 sets the pending path to "~~rem" in the working folder; mode 2
// deletes that file when it exists and empties the path; other modes change
// nothing.  The path is copied into out (260 bytes) when given.  Returns 1
// when a remark path is pending afterwards, else 0.
int remark_temp_path(int mode, char* out);
// The pending path ("" when none).
const std::string& pending_remark_path();

// Appends the pending remark to a saved file: write_file_remark (data, the
// pending path).
int append_file_remark(const char* data_file);
// 1 done (the text file is deleted and the pending path cleared); -2 the
// text file cannot be opened (nothing written); -1 the data file cannot be
// opened for update or the write failed.
int write_file_remark(const char* data_file, const char* text_file);
// The file offset of the remark text (R + 35), 0 when the file has no remark
// or cannot be opened.
long find_file_remark(const char* data_file);
// Copies the remark lines of data_file into a new text_file (CR LF ended)
// and returns their number; with none the text file is deleted and 0
// returned.
int extract_file_remark(const char* data_file, const char* text_file);

// The remark lines of a file, each at most max_len bytes (longer lines are
// split, never inside a two-byte character); empty without a remark.
std::vector<std::string> read_file_remark(const char* data_file, int max_len = REMARK_LINE_MAX);
// Splits text into lines as the remark reader does: a line ends at LF (a CR
// before it is dropped), at a NUL (which ends the text) or after max_len
// bytes; a line cut at max_len right before its line end takes that end.
std::vector<std::string> split_remark_lines(const std::string& text, int max_len = REMARK_LINE_MAX);

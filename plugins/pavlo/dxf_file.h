// Line reader of ASCII DXF files: large reads from the file and a scan for
// the line ends, so that a line costs a memchr.  A line ends at a line feed;
// a carriage return before it is dropped (files written with CR LF).  A line
// longer than the read buffer is joined in a heap copy of its own, up to
// kDxfMaxLine bytes: a longer line (a file without line ends) ends the read
// as a failed read does, instead of being taken into memory whole.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

// The longest line read: far beyond any group value of a drawing (a
// comment of 16 MB still reads), and still a small part of the memory.
constexpr size_t kDxfMaxLine = 32u << 20;

class DxfFile {
public:
    DxfFile() = default;
    ~DxfFile() { close(); }
    DxfFile(const DxfFile&) = delete;
    DxfFile& operator=(const DxfFile&) = delete;

    bool open(const std::string& path);
    void close();
    bool is_open() const { return fd_ >= 0; }

    // The next line without its end; false at the end of the file and for
    // a line longer than kDxfMaxLine (too_long() then tells).  The view
    // stays valid until the next call of next() or seek().
    bool next(std::string_view& line);
    // Passes over the lines before the next line that reads `word` and
    // follows a line of group code 0 (or whose line before lies outside the
    // buffer, taken as one): the next call of next() reads it.  Lines of
    // another group that read `word` are seldom, and their callers take
    // them for what they are.  False at the end of the file.  Searching the
    // buffer costs far less than a call of next() per line.
    bool skip_to(std::string_view word);
    // Offset of the next line, and a return to such an offset.
    off_t tell() const { return buf_off_ + static_cast<off_t>(pos_); }
    bool seek(off_t offset);
    bool too_long() const { return too_long_; }

private:
    bool refill();

    int fd_ = -1;
    std::vector<char> buf_;
    size_t pos_ = 0;
    size_t end_ = 0;
    off_t buf_off_ = 0;  // file offset of buf_[0]
    bool eof_ = false;
    bool too_long_ = false;
    std::string long_;   // a line that crossed the end of the buffer
};

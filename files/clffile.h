// The cut-path file (.CLF): a drawing file (files/wrdfile.h) followed by the
// document's cut path (cut_list) and the metric tool list of tool_table, in
// two sections found through header offsets 160 and 164.  The autosave file
// "####MV.CLF" is one too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr uint8_t CLF_SECTION_MARK = 0xFE;
constexpr uint8_t CLF_TOOL_MARK = 0xFD;
constexpr uint8_t CLF_END_MARK = 0xFF;
// The section text; readers compare its first 19 characters and read the
// version from text offset 18.
extern const char kClfSectionText[];
constexpr int CLF_VERSION = 102;
constexpr int CLF_VERSION_LIMIT = 110;
constexpr size_t CLF_TOOL_RECORD_SIZE = 100;
// The tool number is one byte in the file.
constexpr int CLF_MAX_TOOLS = 255;

// save_clf_file: 0 done; the drawing writer's result when it fails; 9 the
// sections cannot be written or the tool list does not fit them (message
// 2025); -1 the file cannot be created (message 2021).
// load_clf_file: 0 done; the drawing reader's result when it fails (with
// report_wrd_load_error's message); 6 cannot be opened (2021); 10 a read came short or
// the tool section is damaged (2026, the tool table and its file kept); 11
// a format error (2027); -1 the section's version is too new (4062).
enum {
    CLF_SAVE_WRITE_ERROR = 9,
    CLF_LOAD_CANNOT_OPEN = 6,
    CLF_LOAD_SHORT = 10,
    CLF_LOAD_FORMAT = 11,
    CLF_LOAD_TOO_NEW = -1,
};

int save_clf_file(const char* path);
int load_clf_file(const char* path);

// The two sections appended to the bytes of a drawing file (header offsets
// patched); nothing when cut_list holds no motion.  0, or 9 when the tool
// list cannot be stored.
int append_clf_sections(std::string& file);
// Reads the sections of a whole file into cut_list and tool_table (the
// drawing itself is not read).  The results of load_clf_file, without
// messages.
int read_clf_sections(std::string_view file);

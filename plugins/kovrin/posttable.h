// The post table of the G-code post ("TVIX-MV.DRV"): a header line, then
// numbered output templates (sections 1-43), numbered settings (keys
// 100-1002) and definition blocks ("(0)") that make template variables.
//
// One table for the whole plug-in; it is read at the start of every job.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plugins/kovrin/linelist.h"

constexpr int kPostSectionCount = 44;  // sections 0-43 (0 unused)
constexpr int kDefinitionBlock = 9999; // the number of a "(0)" line

// Results of load_post_table.
enum : int {
    POST_TABLE_OK = 0,
    POST_TABLE_UNREADABLE = -1,  // the file cannot be read
    POST_TABLE_FORMAT = -2,      // a format error; post_table_error() names the line
};

struct PostTable {
    // Quoted keys by number: address words 100-124, number formats
    // 200-212, codes 300-329, 400-401 and 600-603.  An absent key is empty.
    std::map<int, std::string> quoted;
    const std::string& Text(int key) const;

    int k500 = 0;
    int modal_codes = 0;   // 501
    int modal_coords = 0;  // 502
    int blanks = 0;        // 503
    int incremental = 0;   // 504
    int arc_form = 0;      // 505: 0 I, 1 R, 2 A
    int arc_split = 0;     // 506: 0 none, 1 halves, 2 quadrants
    double k507 = 0;       // radians
    int seq_mode = 0;      // 508
    int h_offset = 0;      // 509
    int k510 = 0;
    int corner_a = 0;      // 700
    int corner_b = 0;      // 701
    int contour_end = 0;   // 702
    double corner[7] = {}; // 750-756
    int first_seq = 0;     // 800 (first taken from the link settings)
    int seq_step = 0;      // 801
    double k1000 = 0, k1001 = 0, k1002 = 0;
    bool has_x_word = false;  // key 103 was read

    CLineList sections[kPostSectionCount];
    // The file's line number of each line a section keeps (none for lines
    // that came from elsewhere), so a template error names its line.
    std::vector<int> section_lines[kPostSectionCount];

    // Everything empty or zero, as when the plug-in is loaded.
    void Reset();
    // Empties the template sections (after a job).
    void ClearSections();
};

extern PostTable post_table;

// The number of a post table line: 9999 for a "(0)" line at the very start,
// the number in parentheses at the start of the line (after blanks, tabs or
// commas), 0 for a comment or any line without one, -1 for a line with
// another character inside the parentheses (ignored).
int get_section_number(const char* line);

// The four "/" fields of the header line; 0, or 1 when the line ends before
// its fourth "/" or a field reaches 40 characters.
int parse_table_header(const char* line, std::string fields[4]);

// Reads the post table file.  POST_TABLE_OK, POST_TABLE_UNREADABLE (no
// text), or POST_TABLE_FORMAT with post_table_error() set to
// "TVIX-MV.DRV line N: <reason>".  The table is reset first, except the
// first sequence number and step, which the link settings may have set.
// On success the key adjustments and section defaults are applied.
int load_post_table(const char* path);
// The same over the file's bytes.
int load_post_table_bytes(const std::string& bytes);
const std::string& post_table_error();

// After a successful read: corner actions switched off where their ranges
// are empty, and the empty sections 2, 4, 15 and 16 take the lines of 1, 3,
// 12 and 13.
void post_table_apply_defaults();

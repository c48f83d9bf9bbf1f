// The values of one job that the template language reads and assigns by
// the ids of its reserved words: positions, modal values, tool numbers and
// the statistics of the cut path list.
#pragma once

#include <string>
#include <vector>

#include "plugins/kovrin/linelist.h"
#include "plugins/kovrin/numfmt.h"
#include "plugins/kovrin/symtab.h"

struct CUTHEAD;

struct PostStats {
    double move_length = 0;  // rapid and positioning distances
    double cut_length = 0;
    double min_x = 0, min_y = 0, max_x = 0, max_y = 0;
    int pin_holes = 0;
    int drills = 0;
};

// The job state, one for the plug-in.
struct PostJob {
    CPostPoint target;    // end of the move being written
    CPostPoint cur;       // where the tool is after the last written move
    CPostPoint centre;    // arc centre; z is the centre z
    CPostPoint home;
    CPostPoint zero_set;
    double radius = 0;
    int tool = 0;
    int last_tool = -1;
    int d_no = 0;
    double feed = 0, zfeed = 0;
    int speed = 0;        // rpm
    int motion = -1;      // last motion code written: -1 none, 0 rapid, 1 line, else the cut kind
    int comp = 0;         // compensation state 0 off, 1 left, 2 right
    double toolcomp = 0;
    double tooldia = 0;
    std::string remark;     // at most 79 bytes
    std::string prog_name;  // at most 259 bytes
    int unit = 0;             // unit index of the job record
    double tolerance = 1e-6;  // chord tolerance of curves
    const CUTHEAD* list = nullptr;

    // Number formats of keys 200, 201, 203, 204, 205, 206, 208, 209.
    NUM_FORMAT f_prog, f_seq, f_coord, f_feed, f_speed, f_tool, f_208, f_offset;

    // The job's tools in order of use, and the next_tool cursor.
    std::vector<int> tools;
    int tool_cursor = 0;

    bool stats_done = false;
    PostStats stats;
};

extern PostJob post_job;

// The job state as at the start of a job (formats, tools and statistics
// cleared).
void post_job_reset();
// Parses the number formats of the post table's keys 200-209.
void post_job_parse_formats();
// The tools of the list in order of use: a tool record makes its tool
// pending, the next motion record adds it unless it equals the last one
// added.  0, or -4 when memory runs out.
int build_tool_list(const CUTHEAD* list);

// The value of a reserved id: its kind (1 integer, 2 real, 3 text, the text
// owned by the job or the table), or 0 when the id has no value.
int get_symbol_value(int id, POST_VALUE* out);
// Assigns a value to a reserved id, converting it to the target's kind.
// The target's kind, or -1 when the id cannot be assigned; a value of kind
// -1 leaves the target as it is.
int set_symbol_value(int id, const POST_VALUE& value);
// Appends the text of the id's value; 1, or 0 for an id without text.
int value_text(int id, std::string* out);

// The statistics of post_job.list, computed at the first use in a job.
const PostStats& post_statistics();

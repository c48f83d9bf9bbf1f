// The template runner: runs one section of the post table and writes the NC
// lines it makes, with the job's modal memory (what was written last), and
// the NC output the lines go to.
#pragma once

#include <string>

#include "plugins/kovrin/link.h"  // the NC output the lines go to
#include "plugins/kovrin/posttable.h"

// The modal memory and pending flags of a job (besides the values of
// post_job).
struct PostRunState {
    int last_d = 0;        // D number last written
    int last_h_tool = 0;   // tool last written with an H word
    double last_feed = 0, last_zfeed = 0;
    int last_speed = 0;
    bool feed_written = false, zfeed_written = false, speed_written = false;
    int spindle = 0;       // 1 clockwise, -1 counter-clockwise, 0 stopped
    int cut_kind = 0;      // kind of the move being written
    int last_comp = -1;
    double last_toolcomp = 0;
    int dup = 0;           // the duplicate counter of stEraseDuplicate
    int seq_no = 0;        // next sequence number
    double rapid_z = 0;    // rapid Z level
    double cut_z = 0;      // Z of the last feed Z record
    // Pending flags.
    bool tool_changed = false, speed_changed = false, feed_changed = false, zfeed_changed = false;
    bool length_offset_due = false, first_plunge = false;
    bool must_x = false, must_y = false, must_z = false;
    bool running[kPostSectionCount] = {};  // sections being run (never entered again)
};

extern PostRunState post_run_state;

// The job's modal memory as at the start of a job: sequence numbers from
// the table's first number.
void post_run_reset();

// Runs one section: 0, or the first nonzero result of writing a line or of
// a nested section.  A section already running writes nothing.  A template
// error (a function word that names no value, a function or brace left
// open, an expression that cannot be evaluated) stops the section at once
// with kPostTemplateError; the first of the job is kept, with the table's
// line, for post_template_error().
int run_template(int section);
constexpr int kPostTemplateError = -2;
// The first template error since post_run_reset (Big5), empty when none.
const std::string& post_template_error();
// The program end: section 3 for a job of at most one tool, else 4.  It
// also ends a program the operator cancels (see poll_cancel).
int run_end_section();

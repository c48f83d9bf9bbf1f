// The job of the post worker: the cut path list of the job record written
// as an NC program to the output the record names.  Each record of the list
// sets modal values or becomes moves: the sections of the post table for
// moves in the plane, arcs and circles, Z moves written here, arcs split or
// flattened as the table's keys say, curves as lines and arcs, drill
// cycles, the corner and contour-end features and the feeds of the
// material's cutting data.
#pragma once

#include <string>

struct POST_PARAM;
struct CUTHEAD;

// 0 when written, 3 when the operator cancelled, negative on failure: -1
// the output cannot be opened, -2 a template error of the post table, -4
// out of memory, -5 a write error, -6 the material file does not read
// whole or a feed (of the material or of the list) is none a controller
// reads: no finite number above 0, beyond 100000 mm/min, or written as
// zero in the feed format (nothing opened then).  The text of a failure
// other than -5 comes from post_job_error().
int post_run(const char* out_path, const char* prog_name, const POST_PARAM* param);
const char* post_job_error();

// The walk alone, into the output already open: the job state reset, the
// number formats and the tool list made, every record handled in list order
// until one fails, and the program ended.  0, or the first failure.
int post_job_list(const CUTHEAD* list);

// The program end a cancel runs (see poll_cancel): only where the lines
// went out as they came (the link, a device) and only once the start
// section has run whole; a cancelled file is not kept, and an end section
// run before the start has set the home position would move to a home it
// never set.  0 or the result of writing.
int run_cancel_end_section();

// What became of the program after a job that did not end well (Big5):
// a file output was not written and the file of that name keeps what it
// held (or none was made); a device or the machine got so many lines.
std::string post_outcome_text();
// Why a feed cannot go into an F word a controller reads (UTF-8), or empty:
// it is no finite number above 0, beyond 100000 mm/min (3937 in/min for an
// inch job), or written as zero in the table's feed format.
std::string post_feed_fault(double feed);
// A feed as the messages show it.
std::string post_feed_text(double feed);
// Why writing failed, from its errno (UTF-8).
std::string post_write_error_reason(int error);

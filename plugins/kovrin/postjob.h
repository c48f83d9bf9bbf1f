// The job of the post worker: the cut path list of the job record written
// as an NC program to the output the record names.  Each record of the list
// sets modal values or becomes moves: the sections of the post table for
// moves in the plane, arcs and circles, Z moves written here, arcs split or
// flattened as the table's keys say, curves as lines and arcs, drill
// cycles, the corner and contour-end features and the feeds of the
// material's cutting data.
#pragma once

struct POST_PARAM;
struct CUTHEAD;

// 0 when written, 3 when the operator cancelled, negative on failure: -1
// the output cannot be opened, -4 out of memory, -5 a write error, -6 the
// material's cutting data give a feed that is no positive number (nothing
// written; the text of a failure other than -5 comes from post_job_error()).
int post_run(const char* out_path, const char* prog_name, const POST_PARAM* param);
const char* post_job_error();

// The walk alone, into the output already open: the job state reset, the
// number formats and the tool list made, every record handled in list order
// until one fails, and the program ended.  0, or the first failure.
int post_job_list(const CUTHEAD* list);

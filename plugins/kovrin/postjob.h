// The job of the post worker: the cut path list of the job record written
// as an NC program to the output the record names.
#pragma once

struct POST_PARAM;

// 0 when written, 3 when the operator cancelled, negative on failure (the
// text then comes from post_job_error()).
int post_run(const char* out_path, const char* prog_name, const POST_PARAM* param);
const char* post_job_error();

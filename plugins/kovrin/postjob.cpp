#include "plugins/kovrin/postjob.h"

// The walk of the cut path list that writes the NC program comes with the
// template runner and the output channel; until then a job fails plainly
// instead of leaving an empty program behind as if it had been written.
int post_run(const char*, const char*, const POST_PARAM*) { return -10; }

const char* post_job_error() { return "No NC program was written: this post cannot walk cut paths yet."; }

/* The job record's header is C: this unit compiles it as C, with its
 * offset checks. */
#include "plugins/post_param.h"

int post_param_c_size(void) { return (int)sizeof(POST_PARAM); }

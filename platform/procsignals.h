// Signals the whole process settles once.
#pragma once

// A pipe or socket whose reader has gone makes a write fail with EPIPE
// instead of ending the process: the writer says so and the drawing stays.
// A handler someone installed on purpose is left alone.  Safe to call from
// any thread, any number of times.
void ignore_broken_pipe_signal();

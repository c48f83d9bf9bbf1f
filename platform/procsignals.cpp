#include "platform/procsignals.h"

#include <signal.h>

void ignore_broken_pipe_signal() {
    struct sigaction now {};
    if (sigaction(SIGPIPE, nullptr, &now) != 0) return;
    // Ignored already, or handled by a handler of someone's own.
    if ((now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

// The demo's stop signals: SIGINT and SIGTERM ask the frame loop to finish
// its frame and end; a stop that the loop does not act on in time (a present
// blocked inside the display's libraries, a shutdown that hangs) ends the
// process anyway.
#include "platform/system.h"

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {
constexpr int status_stuck = 1;
constexpr int stop_signals[] = {SIGINT, SIGTERM};

volatile std::sig_atomic_t stop_flag = 0;
char stuck_message[96] = ""; // written before the handlers are installed
int stuck_message_length = 0;

// Only async-signal-safe calls. A second stop signal leaves the deadline as
// the first one set it.
void on_stop(int)
{
    if (stop_flag != 0)
        return;
    stop_flag = 1;
    alarm(stop_deadline_seconds);
}

// The deadline passed: whatever the main thread is blocked in (a condition
// wait inside the GL driver, a socket nobody drains) will not return, and
// exit handlers would call into the same libraries, so the process ends here.
// The demo writes no files: nothing is left half-done.
void on_deadline(int)
{
    const ssize_t ignored = write(STDERR_FILENO, stuck_message, static_cast<std::size_t>(stuck_message_length));
    (void)ignored;
    _exit(status_stuck);
}
} // namespace

void catch_stop_requests()
{
    stuck_message_length = std::snprintf(stuck_message, sizeof stuck_message,
                                         "The display did not respond within %u s of the stop request\n",
                                         stop_deadline_seconds);
    struct sigaction deadline = {};
    deadline.sa_handler = on_deadline;
    sigemptyset(&deadline.sa_mask);
    sigaction(SIGALRM, &deadline, nullptr);

    for (int sig : stop_signals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction stop = {};
        stop.sa_handler = on_stop;
        sigemptyset(&stop.sa_mask);
        stop.sa_flags = SA_RESTART; // the loop looks at the flag; no call needs to be interrupted
        sigaction(sig, &stop, nullptr);
    }
}

bool stop_requested()
{
    return stop_flag != 0;
}

// Requests to stop a run, caught one way for the demo and the tools: each
// program says which signals it takes as a stop and how it answers one, and
// each system defines these with its own calls (platform/posix/stop.cpp,
// platform/windows/stop.cpp). A stop is recorded, not acted on in the
// handler: the program looks at it between steps and ends its run.
#pragma once

#include <csignal>

// Windows has no SIGPIPE: a write to a closed pipe fails with EPIPE there,
// and the run ends as if the signal had ended it (die_of_signal).
#ifndef SIGPIPE
#define SIGPIPE 13
#endif

// Which signals from outside are a request to stop. A signal that was
// ignored when the program started stays ignored. On Windows, which sends
// no such signals, the console's events are the requests whatever is named
// (catch_stop_requests).
enum class stop_signals {
    // SIGINT, SIGTERM and SIGALRM; the program sets no alarm of its own, so
    // one from outside asks it to end as the other two do.
    interrupt_terminate_alarm,
    // Every signal whose default action ends the process and that comes
    // from outside the program: HUP, INT, QUIT, TERM, USR1, USR2, ALRM,
    // VTALRM, PROF, XCPU, IO, PWR and the real-time signals. SIGPIPE and
    // SIGXFSZ are ignored: a write to a closed pipe or past the file-size
    // limit fails (EPIPE, EFBIG) instead of killing the process half way.
    every_ending_signal,
};

// How a program takes a stop.
struct stop_handling {
    stop_signals signals = stop_signals::interrupt_terminate_alarm;
    // True: a call the program is blocked in (a read, a write, a wait)
    // returns with EINTR at a stop instead of going on, and the stop also
    // sets an alarm a second ahead, which interrupts a call that blocked
    // just after the stop was looked at. That alarm is SIGALRM: where the
    // program started with SIGALRM ignored, it is caught all the same and
    // one from outside is dropped. False: interrupted calls are restarted.
    bool interrupt_blocked_calls = false;
    // POSIX: when not 0, the first stop also starts a deadline of this many
    // seconds, kept on the monotonic clock by a thread of its own (no
    // signal can cut it short, and later stops leave it as it is). When it
    // passes with the process still running, "<stuck_part> did not respond
    // within <seconds> s of the stop request" goes to standard error and the
    // process ends at once with status 1, without exit handlers: whatever
    // the run is blocked in will not return, and exit handlers would call
    // into it again.
    unsigned deadline_seconds = 0;
    const char* stuck_part = "The program";
};

// Makes the requests to stop that how names record the first one's signal
// (received_stop_signal) instead of ending the process. On Windows the
// requests are the console's events: Ctrl+C (recorded as SIGINT),
// Ctrl+Break (SIGBREAK), closing the console, logging off or shutting down
// (SIGTERM); each also cancels a read or write the calling thread is
// blocked in, so that it fails and the run sees the stop, and closing,
// logging off and shutting down leave the run a few seconds to clean up
// and end by itself before Windows ends the process. Called once, early in
// main (before SDL starts, with SDL's own signal handlers turned off).
void catch_stop_requests(const stop_handling& how);

// The signal of the first request to stop; 0 while none has come.
int received_stop_signal();

// True once a stop was requested.
inline bool stop_requested()
{
    return received_stop_signal() != 0;
}

// Holds the stop signals back (hold true) or lets them through again, for
// a moment when a file's names change; one held meanwhile arrives on
// release. On Windows, where a console event only records the stop and
// cancels a blocked read or write, renaming a file is not cut short by it
// and this does nothing.
void hold_stop_signals(bool hold);

// Ends the process by the given signal, as if it had not been caught: its
// default action restored, no core file, then raised. Exits with status
// 128 + sig should the signal not end the process. On Windows, SIGINT and
// SIGBREAK end it with the status Ctrl+C gives a console program
// (0xC000013A), any other signal with 128 + sig.
[[noreturn]] void die_of_signal(int sig);

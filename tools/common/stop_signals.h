// The signals that stop a tool's run, caught the same way in every tool.
// A stop is recorded, not acted on in the handler: the run looks at
// received_stop_signal between steps and in its blocking calls, returns up to main
// as from a failure, and main removes what was half done and ends the
// process with die_of_signal, as the signal would have ended it.
#pragma once

#include <csignal>

// Windows has no SIGPIPE: a write to a closed pipe fails with EPIPE there,
// and the run ends as if the signal had ended it.
#ifndef SIGPIPE
#define SIGPIPE 13
#endif

// The first stop signal that arrived; 0 while none has.
extern volatile std::sig_atomic_t received_stop_signal;

// Catches every signal whose default action ends the process and that comes
// from outside the program: HUP, INT, QUIT, TERM, USR1, USR2, ALRM, VTALRM,
// PROF, XCPU, IO, PWR and the real-time signals, except those that were
// ignored when the program started, which stay ignored. The handler records
// the first one in received_stop_signal, then calls on_stop(sig) if given (which
// must be async-signal-safe). Interrupted calls are not restarted: a blocked
// read, write or wait returns with EINTR. A stop also sets an alarm a second
// ahead, which interrupts a call that blocked just after received_stop_signal was
// looked at; that alarm is SIGALRM, itself a stop signal, so an ALRM from
// outside still stops a run. SIGPIPE and SIGXFSZ are ignored: a write to a
// closed pipe or past the file-size limit fails (EPIPE, EFBIG) instead of
// killing the process half way.
void install_stop_signals(void (*on_stop)(int sig) = nullptr);

// Holds the stop signals back (hold true) or lets them through again, for
// a moment when a file's names change; one held meanwhile arrives on release.
void hold_stop_signals(bool hold);

// Ends the process by the given signal, as if it had not been caught: its
// default action restored, no core file, then raised. Exits with status
// 128 + sig should the signal not end the process.
[[noreturn]] void die_of_signal(int sig);

/*
 * Catches SIGINT, SIGTERM and SIGHUP with a handler that removes every staged temporary through
 * discard_staged_files, writes one line to standard error and exits with status_failed.
 * hold_stop_signals blocks and releases the same set around steps the handler must not interrupt.
 * install_stop_signals has to run first, because it fills stop_signals, the set that
 * hold_stop_signals uses.
 */
#include "posix/stop_signals.h"

#include <csignal>
#include <cstring>

#include <signal.h>
#include <unistd.h>

#include "posix/file_set.h"
#include "report.h"

namespace {
sigset_t stop_signals;

// Removes every temporary, says so and exits with status 1. Only
// async-signal-safe calls.
void on_stop_signal(int sig)
{
    discard_staged_files();
    const char* name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP";
    const char* parts[] = {program_name, ": stopped by ", name, "; no partly written file is left\n"};
    for (const char* p : parts)
        if (write(STDERR_FILENO, p, std::strlen(p)) < 0)
            break;
    _exit(status_failed);
}
} // namespace

void install_stop_signals()
{
    constexpr int caught[] = {SIGINT, SIGTERM, SIGHUP};
    sigemptyset(&stop_signals);
    for (int sig : caught)
        sigaddset(&stop_signals, sig);
    for (int sig : caught) {
        struct sigaction old;
        // A signal ignored when the run started, as under nohup, stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa = {};
        sa.sa_handler = on_stop_signal;
        // The other stop signals are blocked while the handler runs, so it cannot be entered a
        // second time.
        sa.sa_mask = stop_signals;
        sigaction(sig, &sa, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

void hold_stop_signals(bool hold)
{
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &stop_signals, nullptr);
}

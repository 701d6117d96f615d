#include "tools/common/stop_signals.h"

#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <unistd.h>

volatile std::sig_atomic_t received_stop_signal = 0;

namespace {
// How long a call that blocked just after the stop request was looked at
// may go on before the wake-up alarm interrupts it.
constexpr unsigned wake_up_seconds = 1;

// The fixed stop signals; the real-time ones are added to them at run time.
constexpr int fixed_stop_signals[] = {
    SIGHUP,    SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

sigset_t stop_set;
void (*stop_callback)(int) = nullptr;
bool alarm_was_ignored = false; // an ALRM from outside then stays ignored

void on_stop_signal(int sig)
{
    if (received_stop_signal != 0)
        return; // the wake-up alarm, or a second stop: the run is ending
    if (sig == SIGALRM && alarm_was_ignored)
        return;
    received_stop_signal = sig;
    alarm(wake_up_seconds);
    if (stop_callback != nullptr)
        stop_callback(sig);
}

// Catches sig unless it was ignored at start; returns whether it was.
bool catch_signal(int sig)
{
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
        return true;
    struct sigaction sa = {};
    sa.sa_handler = on_stop_signal;
    sa.sa_mask = stop_set;
    sa.sa_flags = 0; // no SA_RESTART: a blocked call returns and sees the stop
    sigaction(sig, &sa, nullptr);
    return false;
}
} // namespace

void install_stop_signals(void (*on_stop)(int sig))
{
    stop_callback = on_stop;
    sigemptyset(&stop_set);
    for (int sig : fixed_stop_signals)
        sigaddset(&stop_set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&stop_set, sig);
    for (int sig : fixed_stop_signals) {
        const bool ignored = catch_signal(sig);
        if (sig == SIGALRM && ignored) {
            // The wake-up alarm is still needed; an outside one is dropped.
            alarm_was_ignored = true;
            struct sigaction sa = {};
            sa.sa_handler = on_stop_signal;
            sa.sa_mask = stop_set;
            sigaction(SIGALRM, &sa, nullptr);
        }
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        catch_signal(sig);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void hold_stop_signals(bool hold)
{
    sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &stop_set, nullptr);
}

void die_of_signal(int sig)
{
    // The run was ended on purpose and cleaned up: no core file of it.
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::signal(sig, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(sig);
    std::_Exit(128 + sig);
}

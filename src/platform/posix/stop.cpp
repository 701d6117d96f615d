// Stop requests on a POSIX system: the signals a program names, caught by
// one handler that records the first, with the wake-up alarm and the
// deadline thread for the programs that ask for them.
#include "platform/stop.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <span>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
constexpr int status_stuck = 1;
// How long a call that blocked just after the stop was looked at may go on
// before the wake-up alarm interrupts it.
constexpr unsigned wake_up_seconds = 1;
constexpr long nanoseconds_per_second = 1000000000L;

constexpr int interrupt_terminate_alarm[] = {SIGINT, SIGTERM, SIGALRM};
// The fixed ones of every_ending_signal; the real-time signals are added to
// them at run time.
constexpr int every_ending_signal[] = {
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

volatile std::sig_atomic_t first_stop = 0;
sigset_t stop_set;
// Set before the handlers are installed and the deadline's thread started.
bool wake_blocked_calls = false;
unsigned deadline_seconds = 0;
bool alarm_was_ignored = false; // an ALRM from outside then stays ignored
constexpr int stuck_message_size = 160;
char stuck_message[stuck_message_size] = "";
int stuck_message_length = 0;
// The deadline's thread waits on the read end; the first stop writes one
// byte to the write end. -1 where there is no deadline or its thread could
// not be started.
int deadline_pipe[2] = {-1, -1};

// Only async-signal-safe calls. A second stop, or the wake-up alarm, finds
// the run ending already and leaves the deadline as the first one set it.
void on_stop(int sig)
{
    if (first_stop != 0)
        return;
    if (sig == SIGALRM && alarm_was_ignored)
        return;
    first_stop = sig;
    const int saved = errno;
    if (wake_blocked_calls)
        alarm(wake_up_seconds);
    if (deadline_pipe[1] >= 0) {
        const ssize_t ignored = write(deadline_pipe[1], "", 1);
        (void)ignored;
    }
    errno = saved;
}

// Waits for the first stop, then for the deadline on the monotonic clock;
// no signal can cut the wait short. When the process is still running then,
// whatever the main thread is blocked in (a condition wait inside the GL
// driver, a socket nobody drains) will not return, and exit handlers would
// call into the same libraries, so the process ends here.
void* watch_deadline(void*)
{
    char byte = 0;
    while (read(deadline_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    timespec deadline = {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += deadline_seconds;
    for (;;) {
        timespec now = {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
            break;
        long left_ns = (deadline.tv_sec - now.tv_sec) * nanoseconds_per_second + (deadline.tv_nsec - now.tv_nsec);
        const timespec left = {left_ns / nanoseconds_per_second, left_ns % nanoseconds_per_second};
        nanosleep(&left, nullptr);
    }
    const ssize_t ignored = write(STDERR_FILENO, stuck_message, static_cast<std::size_t>(stuck_message_length));
    (void)ignored;
    _exit(status_stuck);
}

// Starts the thread that keeps the deadline, with every signal blocked in
// it, so that the stop signals stay with the main thread.
void start_deadline_thread()
{
    if (pipe(deadline_pipe) != 0)
        return;
    for (int fd : deadline_pipe)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t watcher;
    if (pthread_create(&watcher, nullptr, watch_deadline, nullptr) == 0) {
        pthread_detach(watcher);
    } else {
        close(deadline_pipe[0]);
        close(deadline_pipe[1]);
        deadline_pipe[0] = deadline_pipe[1] = -1;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// Catches sig unless it was ignored at start; the wake-up alarm's SIGALRM
// is caught all the same.
void catch_signal(int sig)
{
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
        if (sig != SIGALRM || !wake_blocked_calls)
            return;
        alarm_was_ignored = true;
    }
    struct sigaction stop = {};
    stop.sa_handler = on_stop;
    stop.sa_mask = stop_set;
    // Without SA_RESTART a blocked call returns and the run sees the stop;
    // with it, the program looks at the stop between steps.
    stop.sa_flags = wake_blocked_calls ? 0 : SA_RESTART;
    sigaction(sig, &stop, nullptr);
}
} // namespace

void catch_stop_requests(const stop_handling& how)
{
    wake_blocked_calls = how.interrupt_blocked_calls;
    if (how.deadline_seconds != 0) {
        deadline_seconds = how.deadline_seconds;
        const int length = std::snprintf(stuck_message, sizeof stuck_message,
                                         "%s did not respond within %u s of the stop request\n", how.stuck_part,
                                         deadline_seconds);
        // One too long for the buffer is cut short, without its newline.
        stuck_message_length = length < stuck_message_size ? length : stuck_message_size - 1;
        start_deadline_thread();
    }
    const bool every = how.signals == stop_signals::every_ending_signal;
    const std::span<const int> fixed = every ? std::span<const int>(every_ending_signal)
                                             : std::span<const int>(interrupt_terminate_alarm);
    sigemptyset(&stop_set);
    for (int sig : fixed)
        sigaddset(&stop_set, sig);
    if (every)
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
            sigaddset(&stop_set, sig);
    for (int sig : fixed)
        catch_signal(sig);
    if (every) {
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
            catch_signal(sig);
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGXFSZ, SIG_IGN);
    }
}

int received_stop_signal()
{
    return first_stop;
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

// The demo's stop signals: SIGINT, SIGTERM and SIGALRM ask the frame loop to
// finish its frame and end; a stop that the loop does not act on in time (a
// present blocked inside the display's libraries, a shutdown that hangs) ends
// the process anyway.
#include "platform/system.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {
constexpr int status_stuck = 1;
// SIGALRM's own action ends a process, as the other two do; the demo sets no
// alarm of its own, so one from outside is a request to stop like them.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGALRM};
constexpr long nanoseconds_per_second = 1000000000L;

volatile std::sig_atomic_t stop_flag = 0;
char stuck_message[96] = ""; // written before the handlers are installed
int stuck_message_length = 0;
// The deadline's thread waits on the read end; the first stop request writes
// one byte to the write end. -1 where the thread could not be started.
int deadline_pipe[2] = {-1, -1};

// Only async-signal-safe calls. A second stop request leaves the deadline as
// the first one set it.
void on_stop(int)
{
    if (stop_flag != 0)
        return;
    stop_flag = 1;
    if (deadline_pipe[1] >= 0) {
        const int saved = errno;
        const ssize_t ignored = write(deadline_pipe[1], "", 1);
        (void)ignored;
        errno = saved;
    }
}

// Waits for the first stop request, then for stop_deadline_seconds on the
// monotonic clock; no signal can cut the wait short. When the process is
// still running then, whatever the main thread is blocked in (a condition
// wait inside the GL driver, a socket nobody drains) will not return, and
// exit handlers would call into the same libraries, so the process ends
// here. The demo writes no files: nothing is left half-done.
void* watch_deadline(void*)
{
    char byte = 0;
    while (read(deadline_pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    timespec deadline = {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += stop_deadline_seconds;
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
} // namespace

void catch_stop_requests()
{
    stuck_message_length = std::snprintf(stuck_message, sizeof stuck_message,
                                         "The display did not respond within %u s of the stop request\n",
                                         stop_deadline_seconds);
    start_deadline_thread();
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

#include "run_end.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <unistd.h>

#include "file_io.h"
#include "outputs.h"
#include "progress.h"

namespace {
// How long a call that blocked just after the stop request was looked at
// may go on before a wake-up alarm interrupts it.
constexpr unsigned wake_up_seconds = 1;

// Records the signal; the run looks at it between frames and in its writes.
// A write that started just after it looked blocks until the alarm.
void on_stop_signal(int sig)
{
    stop_requested = sig;
    alarm(wake_up_seconds);
}

// Does nothing: arriving is enough to interrupt a blocked call.
void on_wake_up(int) { }
} // namespace

const char* const tool_name = program_name;

void io_error(std::int64_t frame, int err, const char* format, ...)
{
    if (stop_requested)
        stop_on_signal(frame);
    progress_erase();
    abandon_outputs();
    if (err == EPIPE) {
        std::signal(SIGPIPE, SIG_DFL);
        std::raise(SIGPIPE);
    }
    std::fprintf(stderr, "%s: ", program_name);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    if (err != 0)
        std::fprintf(stderr, ": %s", std::strerror(err));
    std::fputc('\n', stderr);
    std::exit(exit_io);
}

void stop_on_signal(std::int64_t frame)
{
    const int sig = stop_requested;
    progress_erase();
    abandon_outputs();
    std::fprintf(stderr, "%s: interrupted at frame %lld\n", program_name, static_cast<long long>(frame));
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(128 + sig);
}

void install_stop_signals()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction sa = {};
        sa.sa_handler = on_stop_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0; // no restart: a blocked write returns and sees the stop
        sigaction(sig, &sa, nullptr);
    }
    struct sigaction wake = {};
    wake.sa_handler = on_wake_up;
    sigemptyset(&wake.sa_mask);
    sigaction(SIGALRM, &wake, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

/*
 * Reports failures and ends the run, with both functions sharing pipe_closed. output_failed
 * records EPIPE there silently and stays silent during a stop; otherwise it erases the progress
 * bar and prints the formatted message. end_run erases the bar and returns status_ok for a
 * completed run. Otherwise it abandons partial outputs, then ends by the stop signal, by SIGPIPE
 * if a pipe closed, or with status_failed.
 */
#include "tools/render/run_end.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tools/render/outputs.h"
#include "tools/render/progress.h"
#include "platform/stop.h"

namespace {
constexpr std::size_t message_bytes = 8192; // room for ffmpeg's last messages

bool pipe_closed = false;
} // namespace

bool output_failed(int err, const char* format, ...)
{
    if (stop_requested())
        return false;
    if (err == EPIPE) {
        pipe_closed = true;
        return false;
    }
    progress_erase();
    static char message[message_bytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    report_error(err, "%s", message);
    return false;
}

int end_run(bool completed, std::int64_t frame)
{
    progress_erase();
    if (completed)
        return status_ok;
    abandon_outputs();
    if (stop_requested()) {
        if (frame < 1)
            report("interrupted before the first frame");
        else
            report("interrupted at frame %lld", static_cast<long long>(frame));
        die_of_signal(received_stop_signal());
    }
    if (pipe_closed)
        die_of_signal(SIGPIPE);
    return status_failed;
}

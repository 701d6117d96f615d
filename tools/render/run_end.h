// How a run of afterglow-render ends when it does not complete: a usage
// error, a failed read or write, or a stop signal. Each removes what the run
// left half done before the process ends.
#pragma once

#include <cstdint>

#include "usage.h"

constexpr const char* program_name = "afterglow-render";
constexpr int exit_io = 1; // a file, folder or helper program failed
constexpr int exit_usage = status_usage;

// Ends the run after a failed read or write at the given frame: removes the
// partial outputs, prints "afterglow-render: MESSAGE" followed by the reason
// for err when it is not 0, and exits with status 1. A failure that a stop
// signal caused ends as that signal; a closed pipe on standard output ends
// the run quietly, as SIGPIPE would.
[[noreturn]] __attribute__((format(printf, 3, 4))) void io_error(std::int64_t frame, int err, const char* format, ...);

// Ends the run after a stop signal: removes the partial outputs, prints
// "interrupted at frame N" and dies of the same signal.
[[noreturn]] void stop_on_signal(std::int64_t frame);

// Catches SIGINT, SIGTERM and SIGHUP (unless they were ignored when the run
// started) by setting stop_requested, so that the run ends between frames or
// in a blocked write; a stop also sets an alarm that interrupts a write that
// blocked just after stop_requested was looked at. Ignores SIGPIPE and
// SIGXFSZ, which then fail the write instead of killing the process half
// way.
void install_stop_signals();

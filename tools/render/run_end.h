// How a run of afterglow-render ends. Every module reports a failure where
// it finds it (output_failed) and returns false up to main, which ends the
// run through end_run: the one place that removes what was half done and
// chooses the exit status.
#pragma once

#include <cstdint>

#include "tools/common/report.h"

// Reports a failed read or write, "afterglow-render: MESSAGE: REASON" (the
// reason being the text of err when it is not 0), with the progress bar
// erased first, and returns false. Says nothing when a stop signal caused
// the failure (the run ends as interrupted), nor for a closed pipe (EPIPE),
// after which the run ends quietly by SIGPIPE, as a pipeline expects (on
// Windows, which has no such signal, with status 141, as a shell shows it).
bool output_failed(int err, const char* format, ...) TOOL_PRINTF(2, 3);

// Ends the run after frame (the last frame drawn). A completed run returns
// status_ok. Otherwise the partial outputs are removed; a stopped run then
// prints "interrupted at frame N" and ends by its signal, one that met a
// closed pipe ends by SIGPIPE, and a failed one returns status_failed.
int end_run(bool completed, std::int64_t frame);

// A run of afterglow-render, apart from its outputs: the three asset files
// it reads (the core's asset_files table), the timing of the drawing for
// --bench, the progress bar on standard error, and how the run ends. Every
// module reports a failure where it finds it (output_failed) and returns
// false up to main, which ends the run through end_run: the one place that
// removes what was half done and chooses the exit status.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tools/common/report.h"

// --- The asset files

// The folder the asset files are read from: --assets, else the one the demo
// reads (find_asset_folder, platform/asset_loading.h: the current folder
// when it holds any of the files, else share/afterglow above the program's
// folder, else the program's folder), found once; nullptr when none holds
// any (the files are then opened by their bare names, in the current
// folder, and read as missing).
const char* asset_folder();

// Writes into path (size bytes) the name the asset file name is opened by
// in folder (nullptr: by its bare name, in the current folder). False if it
// does not fit.
bool asset_path(const char* folder, const char* name, char* path, std::size_t size);

// Checks that the asset folder, if one was given, exists, is a folder that
// can be searched and leaves room for the file names; reports the fault and
// returns false otherwise. Then starts the timeline with the files from it
// (demo_start); files missing inside it read as zeros. When no folder holds
// any of them: without --assets, the artwork the program carries
// (default_artwork), silently; with it, the demo's line
// (report_missing_artwork) on standard error names the folder. A file that is there but cannot be read is
// named with its reason, and the result is false.
bool start_timeline();

// --- Timing for --bench: a monotonic clock and, per phase of the
// timeline, the frame count, total and worst drawing time

inline constexpr std::int64_t ns_per_us = 1000;
inline constexpr std::int64_t ns_per_ms = 1000 * ns_per_us;

// Monotonic time in nanoseconds.
std::int64_t now_ns();

// Adds one frame's drawing time to the phase that the frame belongs to.
void record_time(std::int64_t frame, std::int64_t ns);

// Prints the timing table on standard output: a heading, a row per phase
// of the timeline (frames, mean and worst microseconds, total milliseconds),
// then the whole run.
void print_times();

// --- The progress bar: "frame N of M [####......]  P%", redrawn in place
// on a terminal once a run has lasted a moment

// Starts the clock for a run that ends at frame last. The bar is shown only
// if enabled (standard error is a terminal that no other output shares).
void progress_start(bool enabled, std::int64_t last);

// Redraws the bar after the given frame: not in the first half second, and
// at most ten times a second.
void progress_show(std::int64_t frame);

// Overwrites the bar with spaces and returns to the start of the line, if
// it is shown, so that a message or the shell's prompt can follow.
void progress_erase();

// --- The end of the run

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

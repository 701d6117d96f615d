// Timing of the drawing for --bench: a monotonic clock and, per phase of the
// timeline, the frame count, total and worst drawing time.
#pragma once

#include <cstdint>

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

// Start-up of the demo's timeline, shared by every program that plays it:
// the demo itself, the headless renderer, the browser build, the tests, the
// benchmarks and the fuzzer.
#pragma once

#include <cstdint>

// The random source's seed at start-up; it fixes where every spark lands.
inline constexpr std::uint32_t demo_seed = 960;

// Zeroes end_pic, mask_pic and spark_sprite, loads "end.raw", "vorpa2.raw"
// and "newfire.raw" into them from folder (nullptr: the current folder), then
// demo_rewind().
void demo_start(const char* folder);

// Takes the demo back to before its first frame with the asset buffers as
// they are: screen_buf and fire_buf zero, the figure tables built, the random
// source seeded with demo_seed, the schedule at its first frame.
void demo_rewind();

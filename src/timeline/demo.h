// Start-up of the demo's timeline, shared by every program that plays it:
// the demo itself, the headless renderer, the browser build, the tests, the
// benchmarks and the fuzzer. The asset buffers are filled before it, by
// whoever has the bytes: demo_start (platform/asset_loading.h) from files,
// the page from what its script fetched.
#pragma once

#include <cstdint>

// The random source's seed at start-up; it fixes where every spark lands.
inline constexpr std::uint32_t demo_seed = 960;

// Takes the demo back to before its first frame with the asset buffers as
// they are: screen_buf and fire_buf zero, the figure tables built, the random
// source seeded with demo_seed, the schedule at its first frame.
void demo_rewind();

/*
 * Builds a loop clock from the --loop flag and seconds, then tests it once per frame against the
 * stamped time of the first end picture.
 */
#include "platform/demo_loop.h"

namespace {
constexpr std::int64_t ms_per_second = 1000;
}

loop_clock make_loop_clock(bool enabled, int seconds)
{
    loop_clock clock;
    clock.enabled = enabled;
    clock.hold_ms = static_cast<std::int64_t>(seconds) * ms_per_second;
    return clock;
}

bool loop_due(loop_clock& clock, std::int64_t now_ms, bool end_picture_shown)
{
    if (!clock.enabled || !end_picture_shown)
        return false;
    if (clock.end_seen_ms < 0)
        clock.end_seen_ms = now_ms;
    if (now_ms - clock.end_seen_ms < clock.hold_ms)
        return false;
    // Clearing the stamp lets the next pass's first end picture start a fresh hold.
    clock.end_seen_ms = -1;
    return true;
}

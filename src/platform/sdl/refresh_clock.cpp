/*
 * Finds the next refresh tick: origin 100, period 16, now 130 gives 132.
 */
#include "platform/sdl/refresh_clock.h"

std::int64_t next_refresh_tick(std::int64_t now, std::int64_t origin, std::int64_t period)
{
    if (now < origin)
        return origin;
    return origin + ((now - origin) / period + 1) * period;
}

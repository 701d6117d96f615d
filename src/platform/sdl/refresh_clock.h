// The program's own refresh clock, for presents that the display does not
// pace: ticks one refresh period apart from an origin.
#pragma once

#include <cstdint>

// The first of the ticks origin + k * period (k >= 0) that lies after now;
// all in the same unit, period above 0.
std::int64_t next_refresh_tick(std::int64_t now, std::int64_t origin, std::int64_t period);

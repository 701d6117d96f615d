/*
 * Turns a pace request into how many refreshes each frame is held.
 */
#include "platform/frame_pace.h"

#include <algorithm>

int known_refresh_hz(int refresh_hz)
{
    return refresh_hz > 0 ? refresh_hz : fallback_refresh_hz;
}

int refreshes_per_frame(int refresh_hz, pace_request pace)
{
    if (pace.kind != pace_kind::rate || pace.frames_per_second < 1)
        return 1;
    const long long hz = known_refresh_hz(refresh_hz);
    const long long fps = pace.frames_per_second;
    // round(hz / fps) with halves up, in integers.
    const long long k = (2 * hz + fps) / (2 * fps);
    return static_cast<int>(std::max(1LL, k));
}

// When --loop takes the timeline back to its first frame: once the end
// picture has stood for the seconds asked for. Pure: the caller gives the
// time and whether the end picture is up.
#pragma once

#include <cstdint>

struct loop_clock {
    bool enabled = false;
    std::int64_t hold_ms = 0;      // how long the end picture stands before the restart
    std::int64_t end_seen_ms = -1; // when the end picture was first shown in this pass; -1: not yet
};

// A clock for --loop SECONDS (enabled false: never due).
loop_clock make_loop_clock(bool enabled, int seconds);

// Called once per frame, after it was shown, with the time in milliseconds
// of any steady clock and whether that frame was the end picture: true once
// the end picture has stood hold_ms since its first frame, which also
// starts the clock over for the next pass.
bool loop_due(loop_clock& clock, std::int64_t now_ms, bool end_picture_shown);

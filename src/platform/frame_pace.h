// How long each frame stays on the screen: the pure rule behind --fps, apart
// from any display.
#pragma once

// What the demo is asked to keep to.
enum class pace_kind {
    rate,          // about frames_per_second frames a second, in whole refreshes
    every_refresh, // one frame per refresh of the display, whatever its rate
    unpaced,       // no waiting of the program's own: as fast as frames are drawn
};

struct pace_request {
    pace_kind kind;
    int frames_per_second; // for rate: 1 .. max_frames_per_second
};

inline constexpr int default_frames_per_second = 60;
inline constexpr int max_frames_per_second = 1000;
inline constexpr pace_request default_pace = {pace_kind::rate, default_frames_per_second};

// A display that does not say its refresh rate (0 or below) counts as this.
inline constexpr int fallback_refresh_hz = 60;

// How many refreshes of a display of refresh_hz each frame is shown for:
// max(1, round(refresh_hz / frames_per_second)) for a rate (halves round up),
// so that every frame stays for the same whole number of refreshes; 1 for
// every_refresh and unpaced. A refresh_hz of 0 or below counts as
// fallback_refresh_hz.
int refreshes_per_frame(int refresh_hz, pace_request pace);

// The refresh rate the pace works with: refresh_hz, or fallback_refresh_hz
// when it is 0 or below.
int known_refresh_hz(int refresh_hz);

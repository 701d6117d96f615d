// What the tests and the benchmark see of the open display, beyond its
// contract (display.h).
#pragma once

#include "platform/sdl/display.h"

struct SDL_Window;

// The path the open display presents through; automatic when none is open.
present_path current_present_path();

// The number of windows the display shows the picture in now.
int open_output_count();

// The open display's (first) window, or null.
SDL_Window* display_window();

// Counts since the display was opened.
struct display_counts {
    long frames;             // calls of present_screen
    long pictures_sent;      // frames whose picture was drawn and sent to the screen
    long refresh_waits;      // waits for the display's next refresh by the program's own clock
    int refresh_hz;          // the display's refresh rate as the pace counts it (60 where unknown)
    int refreshes_per_frame; // how many refreshes each frame is shown for
};
display_counts display_counters();

// The largest picture the window surface path takes (the scaler's own limit,
// max_scaled_width x max_scaled_height, unless set lower): a window whose
// picture is larger is shown through the renderer.
void limit_surface_picture(int max_width, int max_height);

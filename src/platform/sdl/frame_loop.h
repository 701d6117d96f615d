// The frame loop: schedule step, presentation, event drain, quit test.
#pragma once

// False at start; set by an Escape key press, the quit event or a stop
// signal. The frame loop never clears it: whoever runs the loop again clears
// it first.
extern bool quit_flag;

// What ends the loop besides the quit event and the stop signals, and
// whether the timeline starts over after the end picture.
struct frame_loop_settings {
    bool escape_ends = true;       // Escape pressed (not where another program owns the window)
    bool input_ends = false;       // any key, mouse button, or a mouse movement of more than a few pixels
    bool full_screen_keys = false; // F11 or Alt+Enter switches a window between full screen and not
    bool loop = false;             // demo_rewind once the end picture has stood loop_seconds
    int loop_seconds = 0;
};

// The settings of the next run_frame_loop (and of drain_events); the
// defaults until set. Mouse movement is measured afresh from the next
// position seen.
void set_frame_loop(const frame_loop_settings& settings);

// Runs frames until quit_flag is set; the first frame always runs.
void run_frame_loop();

// Takes every pending SDL event; Escape pressed, the quit event or the
// close of any window sets quit_flag, F11 or Alt+Enter (when asked) toggles
// full screen on the window that has the keyboard (toggle_full_screen),
// every other event is dropped (but for the input that ends a screensaver,
// when asked), and so does the end of another program's window drawn into
// (display_system.h), or a window grown too large to draw into
// (display_unusable, display.h). A stop request that has arrived
// (stop_requested, platform/stop.h) sets it too.
void drain_events();

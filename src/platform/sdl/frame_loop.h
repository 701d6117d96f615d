// The frame loop: schedule step, presentation, event drain, quit test.
#pragma once

// False at start; set by an Escape key press, the quit event or a stop
// signal. The frame loop never clears it: whoever runs the loop again clears
// it first.
extern bool quit_flag;

// Runs frames until quit_flag is set; the first frame always runs.
void run_frame_loop();

// Takes every pending SDL event; Escape pressed or the quit event sets
// quit_flag, every other event is dropped. A stop request that has arrived
// (stop_requested, platform/system.h) sets it too.
void drain_events();

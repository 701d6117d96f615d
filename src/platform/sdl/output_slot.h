// The outputs the display shows the picture on at once, a window each (one
// per monitor): the presenting paths (renderer_path.h, surface_path.h) and
// the record of the picture on the screen (shown_picture.h) keep their state
// per output, and work on the output selected here.
#pragma once

inline constexpr int max_outputs = 16;

// The output the paths work on from now: 0 .. max_outputs - 1 (0 until set).
void select_output(int output);

// The output selected.
int selected_output();

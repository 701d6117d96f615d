// The monitors of the X screen whose root window is drawn on: one picture
// goes on each, not one across all of them.
#pragma once

#include "platform/sdl/picture_layout.h"

// The monitors the X server lists for the default screen (XRandR's
// monitors, which include those a user or a tool defines), in the root
// window's coordinates: fills areas (room for max_picture_areas) and
// returns how many; 0 where there is no such list (other systems, no
// XRandR extension or library).
int root_monitors(output_area* areas);

#include "platform/sdl/root_monitors.h"

// No X server: a root window is never drawn on.
int root_monitors(output_area*)
{
    return 0;
}

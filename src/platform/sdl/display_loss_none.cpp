// Systems whose display cannot go away under the demo, or where SDL reports
// its loss as the quit event: nothing to watch.
#include "platform/sdl/display_loss.h"

void end_on_lost_display() { }

void watch_display_connection(SDL_Window*) { }

void end_if_display_lost() { }

void explain_missing_display(char* hint, std::size_t size)
{
    if (size > 0)
        hint[0] = '\0';
}

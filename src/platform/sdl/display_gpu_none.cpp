// Systems whose display cannot be asked about a graphics card without
// loading a graphics driver: a renderer is made to tell.
#include "platform/sdl/display_gpu.h"

bool display_may_have_gpu(SDL_Window*)
{
    return true;
}

// Systems whose renderers SDL describes fully: no test of their own.
#include "platform/sdl/render_device.h"

bool device_draws_in_software(SDL_Renderer*)
{
    return false;
}

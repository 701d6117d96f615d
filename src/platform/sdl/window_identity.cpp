#include "platform/sdl/window_identity.h"

#include <SDL.h>

#ifndef AFTERGLOW_NO_WINDOW_ICON
// window_icon_rgba, window_icon_size: made at build time from the icon PNG.
#include "window_icon_pixels.h"
#endif

void name_window_class()
{
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", AFTERGLOW_APP_ID, 0);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", AFTERGLOW_APP_ID, 0);
}

void set_window_icon(SDL_Window* window)
{
#ifdef AFTERGLOW_NO_WINDOW_ICON
    (void)window;
#else
    if (window == nullptr)
        return;
    static_assert(sizeof window_icon_rgba == window_icon_size * window_icon_size * 4);
    // SDL only reads the pixels: it copies them into an icon of its own.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(window_icon_rgba),
                                                           window_icon_size, window_icon_size, 32, window_icon_size * 4,
                                                           SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr)
        return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
#endif
}

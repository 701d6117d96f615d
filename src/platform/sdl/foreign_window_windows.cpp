#include "platform/sdl/foreign_window.h"

#include <windows.h>

#include <SDL.h>
#include <SDL_syswm.h>

namespace {
HWND watched = nullptr;
}

std::uint64_t root_window_id()
{
    return 0;
}

// SDL hooks the window procedure of a window it is given, so its size
// changes and paints reach SDL as window events; its end is asked of
// Windows.
void watch_foreign_window(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WINDOWS)
        watched = info.info.win.window;
}

bool foreign_window_gone()
{
    return watched != nullptr && IsWindow(watched) == FALSE;
}

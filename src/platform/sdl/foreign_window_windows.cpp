#include "platform/sdl/foreign_window.h"

#include <cstdint>

#include <windows.h>

#include <SDL.h>

namespace {
// How often the picture is drawn again in another program's window, whose
// paint messages do not reach this process: the owner may have painted
// over it.
constexpr Uint64 repaint_ms = 1000;

HWND owner = nullptr;        // the other program's window
SDL_Window* drawn = nullptr; // SDL's window made from it
RECT area{};                 // its client area as SDL knows it
Uint64 last_repaint = 0;

HWND as_window(std::uint64_t id)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
}
} // namespace

const window_naming foreign_window_naming = window_naming::screensaver_handle;

std::uint64_t prepare_foreign_window(std::uint64_t id)
{
    owner = as_window(id);
    if (IsWindow(owner) == FALSE) {
        SDL_SetError("there is no window %llu", static_cast<unsigned long long>(id));
        owner = nullptr;
        return 0;
    }
    GetClientRect(owner, &area);
    return id;
}

std::uint64_t root_window_id()
{
    return 0;
}

// SDL draws into the window through its device context, which works across
// processes; its window procedure, and so its size and paint messages, stay
// with the owner.
void watch_foreign_window(SDL_Window* window)
{
    drawn = window;
    last_repaint = SDL_GetTicks64();
}

bool foreign_window_resized()
{
    RECT now;
    return owner != nullptr && GetClientRect(owner, &now) != FALSE &&
        (now.right != area.right || now.bottom != area.bottom);
}

// SDL's window is made anew whenever the size changes
// (foreign_window_resized), so SDL's own size is the window's.
bool foreign_window_size(int&, int&)
{
    return false;
}

bool foreign_window_gone()
{
    if (owner == nullptr)
        return false;
    if (IsWindow(owner) == FALSE)
        return true;
    const Uint64 ticks = SDL_GetTicks64();
    if (drawn != nullptr && ticks - last_repaint >= repaint_ms) {
        last_repaint = ticks;
        SDL_Event exposed{};
        exposed.type = SDL_WINDOWEVENT;
        exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
        exposed.window.windowID = SDL_GetWindowID(drawn);
        SDL_PushEvent(&exposed);
    }
    return false;
}

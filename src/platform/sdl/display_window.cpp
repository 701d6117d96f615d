// The display's windows: made on their monitor or taken from another
// program, followed through their events, switched to and from full screen,
// named and given the demo's icon.
#include "platform/sdl/display.h"

#include <cstdint>

#include <SDL.h>

#include "platform/sdl/display_internal.h"
#include "platform/sdl/display_system.h"
#include "screen/picture.h"

#ifndef AFTERGLOW_NO_WINDOW_ICON
// window_icon_rgba, window_icon_size: made at build time from the icon PNG.
#include "window_icon_pixels.h"
#endif

namespace {
// An ordinary window takes at most three quarters of its monitor's width
// and height.
constexpr int window_share_numerator = 3;
constexpr int window_share_denominator = 4;

// Window events that leave the window's contents to be drawn again, and
// monitors plugged in or out.
int note_window_event(void*, SDL_Event* event)
{
    if (event->type == SDL_DISPLAYEVENT)
        the_display.monitors_changed = true;
    if (event->type == SDL_WINDOWEVENT) {
        display_output* o = output_of_window(event->window.windowID);
        if (o == nullptr)
            return 1;
        switch (event->window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            o->redraw_requested = true;
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            the_display.display_changed = true;
            break;
        default:
            break;
        }
    }
    return 1;
}

// SDL's window made from another program's, watched for its size and end.
bool adopt_foreign_window()
{
    const std::uint64_t drawn_window = prepare_foreign_window(the_display.foreign_window);
    if (drawn_window == 0)
        return false;
    SDL_ClearError();
    out().window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(drawn_window)));
    if (out().window == nullptr && *SDL_GetError() == '\0')
        SDL_SetError("SDL could not use window %#llx", static_cast<unsigned long long>(the_display.foreign_window));
    if (out().window != nullptr)
        watch_foreign_window(out().window);
    return out().window != nullptr;
}

// The size of an ordinary window on the monitor: the picture at the largest
// whole factor that leaves a quarter of the monitor's usable area free, at
// least 1.
void window_size_on(int monitor, int& width, int& height)
{
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(monitor, &usable) != 0)
        SDL_GetDisplayBounds(monitor, &usable);
    const int factor = SDL_max(1,
                               SDL_min(usable.w * window_share_numerator / window_share_denominator / screen_width,
                                       usable.h * window_share_numerator / window_share_denominator / screen_height));
    width = factor * screen_width;
    height = factor * screen_height;
}

// Sets the window's icon to the application icon, built into the program
// from assets/icon-64.png, so that docks and task switchers show it. A
// failure leaves the window without an icon and reports nothing.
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
} // namespace

void set_display_window(std::uint64_t id)
{
    the_display.foreign_window = id;
}

void set_display_placement(const display_placement& p)
{
    the_display.placement = p;
}

display_output* output_of_window(std::uint32_t id)
{
    for (int i = 0; i < the_display.output_count; ++i)
        if (the_display.outputs[i].window != nullptr && SDL_GetWindowID(the_display.outputs[i].window) == id)
            return &the_display.outputs[i];
    return nullptr;
}

void watch_window_events()
{
    SDL_AddEventWatch(note_window_event, nullptr);
}

void stop_watching_window_events()
{
    SDL_DelEventWatch(note_window_event, nullptr);
}

bool create_window()
{
    if (the_display.foreign_window != 0)
        return adopt_foreign_window();
    const int monitor = out().monitor;
    SDL_ClearError();
    if (the_display.placement.windowed) {
        int width = 0;
        int height = 0;
        window_size_on(monitor, width, height);
        out().window = SDL_CreateWindow("afterglow", SDL_WINDOWPOS_CENTERED_DISPLAY(monitor),
                                        SDL_WINDOWPOS_CENTERED_DISPLAY(monitor), width, height, SDL_WINDOW_RESIZABLE);
    } else {
        // A window made at the desktop's size: one made small and switched
        // to full screen later is not resized on an X server without a
        // window manager.
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(monitor, &desktop) != 0)
            return false;
        out().window = SDL_CreateWindow("afterglow", SDL_WINDOWPOS_UNDEFINED_DISPLAY(monitor),
                                        SDL_WINDOWPOS_UNDEFINED_DISPLAY(monitor), desktop.w, desktop.h,
                                        SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    if (out().window == nullptr && *SDL_GetError() == '\0')
        SDL_SetError("SDL made no window");
    if (out().window != nullptr)
        set_window_icon(out().window);
    return out().window != nullptr;
}

void toggle_full_screen(std::uint32_t window_id)
{
    display_output* o = output_of_window(window_id);
    if (o == nullptr || the_display.foreign_window != 0)
        return;
    SDL_Window* w = o->window;
    if ((SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0) {
        // Back to an ordinary window of the usual size, centred on the
        // monitor the picture was on.
        const int monitor = SDL_max(SDL_GetWindowDisplayIndex(w), 0);
        int width = 0;
        int height = 0;
        window_size_on(monitor, width, height);
        SDL_SetWindowFullscreen(w, 0);
        SDL_SetWindowResizable(w, SDL_TRUE);
        SDL_SetWindowSize(w, width, height);
        SDL_SetWindowPosition(w, SDL_WINDOWPOS_CENTERED_DISPLAY(monitor), SDL_WINDOWPOS_CENTERED_DISPLAY(monitor));
        SDL_ShowCursor(SDL_ENABLE);
    } else {
        // Placed over the monitor first: an X server without a window
        // manager does not make a window full screen by itself.
        const int monitor = SDL_max(SDL_GetWindowDisplayIndex(w), 0);
        SDL_Rect bounds{0, 0, 0, 0};
        if (SDL_GetDisplayBounds(monitor, &bounds) == 0) {
            SDL_SetWindowPosition(w, bounds.x, bounds.y);
            SDL_SetWindowSize(w, bounds.w, bounds.h);
        }
        SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_ShowCursor(SDL_DISABLE);
    }
    o->redraw_requested = true;
}

void name_window_class()
{
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", AFTERGLOW_APP_ID, 0);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", AFTERGLOW_APP_ID, 0);
}

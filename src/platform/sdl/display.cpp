#include "platform/sdl/display.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include <SDL.h>

#include "platform/sdl/display_gpu.h"
#include "platform/sdl/display_seam.h"
#include "platform/sdl/foreign_window.h"
#include "platform/sdl/picture_layout.h"
#include "platform/sdl/refresh_clock.h"
#include "platform/sdl/renderer_path.h"
#include "platform/sdl/shown_picture.h"
#include "platform/sdl/surface_path.h"
#include "platform/sdl/window_identity.h"
#include "platform/system.h"
#include "screen/picture.h"

namespace {
constexpr int reason_length = 256;
// The largest window drawn into: 2 GiB of 32-bit pixels. Beyond it the int
// byte counts of SDL's X11 window surface overflow, and Mesa's software
// renderer crashes (at 32767 x 32767, for one).
constexpr long long max_window_bytes = 0x7fffffff;
constexpr long long window_pixel_bytes = 4;
// Video drivers of SDL 2 with no window surface of their own: SDL makes one
// as a streaming texture of a renderer it creates on the window, which
// uploads and draws the whole window again in every frame.
constexpr const char* surface_by_renderer_drivers[] = {"wayland"};

using steady = std::chrono::steady_clock;

SDL_Window* window = nullptr;
std::uint64_t foreign_window = 0;            // another program's window to draw into; 0: a window of our own
present_path path = present_path::automatic; // automatic: nothing open
display_counts counts{};

// Set by window events: the window's contents must be drawn again, the
// window may be on another display.
bool redraw_requested = true;
bool display_changed = true;

// On the renderer only because the window was too large for the scaler:
// back to the window surface once it fits again.
bool surface_when_it_fits = false;
// The window size at which neither path could be set up mid-run; no new
// attempt until the size changes.
int stuck_width = -1;
int stuck_height = -1;
// Set once the window has grown beyond max_window_bytes: nothing more is
// drawn, and the run ends (display_unusable).
bool too_large = false;
char too_large_reason[reason_length] = "";

// The program's own frame clock: ticks one frame period (a whole number of
// refresh periods) apart, in the phase of the first frame or of the
// renderer's last vsynced present.
pace_request pace = default_pace;
bool paced = true;
steady::duration refresh_period{};
steady::duration frame_period{};
steady::time_point tick_origin{};
bool ticking = false;

bool surface_backed_by_renderer()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr)
        for (const char* name : surface_by_renderer_drivers)
            if (SDL_strcmp(driver, name) == 0)
                return true;
    return false;
}

// True when the picture fills its area at a whole factor of the window's
// size, so that the renderer needs no render target for a remainder.
bool whole_factor_window()
{
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    const picture_layout layout = fit_picture(width, height);
    return layout.width == layout.factor * screen_width && layout.height == layout.factor * screen_height;
}

const char* path_words(present_path p)
{
    return p == present_path::renderer ? "renderer" : "window surface";
}

present_path other_path(present_path p)
{
    return p == present_path::renderer ? present_path::surface : present_path::renderer;
}

// Window events that leave the window's contents to be drawn again.
int note_window_event(void*, SDL_Event* event)
{
    if (event->type == SDL_WINDOWEVENT) {
        switch (event->window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            redraw_requested = true;
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            display_changed = true;
            break;
        default:
            break;
        }
    }
    return 1;
}

// The refresh period of the display the window is on (60 Hz where it does
// not say), and the frame period the pace makes of it.
void update_refresh_period()
{
    display_changed = false;
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    int hz = 0;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0)
        hz = mode.refresh_rate;
    counts.refresh_hz = known_refresh_hz(hz);
    counts.refreshes_per_frame = refreshes_per_frame(hz, pace);
    refresh_period = std::chrono::duration_cast<steady::duration>(std::chrono::seconds(1)) / counts.refresh_hz;
    frame_period = refresh_period * counts.refreshes_per_frame;
}

// Waits for the next tick of the refresh clock; the first frame starts it.
void keep_pace()
{
    if (display_changed)
        update_refresh_period();
    if (!paced)
        return;
    const steady::time_point now = steady::now();
    if (!ticking) {
        tick_origin = now;
        ticking = true;
        return;
    }
    const std::int64_t next = next_refresh_tick(now.time_since_epoch().count(), tick_origin.time_since_epoch().count(),
                                                frame_period.count());
    ++counts.refresh_waits;
    std::this_thread::sleep_until(steady::time_point(steady::duration(next)));
}

// A present that waited for the display's refresh sets the clock's phase;
// a frame shown for more than one refresh then waits out the others, so that
// the next present waits for the refresh after them.
void pace_kept_by_vsync()
{
    tick_origin = steady::now();
    ticking = true;
    if (display_changed)
        update_refresh_period();
    if (paced && counts.refreshes_per_frame > 1) {
        ++counts.refresh_waits;
        std::this_thread::sleep_until(tick_origin + refresh_period * (counts.refreshes_per_frame - 1));
    }
}

// The window's size in pixels: the system's own for another program's
// window, which its owner may have changed since SDL last heard.
void window_size(int& width, int& height)
{
    if (foreign_window == 0 || !foreign_window_size(width, height))
        SDL_GetWindowSizeInPixels(window, &width, &height);
}

// False, with SDL's error saying why, when the window is too large to draw
// into.
bool window_size_drawable()
{
    int width = 0;
    int height = 0;
    window_size(width, height);
    if (window_fits_drawing(width, height))
        return true;
    SDL_SetError("the window of %d x %d pixels is too large to draw into (at most %lld pixels)", width, height,
                 max_window_bytes / window_pixel_bytes);
    return false;
}

// SDL's window made from another program's, watched for its size and end.
bool adopt_foreign_window()
{
    const std::uint64_t drawn_window = prepare_foreign_window(foreign_window);
    if (drawn_window == 0)
        return false;
    SDL_ClearError();
    window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(drawn_window)));
    if (window == nullptr && *SDL_GetError() == '\0')
        SDL_SetError("SDL could not use window %#llx", static_cast<unsigned long long>(foreign_window));
    if (window != nullptr)
        watch_foreign_window(window);
    return window != nullptr;
}

bool create_window()
{
    if (foreign_window != 0)
        return adopt_foreign_window();
    // A window made at the desktop's size: one made small and switched to
    // full screen later is not resized on an X server without a window manager.
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0)
        return false;
    SDL_ClearError();
    window = SDL_CreateWindow("afterglow", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, desktop.w, desktop.h,
                              SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (window == nullptr && *SDL_GetError() == '\0')
        SDL_SetError("SDL made no window");
    if (window != nullptr)
        set_window_icon(window);
    return window != nullptr;
}

bool open_path(present_path p)
{
    if (p == present_path::renderer && open_renderer_path(window, false) == renderer_opening::opened) {
        path = present_path::renderer;
        return true;
    }
    if (p == present_path::surface && open_surface_path(window)) {
        path = present_path::surface;
        return true;
    }
    return false;
}

// The path p, else the other; on failure SDL's error names both reasons.
bool open_either(present_path p)
{
    if (open_path(p))
        return true;
    char first_reason[reason_length];
    SDL_strlcpy(first_reason, SDL_GetError(), sizeof first_reason);
    if (open_path(other_path(p))) {
        int width = 0;
        int height = 0;
        SDL_GetWindowSizeInPixels(window, &width, &height);
        surface_when_it_fits = p == present_path::surface && !surface_fits(width, height);
        return true;
    }
    char second_reason[reason_length];
    SDL_strlcpy(second_reason, SDL_GetError(), sizeof second_reason);
    SDL_SetError("%s: %s; %s: %s", path_words(p), first_reason, path_words(other_path(p)), second_reason);
    return false;
}

// Automatic: the renderer where a graphics card draws, the window surface
// otherwise. A renderer made only to find out is destroyed with its window,
// which takes the OpenGL driver it loaded along.
bool open_automatic()
{
    if (!display_may_have_gpu(window))
        return open_either(present_path::surface);
    // Where the window surface is itself drawn by a renderer (Wayland), a
    // renderer in software is kept at a whole factor: there it costs about
    // half what that surface costs, while a render target for a remainder
    // makes it cost more (measured under a headless sway, llvmpipe).
    const bool keep_software = surface_backed_by_renderer() && whole_factor_window();
    switch (open_renderer_path(window, !keep_software)) {
    case renderer_opening::opened:
        path = present_path::renderer;
        return true;
    case renderer_opening::software:
        SDL_DestroyWindow(window);
        window = nullptr;
        if (!create_window())
            return false;
        return open_either(present_path::surface);
    case renderer_opening::failed:
        break;
    }
    char renderer_reason[reason_length];
    SDL_strlcpy(renderer_reason, SDL_GetError(), sizeof renderer_reason);
    if (open_path(present_path::surface))
        return true;
    char surface_reason[reason_length];
    SDL_strlcpy(surface_reason, SDL_GetError(), sizeof surface_reason);
    SDL_SetError("renderer: %s; window surface: %s", renderer_reason, surface_reason);
    return false;
}

// The window surface can no longer be used (its format, or a window too
// large for the scaler): the renderer takes over. Where it cannot either,
// nothing is shown until the window's size changes.
void hand_over_to_renderer()
{
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    if (width == stuck_width && height == stuck_height)
        return;
    close_surface_path();
    if (open_path(present_path::renderer)) {
        surface_when_it_fits = !surface_fits(width, height);
        forget_shown_picture();
        stuck_width = stuck_height = -1;
        return;
    }
    stuck_width = width;
    stuck_height = height;
    open_surface_path(window);
}

// Back from the renderer to the window surface once the window fits the
// scaler again, releasing the renderer.
void return_to_surface_when_it_fits()
{
    int width = 0;
    int height = 0;
    if (!surface_when_it_fits || !renderer_output_size(width, height) || !surface_fits(width, height))
        return;
    surface_when_it_fits = false;
    close_renderer_path();
    forget_shown_picture();
    if (!open_path(present_path::surface))
        open_path(present_path::renderer);
}

// The renderer's present, paced by its vsync where it has one that waits and
// by the refresh clock otherwise.
void show_through_renderer(row_band band, bool redraw)
{
    const renderer_present shown = present_through_renderer(band.first <= band.last, redraw);
    if (shown == renderer_present::new_picture) {
        picture_shown(band);
        ++counts.pictures_sent;
    }
    if (shown != renderer_present::skipped && renderer_has_vsync())
        pace_kept_by_vsync();
    else
        keep_pace();
}

// Scaled into the window surface, the refresh awaited, then sent.
void present_on_surface(row_band band, bool redraw)
{
    const surface_draw drawn = draw_into_surface(band.first, band.last, redraw);
    if (drawn == surface_draw::unusable) {
        hand_over_to_renderer();
        if (path == present_path::renderer) {
            show_through_renderer({0, screen_height - 1}, true);
            return;
        }
    }
    keep_pace();
    if (drawn == surface_draw::drawn) {
        send_surface();
        picture_shown(band);
        ++counts.pictures_sent;
    }
}

void present_on_renderer(row_band band, bool redraw)
{
    return_to_surface_when_it_fits();
    if (path == present_path::surface)
        present_on_surface({0, screen_height - 1}, true);
    else
        show_through_renderer(band, redraw);
}
} // namespace

void set_display_window(std::uint64_t id)
{
    foreign_window = id;
}

void set_frame_pace(pace_request p)
{
    pace = p;
}

present_path present_path_asked()
{
    const char* asked = SDL_getenv("AFTERGLOW_PRESENT");
    if (asked != nullptr && SDL_strcmp(asked, "renderer") == 0)
        return present_path::renderer;
    if (asked != nullptr && SDL_strcmp(asked, "surface") == 0)
        return present_path::surface;
    return present_path::automatic;
}

bool open_display(present_path wanted)
{
    // The window surface must be plain memory sent to the display, not a
    // texture that a software GL draws again over the whole window in
    // every frame; SDL decides that when the first window surface is made.
    // Where SDL has no other kind (Wayland), the texture is allowed, unless
    // SDL_FRAMEBUFFER_ACCELERATION says otherwise, so that the surface path
    // can be had at all.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, surface_backed_by_renderer() ? "1" : "0");

    counts = {};
    forget_shown_picture();
    redraw_requested = true;
    display_changed = true;
    ticking = false;
    surface_when_it_fits = false;
    stuck_width = stuck_height = -1;
    paced = pace.kind != pace_kind::unpaced;
    too_large = false;
    if (!create_window())
        return false;
    if (!window_size_drawable()) {
        char reason[reason_length];
        SDL_strlcpy(reason, SDL_GetError(), sizeof reason);
        close_display();
        SDL_SetError("%s", reason);
        return false;
    }
    SDL_AddEventWatch(note_window_event, nullptr);

    const bool opened = wanted == present_path::automatic ? open_automatic() : open_either(wanted);
    if (!opened) {
        char reason[2 * reason_length];
        SDL_strlcpy(reason, SDL_GetError(), sizeof reason);
        close_display();
        SDL_SetError("%s", reason);
        return false;
    }
    watch_display_connection(window);
    return true;
}

bool window_fits_drawing(int width, int height)
{
    return static_cast<long long>(width) * height * window_pixel_bytes <= max_window_bytes;
}

void present_screen()
{
    if (too_large)
        return;
    // Checked before anything is sent: a path handed a window this large
    // would crash in the library drawing it.
    if (window != nullptr && !window_size_drawable()) {
        too_large = true;
        SDL_strlcpy(too_large_reason, SDL_GetError(), sizeof too_large_reason);
        return;
    }
    // SDL's window made anew from another program's window whose new size
    // it cannot take in; where neither path opens again, nothing is shown.
    if (foreign_window != 0 && foreign_window_resized()) {
        const present_path p = path;
        close_display();
        if (!open_display(p))
            open_display(other_path(p));
    }
    ++counts.frames;
    const row_band band = changed_rows();
    const bool redraw = redraw_requested;
    redraw_requested = false;
    if (path == present_path::surface)
        present_on_surface(band, redraw);
    else if (path == present_path::renderer)
        present_on_renderer(band, redraw);
}

const char* display_unusable()
{
    return too_large ? too_large_reason : nullptr;
}

void close_display()
{
    close_renderer_path();
    close_surface_path();
    SDL_DelEventWatch(note_window_event, nullptr);
    if (window != nullptr)
        SDL_DestroyWindow(window);
    window = nullptr;
    forget_shown_picture();
    ticking = false;
    path = present_path::automatic;
}

present_path current_present_path()
{
    return path;
}

SDL_Window* display_window()
{
    return window;
}

display_counts display_counters()
{
    return counts;
}

// Bringing each frame to the display: to every output through its path,
// the picture on each screen kept so that only what changed is sent, and the
// pace kept by the renderer's vsync or the program's own clock.
#include "platform/sdl/display.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#include <SDL.h>

#include "platform/sdl/display_internal.h"
#include "platform/sdl/display_system.h"
#include "screen/picture.h"

namespace {
// The largest window drawn into: 2 GiB of 32-bit pixels. Beyond it the int
// byte counts of SDL's X11 window surface overflow, and Mesa's software
// renderer crashes (at 32767 x 32767, for one).
constexpr long long max_window_bytes = 0x7fffffff;
constexpr long long window_pixel_bytes = 4;

using steady = std::chrono::steady_clock;

display_counts counts{};

// Set once a window has grown beyond max_window_bytes: nothing more is
// drawn, and the run ends (display_unusable).
bool too_large = false;
char too_large_reason[display_reason_length] = "";

// The program's own frame clock: ticks one frame period (a whole number of
// refresh periods) apart, in the phase of the first frame or of the
// renderer's last vsynced present.
pace_request pace = default_pace;
bool paced = true;
steady::duration refresh_period{};
steady::duration frame_period{};
steady::time_point tick_origin{};
bool ticking = false;

// The picture on each output's screen, as last sent (changed_rows).
struct shown_slot {
    unsigned char shown[picture_bytes];
    bool shown_known = false;
};

shown_slot slots[max_outputs];

shown_slot& slot()
{
    return slots[selected_output()];
}

bool same_row(int row)
{
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(row) * row_bytes;
    return std::memcmp(slot().shown + at, screen_buf + at, row_bytes) == 0;
}

// The refresh period of the display the first open window is on (60 Hz
// where it does not say), and the frame period the pace makes of it.
void update_refresh_period()
{
    the_display.display_changed = false;
    SDL_DisplayMode mode;
    int display = -1;
    for (int i = 0; i < the_display.output_count && display < 0; ++i)
        if (the_display.outputs[i].window != nullptr)
            display = SDL_GetWindowDisplayIndex(the_display.outputs[i].window);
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
    if (the_display.display_changed)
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
    if (the_display.display_changed)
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
    if (the_display.foreign_window == 0 || !foreign_window_size(width, height))
        SDL_GetWindowSizeInPixels(out().window, &width, &height);
}

// The window surface can no longer be used (its format, or a window too
// large for the scaler): the renderer takes over. Where it cannot either,
// nothing is shown until the window's size changes.
void hand_over_to_renderer()
{
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(out().window, &width, &height);
    if (width == out().stuck_width && height == out().stuck_height)
        return;
    close_surface_path();
    if (open_path(present_path::renderer)) {
        out().surface_when_it_fits = !surface_fits(width, height);
        forget_shown_picture();
        out().stuck_width = out().stuck_height = -1;
        return;
    }
    out().stuck_width = width;
    out().stuck_height = height;
    open_surface_path(out().window);
}

// Back from the renderer to the window surface once the window fits the
// scaler again, releasing the renderer.
void return_to_surface_when_it_fits()
{
    int width = 0;
    int height = 0;
    if (!out().surface_when_it_fits || !renderer_output_size(width, height) || !surface_fits(width, height))
        return;
    out().surface_when_it_fits = false;
    close_renderer_path();
    forget_shown_picture();
    if (!open_path(present_path::surface))
        open_path(present_path::renderer);
}

// The renderer's present; true when it waited for the display's refresh
// (the renderer's vsync), which then keeps the pace.
bool show_through_renderer(row_band band, bool redraw)
{
    const renderer_present shown = present_through_renderer(band.first <= band.last, redraw);
    if (shown == renderer_present::new_picture) {
        picture_shown(band);
        ++counts.pictures_sent;
    }
    return shown != renderer_present::skipped && renderer_has_vsync();
}

// Scaled into the window surface, to be sent once the refresh is awaited
// (send_output); true when the renderer took over and its present waited.
bool present_on_surface(row_band band, bool redraw)
{
    const surface_draw drawn = draw_into_surface(band.first, band.last, redraw);
    if (drawn == surface_draw::unusable) {
        hand_over_to_renderer();
        if (out().path == present_path::renderer)
            return show_through_renderer({0, screen_height - 1}, true);
    }
    out().to_send = drawn == surface_draw::drawn;
    out().sent_band = band;
    return false;
}

bool present_on_renderer(row_band band, bool redraw)
{
    return_to_surface_when_it_fits();
    if (out().path == present_path::surface)
        return present_on_surface({0, screen_height - 1}, true);
    return show_through_renderer(band, redraw);
}

// The first half of a frame on the selected output: the renderer presents,
// the window surface is drawn into. True when a present waited for vsync.
bool present_output()
{
    out().to_send = false;
    const row_band band = changed_rows();
    const bool redraw = out().redraw_requested;
    out().redraw_requested = false;
    if (out().path == present_path::surface)
        return present_on_surface(band, redraw);
    if (out().path == present_path::renderer)
        return present_on_renderer(band, redraw);
    return false;
}

// The second half, after the wait: the window surface drawn is sent.
void send_output()
{
    if (!out().to_send)
        return;
    out().to_send = false;
    send_surface();
    picture_shown(out().sent_band);
    ++counts.pictures_sent;
}
} // namespace

row_band changed_rows()
{
    if (!slot().shown_known)
        return {0, screen_height - 1};
    row_band band = {0, screen_height - 1};
    while (band.first < screen_height && same_row(band.first))
        ++band.first;
    if (band.first == screen_height)
        return {screen_height, screen_height - 1};
    while (same_row(band.last))
        --band.last;
    return band;
}

void picture_shown(row_band band)
{
    if (!slot().shown_known)
        band = {0, screen_height - 1};
    if (band.first <= band.last) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(band.first) * row_bytes;
        std::memcpy(slot().shown + at, screen_buf + at,
                    static_cast<std::size_t>(band.last - band.first + 1) * row_bytes);
    }
    slot().shown_known = true;
}

void forget_shown_picture()
{
    slot().shown_known = false;
}

std::int64_t next_refresh_tick(std::int64_t now, std::int64_t origin, std::int64_t period)
{
    if (now < origin)
        return origin;
    return origin + ((now - origin) / period + 1) * period;
}

void set_frame_pace(pace_request p)
{
    pace = p;
}

void start_presenting()
{
    counts = {};
    ticking = false;
    paced = pace.kind != pace_kind::unpaced;
    too_large = false;
}

void stop_presenting()
{
    ticking = false;
}

// False, with SDL's error saying why, when the selected output's window is
// too large to draw into.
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
    for (int i = 0; i < the_display.output_count; ++i) {
        select_output(i);
        if (out().window != nullptr && !window_size_drawable()) {
            too_large = true;
            SDL_strlcpy(too_large_reason, SDL_GetError(), sizeof too_large_reason);
            select_output(0);
            return;
        }
    }
    // SDL's window made anew from another program's window whose new size
    // it cannot take in; where neither path opens again, nothing is shown.
    if (the_display.foreign_window != 0 && foreign_window_resized()) {
        select_output(0);
        const present_path p = out().path;
        close_output();
        if (!open_output(p))
            open_output(other_path(p));
    }
    if (the_display.monitors_changed)
        close_outputs_of_lost_monitors();
    ++counts.frames;
    // Each window gets the same frame: the renderers present, the window
    // surfaces are drawn; one wait for the refresh; the surfaces are sent.
    bool vsynced = false;
    for (int i = 0; i < the_display.output_count; ++i) {
        select_output(i);
        if (out().window != nullptr && present_output())
            vsynced = true;
    }
    if (vsynced)
        pace_kept_by_vsync();
    else
        keep_pace();
    for (int i = 0; i < the_display.output_count; ++i) {
        select_output(i);
        send_output();
    }
    select_output(0);
}

const char* display_unusable()
{
    return too_large ? too_large_reason : nullptr;
}

display_counts display_counters()
{
    return counts;
}

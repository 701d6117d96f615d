#include "platform/sdl/display.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include <SDL.h>

#include "platform/sdl/display_gpu.h"
#include "platform/sdl/display_loss.h"
#include "platform/sdl/display_seam.h"
#include "platform/sdl/foreign_window.h"
#include "platform/sdl/output_slot.h"
#include "platform/sdl/picture_layout.h"
#include "platform/sdl/refresh_clock.h"
#include "platform/sdl/renderer_path.h"
#include "platform/sdl/shown_picture.h"
#include "platform/sdl/surface_path.h"
#include "platform/sdl/window_identity.h"
#include "screen/picture.h"

namespace {
constexpr int reason_length = 256;
constexpr int monitor_name_length = 128;
// An ordinary window takes at most three quarters of its monitor's width
// and height.
constexpr int window_share_numerator = 3;
constexpr int window_share_denominator = 4;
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

// One window per monitor shown on (one when drawing into another program's
// window), each with the state of its presenting path.
struct output {
    SDL_Window* window = nullptr;
    present_path path = present_path::automatic; // automatic: nothing open
    // Set by window events: the window's contents must be drawn again.
    bool redraw_requested = true;
    // On the renderer only because the window was too large for the
    // scaler: back to the window surface once it fits again.
    bool surface_when_it_fits = false;
    // The window size at which neither path could be set up mid-run; no new
    // attempt until the size changes.
    int stuck_width = -1;
    int stuck_height = -1;
    bool to_send = false; // drawn into its window surface, to be sent after the wait
    row_band sent_band{0, 0};
    int monitor = 0; // the index of the monitor it was opened on
    char monitor_name[monitor_name_length] = {};
};

output outputs[max_outputs];
int output_count = 0; // outputs[0 .. output_count - 1] are open or were closed with their monitor

std::uint64_t foreign_window = 0; // another program's window to draw into; 0: windows of our own
display_placement placement{};
display_counts counts{};

// The window may be on another display; the list of monitors has changed.
bool display_changed = true;
bool monitors_changed = false;

output& out()
{
    return outputs[selected_output()];
}
// Set once a window has grown beyond max_window_bytes: nothing more is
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
    SDL_GetWindowSizeInPixels(out().window, &width, &height);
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

// The open output whose window has the id; null for none.
output* output_of_window(Uint32 id)
{
    for (int i = 0; i < output_count; ++i)
        if (outputs[i].window != nullptr && SDL_GetWindowID(outputs[i].window) == id)
            return &outputs[i];
    return nullptr;
}

// Window events that leave the window's contents to be drawn again, and
// monitors plugged in or out.
int note_window_event(void*, SDL_Event* event)
{
    if (event->type == SDL_DISPLAYEVENT)
        monitors_changed = true;
    if (event->type == SDL_WINDOWEVENT) {
        output* o = output_of_window(event->window.windowID);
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
            display_changed = true;
            break;
        default:
            break;
        }
    }
    return 1;
}

// The refresh period of the display the first open window is on (60 Hz
// where it does not say), and the frame period the pace makes of it.
void update_refresh_period()
{
    display_changed = false;
    SDL_DisplayMode mode;
    int display = -1;
    for (int i = 0; i < output_count && display < 0; ++i)
        if (outputs[i].window != nullptr)
            display = SDL_GetWindowDisplayIndex(outputs[i].window);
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
        SDL_GetWindowSizeInPixels(out().window, &width, &height);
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

// SDL's window made from another program's, watched for its size and end.
bool adopt_foreign_window()
{
    const std::uint64_t drawn_window = prepare_foreign_window(foreign_window);
    if (drawn_window == 0)
        return false;
    SDL_ClearError();
    out().window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(drawn_window)));
    if (out().window == nullptr && *SDL_GetError() == '\0')
        SDL_SetError("SDL could not use window %#llx", static_cast<unsigned long long>(foreign_window));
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

bool create_window()
{
    if (foreign_window != 0)
        return adopt_foreign_window();
    const int monitor = out().monitor;
    SDL_ClearError();
    if (placement.windowed) {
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

bool open_path(present_path p)
{
    if (p == present_path::renderer && open_renderer_path(out().window, false) == renderer_opening::opened) {
        out().path = present_path::renderer;
        return true;
    }
    if (p == present_path::surface && open_surface_path(out().window)) {
        out().path = present_path::surface;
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
        SDL_GetWindowSizeInPixels(out().window, &width, &height);
        out().surface_when_it_fits = p == present_path::surface && !surface_fits(width, height);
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
    if (!display_may_have_gpu(out().window))
        return open_either(present_path::surface);
    // Where the window surface is itself drawn by a renderer (Wayland), a
    // renderer in software is kept at a whole factor: there it costs about
    // half what that surface costs, while a render target for a remainder
    // makes it cost more (measured under a headless sway, llvmpipe).
    const bool keep_software = surface_backed_by_renderer() && whole_factor_window();
    switch (open_renderer_path(out().window, !keep_software)) {
    case renderer_opening::opened:
        out().path = present_path::renderer;
        return true;
    case renderer_opening::software:
        SDL_DestroyWindow(out().window);
        out().window = nullptr;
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
// Notes the name of the monitor the selected output opens on, to tell later
// that it has been unplugged.
void note_monitor()
{
    const char* name = SDL_GetDisplayName(out().monitor);
    SDL_strlcpy(out().monitor_name, name != nullptr ? name : "", sizeof out().monitor_name);
}

// True while a monitor of the output's name is plugged in.
bool monitor_present(const output& o)
{
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetDisplayName(i);
        if (name != nullptr && SDL_strcmp(name, o.monitor_name) == 0)
            return true;
    }
    return false;
}

// Closes the selected output's paths and window.
void close_output()
{
    close_renderer_path();
    close_surface_path();
    if (out().window != nullptr)
        SDL_DestroyWindow(out().window);
    out().window = nullptr;
    forget_shown_picture();
    out().path = present_path::automatic;
    out().to_send = false;
}

// Opens the selected output's window and its path, on its monitor.
bool open_output(present_path wanted)
{
    out().redraw_requested = true;
    out().surface_when_it_fits = false;
    out().stuck_width = out().stuck_height = -1;
    out().to_send = false;
    forget_shown_picture();
    note_monitor();
    if (!create_window())
        return false;
    if (!window_size_drawable())
        return false;
    return wanted == present_path::automatic ? open_automatic() : open_either(wanted);
}

// Where several windows are open, the windows whose monitor was unplugged
// are closed; the others play on. The last window is kept (the system
// moves it to a monitor that is left), so that the demo never plays unseen.
void close_outputs_of_lost_monitors()
{
    monitors_changed = false;
    for (int i = 0; i < output_count; ++i) {
        select_output(i);
        if (out().window != nullptr && open_output_count() > 1 && !monitor_present(out()))
            close_output();
    }
}
} // namespace

void set_display_window(std::uint64_t id)
{
    foreign_window = id;
}

void set_display_placement(const display_placement& p)
{
    placement = p;
}

int monitor_count()
{
    return SDL_GetNumVideoDisplays();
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
    display_changed = true;
    monitors_changed = false;
    ticking = false;
    paced = pace.kind != pace_kind::unpaced;
    too_large = false;

    int first = SDL_max(placement.first_monitor, 0);
    int count = 1;
    if (foreign_window == 0 && placement.every_monitor) {
        first = 0;
        count = SDL_clamp(SDL_GetNumVideoDisplays(), 1, max_outputs);
    }
    // Each window waiting for its own vsync would divide the pace by the
    // number of windows: with several, the program's own clock keeps it.
    if (count > 1)
        SDL_SetHintWithPriority(SDL_HINT_RENDER_VSYNC, "0", SDL_HINT_OVERRIDE);
    SDL_AddEventWatch(note_window_event, nullptr);
    output_count = count;
    for (int i = 0; i < count; ++i) {
        select_output(i);
        out().monitor = first + i;
        if (!open_output(wanted)) {
            char reason[2 * reason_length];
            SDL_strlcpy(reason, SDL_GetError(), sizeof reason);
            close_display();
            SDL_SetError("%s", reason);
            return false;
        }
    }
    select_output(0);
    watch_display_connection(out().window);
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
    for (int i = 0; i < output_count; ++i) {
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
    if (foreign_window != 0 && foreign_window_resized()) {
        select_output(0);
        const present_path p = out().path;
        close_output();
        if (!open_output(p))
            open_output(other_path(p));
    }
    if (monitors_changed)
        close_outputs_of_lost_monitors();
    ++counts.frames;
    // Each window gets the same frame: the renderers present, the window
    // surfaces are drawn; one wait for the refresh; the surfaces are sent.
    bool vsynced = false;
    for (int i = 0; i < output_count; ++i) {
        select_output(i);
        if (out().window != nullptr && present_output())
            vsynced = true;
    }
    if (vsynced)
        pace_kept_by_vsync();
    else
        keep_pace();
    for (int i = 0; i < output_count; ++i) {
        select_output(i);
        send_output();
    }
    select_output(0);
}

void toggle_full_screen(std::uint32_t window_id)
{
    output* o = output_of_window(window_id);
    if (o == nullptr || foreign_window != 0)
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

const char* display_unusable()
{
    return too_large ? too_large_reason : nullptr;
}

void close_display()
{
    for (int i = 0; i < output_count; ++i) {
        select_output(i);
        close_output();
    }
    // The paths of output 0 are closed even when none was counted open.
    select_output(0);
    close_output();
    output_count = 0;
    SDL_DelEventWatch(note_window_event, nullptr);
    ticking = false;
}

present_path current_present_path()
{
    return outputs[0].path;
}

SDL_Window* display_window()
{
    return outputs[0].window;
}

display_counts display_counters()
{
    return counts;
}

int open_output_count()
{
    int n = 0;
    for (int i = 0; i < output_count; ++i)
        if (outputs[i].window != nullptr)
            ++n;
    return n;
}

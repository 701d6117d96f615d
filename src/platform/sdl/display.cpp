// Opening and closing the display: an output (a window) per monitor shown
// on, or another program's window, and the path each presents through;
// where the picture goes on each.
#include "platform/sdl/display.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <SDL.h>

#include "platform/sdl/display_internal.h"
#include "platform/sdl/display_system.h"
#include "screen/picture.h"

namespace {
constexpr int aspect_width = 4;
constexpr int aspect_height = 3;
// Video drivers of SDL 2 with no window surface of their own: SDL makes one
// as a streaming texture of a renderer it creates on the window, which
// uploads and draws the whole window again in every frame.
constexpr const char* surface_by_renderer_drivers[] = {"wayland"};

int selected = 0; // the output the paths work on (select_output)

// The areas of an output that each show a whole picture (set_picture_areas).
output_area areas[max_picture_areas];
int area_count = 0;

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

// The path p, else the other; on failure SDL's error names both reasons.
bool open_either(present_path p)
{
    if (open_path(p))
        return true;
    char first_reason[display_reason_length];
    SDL_strlcpy(first_reason, SDL_GetError(), sizeof first_reason);
    if (open_path(other_path(p))) {
        int width = 0;
        int height = 0;
        SDL_GetWindowSizeInPixels(out().window, &width, &height);
        out().surface_when_it_fits = p == present_path::surface && !surface_fits(width, height);
        return true;
    }
    char second_reason[display_reason_length];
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
    char renderer_reason[display_reason_length];
    SDL_strlcpy(renderer_reason, SDL_GetError(), sizeof renderer_reason);
    if (open_path(present_path::surface))
        return true;
    char surface_reason[display_reason_length];
    SDL_strlcpy(surface_reason, SDL_GetError(), sizeof surface_reason);
    SDL_SetError("renderer: %s; window surface: %s", renderer_reason, surface_reason);
    return false;
}

// Notes the name of the monitor the selected output opens on, to tell later
// that it has been unplugged.
void note_monitor()
{
    const char* name = SDL_GetDisplayName(out().monitor);
    SDL_strlcpy(out().monitor_name, name != nullptr ? name : "", sizeof out().monitor_name);
}

// True while a monitor of the output's name is plugged in.
bool monitor_present(const display_output& o)
{
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetDisplayName(i);
        if (name != nullptr && SDL_strcmp(name, o.monitor_name) == 0)
            return true;
    }
    return false;
}
} // namespace

display_state the_display;

void select_output(int output)
{
    selected = output;
}

int selected_output()
{
    return selected;
}

display_output& out()
{
    return the_display.outputs[selected_output()];
}

present_path other_path(present_path p)
{
    return p == present_path::renderer ? present_path::surface : present_path::renderer;
}

void set_picture_areas(const output_area* a, int count)
{
    area_count = std::clamp(count, 0, max_picture_areas);
    std::copy(a, a + area_count, areas);
}

int fit_pictures(int output_width, int output_height, picture_layout* layouts)
{
    int n = 0;
    for (int i = 0; i < area_count; ++i) {
        const int left = std::max(areas[i].x, 0);
        const int top = std::max(areas[i].y, 0);
        const int right = std::min(areas[i].x + areas[i].width, output_width);
        const int bottom = std::min(areas[i].y + areas[i].height, output_height);
        if (right <= left || bottom <= top)
            continue;
        picture_layout l = fit_picture(right - left, bottom - top);
        l.x += left;
        l.y += top;
        layouts[n++] = l;
    }
    if (n == 0)
        layouts[n++] = fit_picture(output_width, output_height);
    return n;
}

picture_layout fit_picture(int output_width, int output_height)
{
    picture_layout layout{};
    const int w = std::max(output_width, 0);
    const int h = std::max(output_height, 0);
    if (static_cast<long long>(w) * aspect_height >= static_cast<long long>(h) * aspect_width) {
        layout.height = h;
        layout.width = static_cast<int>(static_cast<long long>(h) * aspect_width / aspect_height);
    } else {
        layout.width = w;
        layout.height = static_cast<int>(static_cast<long long>(w) * aspect_height / aspect_width);
    }
    layout.x = (w - layout.width) / 2;
    layout.y = (h - layout.height) / 2;
    layout.factor = std::max(1, std::min(layout.width / screen_width, layout.height / screen_height));
    return layout;
}

void copy_rows(unsigned char* pixels, int pitch, int rows)
{
    rows = std::min(rows, screen_height);
    for (int r = 0; r < rows; ++r)
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(r) * pitch, screen_buf + row_bytes * r, row_bytes);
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
    the_display.monitors_changed = false;
    for (int i = 0; i < the_display.output_count; ++i) {
        select_output(i);
        if (out().window != nullptr && open_output_count() > 1 && !monitor_present(out()))
            close_output();
    }
}

int monitor_count()
{
    return SDL_GetNumVideoDisplays();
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

    start_presenting();
    the_display.display_changed = true;
    the_display.monitors_changed = false;

    int first = SDL_max(the_display.placement.first_monitor, 0);
    int count = 1;
    if (the_display.foreign_window == 0 && the_display.placement.every_monitor) {
        first = 0;
        count = SDL_clamp(SDL_GetNumVideoDisplays(), 1, max_outputs);
    }
    // Each window waiting for its own vsync would divide the pace by the
    // number of windows: with several, the program's own clock keeps it.
    if (count > 1)
        SDL_SetHintWithPriority(SDL_HINT_RENDER_VSYNC, "0", SDL_HINT_OVERRIDE);
    watch_window_events();
    the_display.output_count = count;
    for (int i = 0; i < count; ++i) {
        select_output(i);
        out().monitor = first + i;
        if (!open_output(wanted)) {
            char reason[2 * display_reason_length];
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

void close_display()
{
    for (int i = 0; i < the_display.output_count; ++i) {
        select_output(i);
        close_output();
    }
    // The paths of output 0 are closed even when none was counted open.
    select_output(0);
    close_output();
    the_display.output_count = 0;
    stop_watching_window_events();
    stop_presenting();
}

present_path current_present_path()
{
    return the_display.outputs[0].path;
}

SDL_Window* display_window()
{
    return the_display.outputs[0].window;
}

int open_output_count()
{
    int n = 0;
    for (int i = 0; i < the_display.output_count; ++i)
        if (the_display.outputs[i].window != nullptr)
            ++n;
    return n;
}

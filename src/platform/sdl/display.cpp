#include "platform/sdl/display.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include <SDL.h>

#include "platform/sdl/sharp_scale.h"
#ifdef _WIN32
#include "platform/windows/render_device.h"
#endif
#include "screen/screen.h"

namespace {
constexpr int aspect_width = 4;
constexpr int aspect_height = 3;
constexpr int fallback_refresh_hz = 60;
constexpr unsigned gl_renderer_enum = 0x1F01; // GL_RENDERER
constexpr const char* software_rasterisers[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};

using steady = std::chrono::steady_clock;

SDL_Window* window = nullptr;
present_path path = present_path::automatic; // automatic: nothing open

// Renderer path.
SDL_Renderer* renderer = nullptr;
SDL_Texture* screen_texture = nullptr;   // 320 x 240 BGR24, streaming, nearest
SDL_Texture* prescale_texture = nullptr; // whole multiple of 320 x 240, target, linear
int prescale_factor = 0;                 // factor of prescale_texture, 0 when none
bool targets_supported = false;
int max_texture_width = 0; // 0: the renderer names no limit
int max_texture_height = 0;
int texture_rows = 0;  // rows of screen_texture
int fitted_width = -1; // output size the layout was made for
int fitted_height = -1;
SDL_Rect picture_rect = {0, 0, 0, 0};

// Surface path.
SDL_Surface* surface = nullptr; // the window surface the layout was made for
int surface_width = -1;
int surface_height = -1;
bool repaint_window = true; // the border must be painted and the whole window sent
bool paced = true;
steady::duration refresh_period{};
steady::time_point tick_origin{};
bool ticking = false;

// Case-insensitive: does text contain word?
bool contains_word(const char* text, const char* word)
{
    const std::size_t n = std::strlen(word);
    for (const char* p = text; *p != '\0'; ++p)
        if (SDL_strncasecmp(p, word, n) == 0)
            return true;
    return false;
}

// GL_RENDERER of the current OpenGL context, or null.
const char* current_gl_renderer()
{
    if (SDL_GL_GetCurrentContext() == nullptr)
        return nullptr;
    using get_string = const unsigned char* (*)(unsigned);
    const auto fn = reinterpret_cast<get_string>(SDL_GL_GetProcAddress("glGetString"));
    return fn != nullptr ? reinterpret_cast<const char*>(fn(gl_renderer_enum)) : nullptr;
}

void destroy_renderer()
{
    if (renderer != nullptr)
        SDL_DestroyRenderer(renderer); // and its textures
    renderer = nullptr;
    screen_texture = nullptr;
    prescale_texture = nullptr;
    prescale_factor = 0;
    fitted_width = fitted_height = -1;
}

// Any renderer with vsync (SDL_RENDER_VSYNC may turn it off), else SDL's
// software renderer.
bool create_renderer()
{
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (renderer == nullptr)
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    return renderer != nullptr;
}

bool renderer_draws_in_software()
{
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0)
        return false;
    const bool gl = SDL_strncmp(info.name, "opengl", 6) == 0;
#ifdef _WIN32
    // Direct3D on a software adapter, which SDL reports as accelerated.
    if (direct3d_draws_in_software(renderer))
        return true;
#endif
    return software_rendering(info.name, info.flags, gl ? current_gl_renderer() : nullptr);
}

// The prescale texture takes the window's pixel format where the renderer
// offers it, so that the final stretch needs no conversion through temporary
// surfaces in every frame; otherwise ARGB8888.
Uint32 prescale_format()
{
    const Uint32 window_format = SDL_GetWindowPixelFormat(window);
    SDL_RendererInfo info;
    if (window_format != SDL_PIXELFORMAT_UNKNOWN && SDL_GetRendererInfo(renderer, &info) == 0)
        for (Uint32 i = 0; i < info.num_texture_formats; ++i)
            if (info.texture_formats[i] == window_format)
                return window_format;
    return SDL_PIXELFORMAT_ARGB8888;
}

// Lays the picture out for an output of width x height: sets picture_rect
// and, where a remainder is left after the whole factor and the renderer has
// render targets, makes prescale_texture the size of the whole-factor
// enlargement (kept when the factor is unchanged). Without a prescale texture
// the picture goes to its final size with nearest-neighbour sampling, which
// at a whole factor is the enlargement itself.
void fit_to_output(int width, int height)
{
    const picture_layout layout = fit_picture(width, height);
    picture_rect = {layout.x, layout.y, layout.width, layout.height};
    fitted_width = width;
    fitted_height = height;

    int factor = layout.factor;
    if (max_texture_width > 0)
        factor = std::min(factor, max_texture_width / screen_width);
    if (max_texture_height > 0)
        factor = std::min(factor, max_texture_height / screen_height);
    factor = std::max(factor, 1);
    const bool remainder = layout.width != factor * screen_width || layout.height != factor * screen_height;
    if (!targets_supported || !remainder) {
        if (prescale_texture != nullptr)
            SDL_DestroyTexture(prescale_texture);
        prescale_texture = nullptr;
        prescale_factor = 0;
        return;
    }
    if (prescale_texture != nullptr && factor == prescale_factor)
        return;

    if (prescale_texture != nullptr)
        SDL_DestroyTexture(prescale_texture);
    prescale_factor = 0;
    prescale_texture = SDL_CreateTexture(renderer, prescale_format(), SDL_TEXTUREACCESS_TARGET, factor * screen_width,
                                         factor * screen_height);
    if (prescale_texture == nullptr)
        return;
    SDL_SetTextureBlendMode(prescale_texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(prescale_texture, SDL_ScaleModeLinear);
    prescale_factor = factor;
}

// Makes the texture and the layout for the renderer already created.
bool finish_renderer_path()
{
    // BGR24 keeps the bytes blue, green, red in memory, as in screen_buf.
    screen_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING, screen_width,
                                       screen_height);
    if (screen_texture == nullptr)
        return false;
    SDL_SetTextureBlendMode(screen_texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(screen_texture, SDL_ScaleModeNearest);
    if (SDL_QueryTexture(screen_texture, nullptr, nullptr, nullptr, &texture_rows) != 0)
        return false;

    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0) {
        max_texture_width = info.max_texture_width;
        max_texture_height = info.max_texture_height;
    }
    targets_supported = SDL_RenderTargetSupported(renderer) == SDL_TRUE;

    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0)
        return false;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    fit_to_output(width, height);
    path = present_path::renderer;
    return true;
}

bool open_renderer_path()
{
    if (create_renderer() && finish_renderer_path())
        return true;
    destroy_renderer();
    return false;
}

// Lays the picture out on the window surface s and prepares the scaler for
// its format; false when the format is not one the scaler writes.
bool fit_to_surface(SDL_Surface* s)
{
    const SDL_PixelFormat* f = s->format;
    pixel_format32 format{};
    if (!format32_from_masks(f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask, format)) {
        SDL_SetError("window surface format %s is not 32-bit RGB", SDL_GetPixelFormatName(f->format));
        return false;
    }
    const picture_layout layout = fit_picture(s->w, s->h);
    picture_rect = {layout.x, layout.y, layout.width, layout.height};
    if (layout.width > 0 && layout.height > 0 &&
        !prepare_sharp_scale(layout.width, layout.height, layout.factor, format)) {
        SDL_SetError("window of %d x %d is too large", s->w, s->h);
        return false;
    }
    surface = s;
    surface_width = s->w;
    surface_height = s->h;
    repaint_window = true;

    // A new surface may be on another display.
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window);
    int hz = fallback_refresh_hz;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        hz = mode.refresh_rate;
    refresh_period = std::chrono::duration_cast<steady::duration>(std::chrono::seconds(1)) / hz;
    return true;
}

bool open_surface_path()
{
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (s == nullptr || !fit_to_surface(s))
        return false;
    paced = SDL_GetHintBoolean(SDL_HINT_RENDER_VSYNC, SDL_TRUE) == SDL_TRUE;
    ticking = false;
    path = present_path::surface;
    return true;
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
            repaint_window = true;
            break;
        default:
            break;
        }
    }
    return 1;
}

// Waits for the next refresh tick; the ticks keep the phase of the first one.
void wait_for_refresh()
{
    const steady::time_point now = steady::now();
    if (!ticking) {
        tick_origin = now;
        ticking = true;
        return;
    }
    const std::int64_t next = next_refresh_tick(now.time_since_epoch().count(), tick_origin.time_since_epoch().count(),
                                                refresh_period.count());
    std::this_thread::sleep_until(steady::time_point(steady::duration(next)));
}

void present_through_surface()
{
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (s == nullptr)
        return; // the window has none just now (minimised, being resized): the next frame tries again
    if (s != surface || s->w != surface_width || s->h != surface_height) {
        if (!fit_to_surface(s)) {
            // Not a format the scaler writes: the renderer shows it from now on.
            surface = nullptr;
            if (open_renderer_path())
                present_screen();
            return;
        }
    }
    if (picture_rect.w <= 0 || picture_rect.h <= 0)
        return;
    const bool locked = SDL_MUSTLOCK(s);
    if (locked && SDL_LockSurface(s) != 0)
        return;
    if (repaint_window)
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    auto* pixels = static_cast<unsigned char*>(s->pixels);
    sharp_scale(pixels + static_cast<std::ptrdiff_t>(picture_rect.y) * s->pitch + picture_rect.x * 4, s->pitch);
    if (locked)
        SDL_UnlockSurface(s);

    if (paced)
        wait_for_refresh();
    if (repaint_window) {
        repaint_window = false;
        SDL_UpdateWindowSurface(window);
    } else {
        SDL_UpdateWindowSurfaceRects(window, &picture_rect, 1);
    }
}

void present_through_renderer()
{
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(screen_texture, nullptr, &pixels, &pitch) == 0) {
        copy_rows(static_cast<unsigned char*>(pixels), pitch, texture_rows);
        SDL_UnlockTexture(screen_texture);
    }

    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer, &width, &height) == 0 && (width != fitted_width || height != fitted_height))
        fit_to_output(width, height);

    SDL_Texture* shown = screen_texture;
    if (prescale_texture != nullptr && SDL_SetRenderTarget(renderer, prescale_texture) == 0) {
        SDL_RenderCopy(renderer, screen_texture, nullptr, nullptr);
        SDL_SetRenderTarget(renderer, nullptr);
        shown = prescale_texture;
    }
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, shown, nullptr, &picture_rect);
    SDL_RenderPresent(renderer);
}
} // namespace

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

present_path present_path_asked()
{
    const char* asked = SDL_getenv("AFTERGLOW_PRESENT");
    if (asked != nullptr && SDL_strcmp(asked, "renderer") == 0)
        return present_path::renderer;
    if (asked != nullptr && SDL_strcmp(asked, "surface") == 0)
        return present_path::surface;
    return present_path::automatic;
}

bool software_rendering(const char* renderer_name, std::uint32_t renderer_flags, const char* gl_renderer)
{
    if (renderer_name != nullptr && SDL_strcmp(renderer_name, "software") == 0)
        return true;
    if ((renderer_flags & SDL_RENDERER_ACCELERATED) == 0)
        return true;
    if (gl_renderer != nullptr)
        for (const char* word : software_rasterisers)
            if (contains_word(gl_renderer, word))
                return true;
    return false;
}

bool open_display(present_path wanted)
{
    // The window surface must be plain memory sent to the X server, not a
    // texture that a software GL draws again over the whole window in
    // every frame; SDL decides that when the first window surface is made.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    // A window made at the desktop's size: one made small and switched to
    // full screen later is not resized on an X server without a window manager.
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0)
        return false;
    window = SDL_CreateWindow("afterglow", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, desktop.w, desktop.h,
                              SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (window == nullptr)
        return false;
    SDL_AddEventWatch(note_window_event, nullptr);

    switch (wanted) {
    case present_path::renderer:
        return open_renderer_path();
    case present_path::surface:
        return open_surface_path();
    case present_path::automatic:
        break;
    }
    if (!create_renderer())
        return open_surface_path();
    if (!renderer_draws_in_software())
        return finish_renderer_path();
    destroy_renderer();
    return open_surface_path() || open_renderer_path();
}

void close_display()
{
    destroy_renderer();
    if (window != nullptr) {
        SDL_DelEventWatch(note_window_event, nullptr);
        SDL_DestroyWindow(window);
    }
    window = nullptr;
    surface = nullptr;
    surface_width = surface_height = -1;
    repaint_window = true;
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

void copy_rows(unsigned char* pixels, int pitch, int rows)
{
    rows = std::min(rows, screen_height);
    for (int r = 0; r < rows; ++r)
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(r) * pitch, screen_buf + row_bytes * r, row_bytes);
}

std::int64_t next_refresh_tick(std::int64_t now, std::int64_t origin, std::int64_t period)
{
    if (now < origin)
        return origin;
    return origin + ((now - origin) / period + 1) * period;
}

void present_screen()
{
    if (path == present_path::surface)
        present_through_surface();
    else if (path == present_path::renderer)
        present_through_renderer();
}

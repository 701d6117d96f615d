// Presenting through SDL's renderer (display_internal.h), and the test of
// whether a renderer draws in software.
#include <algorithm>
#include <cstring>

#include <SDL.h>

#include "platform/sdl/display_internal.h"
#include "platform/sdl/display_system.h"
#include "screen/picture.h"

namespace {
constexpr unsigned gl_renderer_enum = 0x1F01; // GL_RENDERER

constexpr const char* software_rasterisers[] = {"llvmpipe",
                                                "softpipe",
                                                "swrast",
                                                "software rasterizer",
                                                "Microsoft Basic Render Driver",
                                                "Microsoft Basic Display Adapter"};

struct renderer_slot {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* screen_texture = nullptr;   // 320 x 240 BGR24, streaming, nearest
    SDL_Texture* prescale_texture = nullptr; // whole multiple of 320 x 240, target, linear
    int prescale_factor = 0;                 // factor of prescale_texture, 0 when none
    bool targets_supported = false;
    bool vsync = false;
    int max_texture_width = 0; // 0: the renderer names no limit
    int max_texture_height = 0;
    int texture_rows = 0;  // rows of screen_texture
    int fitted_width = -1; // output size the layout was made for
    int fitted_height = -1;
    SDL_Rect picture_rects[max_picture_areas] = {}; // the picture's place on each area of the output
    bool prescaled[max_picture_areas] = {};         // shown from prescale_texture (else screen_texture)
    int area_count = 0;
};

renderer_slot slots[max_outputs];

renderer_slot& slot()
{
    return slots[selected_output()];
}

// SDL's error text, or words of our own where SDL set none.
void keep_reason(const char* our_words)
{
    const char* reason = SDL_GetError();
    if (reason == nullptr || *reason == '\0')
        SDL_SetError("%s", our_words);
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

bool renderer_draws_in_software()
{
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(slot().renderer, &info) != 0)
        return false;
    const bool gl = SDL_strncmp(info.name, "opengl", 6) == 0;
    // A device that only the system can tell draws in software.
    if (device_draws_in_software(slot().renderer))
        return true;
    return software_rendering(info.name, info.flags, gl ? current_gl_renderer() : nullptr);
}

// Any renderer with vsync (SDL_RENDER_VSYNC may turn it off), else SDL's
// software renderer.
bool create_renderer()
{
    SDL_ClearError();
    slot().renderer = SDL_CreateRenderer(slot().window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (slot().renderer == nullptr)
        slot().renderer = SDL_CreateRenderer(slot().window, -1, SDL_RENDERER_SOFTWARE);
    if (slot().renderer == nullptr)
        keep_reason("SDL made no renderer for the window");
    return slot().renderer != nullptr;
}

// The prescale texture takes the window's pixel format where the renderer
// offers it, so that the final stretch needs no conversion through temporary
// surfaces in every frame; otherwise ARGB8888.
Uint32 prescale_format()
{
    const Uint32 window_format = SDL_GetWindowPixelFormat(slot().window);
    SDL_RendererInfo info;
    if (window_format != SDL_PIXELFORMAT_UNKNOWN && SDL_GetRendererInfo(slot().renderer, &info) == 0)
        for (Uint32 i = 0; i < info.num_texture_formats; ++i)
            if (info.texture_formats[i] == window_format)
                return window_format;
    return SDL_PIXELFORMAT_ARGB8888;
}

// The whole factor of the prescale texture for a layout, within the
// renderer's texture limits; 0 when the layout needs none (it is at a whole
// factor).
int prescale_factor_for(const picture_layout& layout)
{
    int factor = layout.factor;
    if (slot().max_texture_width > 0)
        factor = std::min(factor, slot().max_texture_width / screen_width);
    if (slot().max_texture_height > 0)
        factor = std::min(factor, slot().max_texture_height / screen_height);
    factor = std::max(factor, 1);
    const bool remainder = layout.width != factor * screen_width || layout.height != factor * screen_height;
    return remainder ? factor : 0;
}

// Lays the picture out on each area of an output of width x height
// (fit_pictures): sets picture_rects and, where an area is left a remainder
// after the whole factor and the renderer has render targets, makes
// prescale_texture the size of the whole-factor enlargement of the first
// such area (kept when the factor is unchanged); the areas of that factor
// are shown from it. Other areas get the picture at its final size with
// nearest-neighbour sampling, which at a whole factor is the enlargement
// itself.
void fit_to_output(int width, int height)
{
    picture_layout layouts[max_picture_areas];
    slot().area_count = fit_pictures(width, height, layouts);
    slot().fitted_width = width;
    slot().fitted_height = height;
    int factor = 0;
    for (int i = 0; i < slot().area_count; ++i) {
        const picture_layout& l = layouts[i];
        slot().picture_rects[i] = {l.x, l.y, l.width, l.height};
        const int needed = prescale_factor_for(l);
        if (factor == 0)
            factor = needed;
        slot().prescaled[i] = needed != 0 && needed == factor && slot().targets_supported;
    }
    const bool remainder = factor != 0;
    if (!slot().targets_supported || !remainder) {
        if (slot().prescale_texture != nullptr)
            SDL_DestroyTexture(slot().prescale_texture);
        slot().prescale_texture = nullptr;
        slot().prescale_factor = 0;
        return;
    }
    if (slot().prescale_texture != nullptr && factor == slot().prescale_factor)
        return;

    if (slot().prescale_texture != nullptr)
        SDL_DestroyTexture(slot().prescale_texture);
    slot().prescale_factor = 0;
    slot().prescale_texture = SDL_CreateTexture(slot().renderer, prescale_format(), SDL_TEXTUREACCESS_TARGET,
                                                factor * screen_width, factor * screen_height);
    if (slot().prescale_texture == nullptr)
        return;
    SDL_SetTextureBlendMode(slot().prescale_texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(slot().prescale_texture, SDL_ScaleModeLinear);
    slot().prescale_factor = factor;
}

// Makes the texture and the layout for the renderer already created.
bool finish_renderer_path()
{
    // BGR24 keeps the bytes blue, green, red in memory, as in screen_buf.
    slot().screen_texture = SDL_CreateTexture(slot().renderer, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING,
                                              screen_width, screen_height);
    if (slot().screen_texture == nullptr) {
        keep_reason("the renderer made no texture for the picture");
        return false;
    }
    SDL_SetTextureBlendMode(slot().screen_texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(slot().screen_texture, SDL_ScaleModeNearest);
    if (SDL_QueryTexture(slot().screen_texture, nullptr, nullptr, nullptr, &slot().texture_rows) != 0)
        return false;

    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(slot().renderer, &info) == 0) {
        slot().max_texture_width = info.max_texture_width;
        slot().max_texture_height = info.max_texture_height;
        // A renderer that draws in software says it has vsync where it was
        // asked for, but does not wait (SDL's own, Mesa's on Xvfb).
        slot().vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0 && !renderer_draws_in_software();
    }
    slot().targets_supported = SDL_RenderTargetSupported(slot().renderer) == SDL_TRUE;

    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(slot().renderer, &width, &height) != 0) {
        keep_reason("the renderer has no output size");
        return false;
    }
    SDL_SetRenderDrawColor(slot().renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    fit_to_output(width, height);
    return true;
}
} // namespace

bool names_software_rasteriser(const char* description)
{
    if (description == nullptr)
        return false;
    for (const char* word : software_rasterisers) {
        const std::size_t n = std::strlen(word);
        for (const char* p = description; *p != '\0'; ++p)
            if (SDL_strncasecmp(p, word, n) == 0)
                return true;
    }
    return false;
}

bool software_rendering(const char* renderer_name, std::uint32_t renderer_flags, const char* device_name)
{
    if (renderer_name != nullptr && SDL_strcmp(renderer_name, "software") == 0)
        return true;
    if ((renderer_flags & SDL_RENDERER_ACCELERATED) == 0)
        return true;
    return names_software_rasteriser(device_name);
}

renderer_opening open_renderer_path(SDL_Window* w, bool only_on_gpu)
{
    slot().window = w;
    if (!create_renderer())
        return renderer_opening::failed;
    if (only_on_gpu && renderer_draws_in_software()) {
        close_renderer_path();
        return renderer_opening::software;
    }
    if (finish_renderer_path())
        return renderer_opening::opened;
    close_renderer_path();
    return renderer_opening::failed;
}

void close_renderer_path()
{
    if (slot().renderer != nullptr)
        SDL_DestroyRenderer(slot().renderer); // and its textures
    slot().renderer = nullptr;
    slot().screen_texture = nullptr;
    slot().prescale_texture = nullptr;
    slot().prescale_factor = 0;
    slot().vsync = false;
    slot().fitted_width = slot().fitted_height = -1;
}

bool renderer_output_size(int& width, int& height)
{
    return slot().renderer != nullptr && SDL_GetRendererOutputSize(slot().renderer, &width, &height) == 0;
}

bool renderer_has_vsync()
{
    return slot().vsync;
}

renderer_present present_through_renderer(bool new_picture, bool redraw)
{
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(slot().renderer, &width, &height) == 0 &&
        (width != slot().fitted_width || height != slot().fitted_height)) {
        fit_to_output(width, height);
        redraw = true;
    }
    if (!new_picture && !redraw)
        return renderer_present::skipped;

    renderer_present result = renderer_present::old_picture;
    if (new_picture) {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(slot().screen_texture, nullptr, &pixels, &pitch) == 0) {
            copy_rows(static_cast<unsigned char*>(pixels), pitch, slot().texture_rows);
            SDL_UnlockTexture(slot().screen_texture);
            result = renderer_present::new_picture;
        }
    }
    SDL_Texture* enlarged = slot().screen_texture;
    if (slot().prescale_texture != nullptr && SDL_SetRenderTarget(slot().renderer, slot().prescale_texture) == 0) {
        SDL_RenderCopy(slot().renderer, slot().screen_texture, nullptr, nullptr);
        SDL_SetRenderTarget(slot().renderer, nullptr);
        enlarged = slot().prescale_texture;
    }
    SDL_RenderClear(slot().renderer);
    for (int i = 0; i < slot().area_count; ++i)
        SDL_RenderCopy(slot().renderer, slot().prescaled[i] ? enlarged : slot().screen_texture, nullptr,
                       &slot().picture_rects[i]);
    SDL_RenderPresent(slot().renderer);
    return result;
}

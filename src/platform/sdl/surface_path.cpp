// Presenting through the window's own surface (display_internal.h).
#include <algorithm>
#include <cstddef>

#include <SDL.h>

#include "platform/sdl/display_internal.h"

namespace {
struct surface_slot {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr; // the window surface the layout was made for
    int surface_width = -1;
    int surface_height = -1;
    SDL_Rect drawn_rects[max_picture_areas] = {}; // the parts of the pictures scaled last
    int drawn_count = 0;
    bool paint_border = true;                       // the border must be painted and the whole window sent
    bool drawn = false;                             // draw_into_surface has drawn what send_surface sends
    picture_layout layouts[max_picture_areas] = {}; // the picture on each area of the surface
    int area_count = 0;
    pixel_format32 format{}; // the surface's pixel format
};

surface_slot slots[max_outputs];

surface_slot& slot()
{
    return slots[selected_output()];
}

// The output and the area of it that the scaler's tables were last
// prepared for; -1: none. The tables are one set, prepared again for each
// picture of another size.
int scaler_output = -1;
int scaler_area = -1;

// Prepares the scaler for area i of the selected output, unless it is.
bool prepare_scaler_for(int i)
{
    if (scaler_output == selected_output() && scaler_area == i)
        return true;
    const picture_layout& l = slot().layouts[i];
    scaler_output = -1;
    if (!prepare_sharp_scale(l.width, l.height, l.factor, slot().format))
        return false;
    scaler_output = selected_output();
    scaler_area = i;
    return true;
}

int largest_width = max_scaled_width;
int largest_height = max_scaled_height;

// The window's size in pixels, which its surface takes.
void window_pixels(int& width, int& height)
{
    SDL_GetWindowSizeInPixels(slot().window, &width, &height);
}

// Lays the picture out on the window surface s and prepares the scaler for
// its format; false when the format is not one the scaler writes or the
// picture is larger than it scales.
bool fit_to_surface(SDL_Surface* s)
{
    const SDL_PixelFormat* f = s->format;
    pixel_format32 format{};
    if (!format32_from_masks(f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, f->Amask, format)) {
        SDL_SetError("window surface format %s is not 32-bit RGB", SDL_GetPixelFormatName(f->format));
        return false;
    }
    slot().format = format;
    slot().area_count = fit_pictures(s->w, s->h, slot().layouts);
    scaler_output = -1; // the tables are for another layout from now
    bool fits = surface_fits(s->w, s->h);
    for (int i = 0; i < slot().area_count && fits; ++i)
        fits = slot().layouts[i].width <= 0 || slot().layouts[i].height <= 0 || prepare_scaler_for(i);
    if (!fits) {
        slot().area_count = 0;
        SDL_SetError("window of %d x %d is too large for the window surface", s->w, s->h);
        return false;
    }
    slot().surface = s;
    slot().surface_width = s->w;
    slot().surface_height = s->h;
    slot().paint_border = true;
    return true;
}

// The window's surface, unless the picture would be too large for the
// scaler (the window's own surface would then be made in vain).
SDL_Surface* window_surface()
{
    int width = 0;
    int height = 0;
    window_pixels(width, height);
    if (!surface_fits(width, height)) {
        SDL_SetError("window of %d x %d is too large for the window surface", width, height);
        return nullptr;
    }
    return SDL_GetWindowSurface(slot().window);
}
} // namespace

bool surface_fits(int output_width, int output_height)
{
    const picture_layout layout = fit_picture(output_width, output_height);
    return layout.width <= largest_width && layout.height <= largest_height;
}

bool open_surface_path(SDL_Window* w)
{
    slot().window = w;
    slot().surface = nullptr;
    slot().drawn = false;
    SDL_ClearError();
    SDL_Surface* s = window_surface();
    if (s == nullptr) {
        const char* reason = SDL_GetError();
        if (reason == nullptr || *reason == '\0')
            SDL_SetError("SDL gives the window no surface");
        return false;
    }
    return fit_to_surface(s);
}

void limit_surface_picture(int max_width, int max_height)
{
    largest_width = std::min(max_width, max_scaled_width);
    largest_height = std::min(max_height, max_scaled_height);
}

void close_surface_path()
{
    slot().window = nullptr;
    slot().surface = nullptr;
    slot().surface_width = slot().surface_height = -1;
    slot().drawn = false;
}

surface_draw draw_into_surface(int first_row, int last_row, bool redraw)
{
    slot().drawn = false;
    int width = 0;
    int height = 0;
    window_pixels(width, height);
    if (!surface_fits(width, height)) {
        SDL_SetError("window of %d x %d is too large for the window surface", width, height);
        return surface_draw::unusable;
    }
    SDL_Surface* s = SDL_GetWindowSurface(slot().window);
    if (s == nullptr)
        return surface_draw::nothing_to_show; // the next frame tries again
    if (s != slot().surface || s->w != slot().surface_width || s->h != slot().surface_height) {
        if (!fit_to_surface(s))
            return surface_draw::unusable;
    }
    bool any_area = false;
    for (int i = 0; i < slot().area_count; ++i)
        any_area = any_area || (slot().layouts[i].width > 0 && slot().layouts[i].height > 0);
    if (!any_area)
        return surface_draw::nothing_to_show;
    if (redraw)
        slot().paint_border = true;
    if (!slot().paint_border && first_row > last_row)
        return surface_draw::unchanged;

    const bool locked = SDL_MUSTLOCK(s);
    if (locked && SDL_LockSurface(s) != 0)
        return surface_draw::nothing_to_show;
    if (slot().paint_border)
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    auto* pixels = static_cast<unsigned char*>(s->pixels);
    slot().drawn_count = 0;
    for (int i = 0; i < slot().area_count; ++i) {
        const picture_layout& l = slot().layouts[i];
        if (l.width <= 0 || l.height <= 0 || !prepare_scaler_for(i))
            continue;
        int out_first = 0;
        int out_last = l.height - 1;
        if (!slot().paint_border && !sharp_rows_of(first_row, last_row, out_first, out_last))
            continue;
        sharp_scale_rows(pixels + static_cast<std::ptrdiff_t>(l.y) * s->pitch + l.x * 4, s->pitch, out_first, out_last);
        slot().drawn_rects[slot().drawn_count++] = {l.x, l.y + out_first, l.width, out_last - out_first + 1};
    }
    if (locked)
        SDL_UnlockSurface(s);
    if (!slot().paint_border && slot().drawn_count == 0)
        return surface_draw::unchanged;
    slot().drawn = true;
    return surface_draw::drawn;
}

void send_surface()
{
    if (!slot().drawn)
        return;
    slot().drawn = false;
    if (slot().paint_border) {
        slot().paint_border = false;
        SDL_UpdateWindowSurface(slot().window);
    } else {
        SDL_UpdateWindowSurfaceRects(slot().window, slot().drawn_rects, slot().drawn_count);
    }
}

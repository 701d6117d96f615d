/*
 * Helpers for the presenting paths: they fit the 4:3 picture to an output, tell software rendering
 * from hardware rendering, copy rows of screen_buf, and find the next refresh tick after a time.
 * Apart from the rows read from screen_buf, each result depends only on the arguments.
 */
#include "platform/sdl/present_helpers.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <SDL.h>

#include "screen/screen.h"

namespace {
constexpr int aspect_width = 4;
constexpr int aspect_height = 3;
constexpr const char* software_rasterisers[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};

// Case-insensitive: does text contain word?
bool contains_word(const char* text, const char* word)
{
    // Tries word at every position of text, so it matches any substring, not only a whole word; an
    // empty word matches any non-empty text.
    const std::size_t n = std::strlen(word);
    for (const char* p = text; *p != '\0'; ++p)
        if (SDL_strncasecmp(p, word, n) == 0)
            return true;
    return false;
}
} // namespace

picture_layout fit_picture(int output_width, int output_height)
{
    picture_layout layout{};
    const int w = std::max(output_width, 0);
    const int h = std::max(output_height, 0);
    // A display taller than 4:3 keeps its width: 1280x1024 gives 3840 < 4096, so the width is
    // 1280, the height 960 and y is 32.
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

bool software_rendering(const char* renderer_name, std::uint32_t renderer_flags, const char* device_name)
{
    // Any one sign is enough: SDL's renderer named "software", a renderer without the accelerated
    // flag, or a device name that contains a known software rasteriser such as llvmpipe.
    if (renderer_name != nullptr && SDL_strcmp(renderer_name, "software") == 0)
        return true;
    if ((renderer_flags & SDL_RENDERER_ACCELERATED) == 0)
        return true;
    if (device_name != nullptr)
        for (const char* word : software_rasterisers)
            if (contains_word(device_name, word))
                return true;
    return false;
}

void copy_rows(unsigned char* pixels, int pitch, int rows)
{
    rows = std::min(rows, screen_height);
    for (int r = 0; r < rows; ++r)
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(r) * pitch, screen_buf + row_bytes * r, row_bytes);
}

std::int64_t next_refresh_tick(std::int64_t now, std::int64_t origin, std::int64_t period)
{
    // Before the origin, the first tick is the origin itself.
    if (now < origin)
        return origin;
    // Ticks fall at origin + k * period, and period must be positive; a now exactly on a tick
    // gives the following one: origin 0, period 16, now 32 or 33 both give 48.
    return origin + ((now - origin) / period + 1) * period;
}

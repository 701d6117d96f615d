/*
 * Lays the 4:3 picture out on an output, or on each set area of it, and copies rows of screen_buf
 * into a destination. set_picture_areas keeps a clamped copy of the areas, which fit_pictures
 * later clips to the output and fits one by one with fit_picture.
 */
#include "platform/sdl/picture_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "screen/picture.h"

namespace {
constexpr int aspect_width = 4;
constexpr int aspect_height = 3;

output_area areas[max_picture_areas];
int area_count = 0;
} // namespace

void set_picture_areas(const output_area* a, int count)
{
    // A negative count keeps no area; a count above max_picture_areas keeps only the first
    // max_picture_areas.
    area_count = std::clamp(count, 0, max_picture_areas);
    std::copy(a, a + area_count, areas);
}

int fit_pictures(int output_width, int output_height, picture_layout* layouts)
{
    int n = 0;
    for (int i = 0; i < area_count; ++i) {
        // Clip the area to the output; an area wholly off it, such as x 1920 on a 1920-wide
        // output, gives right <= left and is skipped.
        const int left = std::max(areas[i].x, 0);
        const int top = std::max(areas[i].y, 0);
        const int right = std::min(areas[i].x + areas[i].width, output_width);
        const int bottom = std::min(areas[i].y + areas[i].height, output_height);
        if (right <= left || bottom <= top)
            continue;
        // Fit within the clipped size, then move the result from the area's own coordinates to the
        // output's.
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
    // Compares w/h with 4/3 by cross-multiplying in long long, so that large sizes cannot overflow
    // int: 1920x1080 gives 5760 >= 4320, so the height stays 1080, the width becomes 1440 and x is
    // 240.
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
    // Rows beyond screen_height are not copied; a count of zero or less copies none.
    rows = std::min(rows, screen_height);
    for (int r = 0; r < rows; ++r)
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(r) * pitch, screen_buf + row_bytes * r, row_bytes);
}

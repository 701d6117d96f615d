#include "platform/sdl/picture_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "screen/picture.h"

namespace {
constexpr int aspect_width = 4;
constexpr int aspect_height = 3;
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

void copy_rows(unsigned char* pixels, int pitch, int rows)
{
    rows = std::min(rows, screen_height);
    for (int r = 0; r < rows; ++r)
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(r) * pitch, screen_buf + row_bytes * r, row_bytes);
}

// The exact value the sharp bilinear scaler approximates, straightforwardly:
// screen_buf enlarged by whole-pixel blocks, then resized bilinearly in
// double precision (sample points at pixel centres, edges clamped).
#pragma once

#include <algorithm>
#include <cmath>

#include "screen/picture.h"

// Channel c (0 blue, 1 green, 2 red) of output pixel (x, y) when screen_buf
// is scaled to width x height with the given whole factor.
inline double sharp_reference_value(int x, int y, int c, int width, int height, int factor)
{
    struct axis {
        int i0, i1;
        double f;
    };
    const auto sample = [factor](int o, int out_size, int source_size) {
        const int enlarged = source_size * factor;
        double u = (o + 0.5) * enlarged / out_size - 0.5;
        u = std::clamp(u, 0.0, static_cast<double>(enlarged - 1));
        const int i = static_cast<int>(std::floor(u));
        return axis{i / factor, std::min(i + 1, enlarged - 1) / factor, u - i};
    };
    const axis ax = sample(x, width, screen_width);
    const axis ay = sample(y, height, screen_height);
    const auto at = [c](int sx, int sy) { return static_cast<double>(screen_buf[sy * row_bytes + sx * 3 + c]); };
    const double top = at(ax.i0, ay.i0) * (1 - ax.f) + at(ax.i1, ay.i0) * ax.f;
    const double bottom = at(ax.i0, ay.i1) * (1 - ax.f) + at(ax.i1, ay.i1) * ax.f;
    return top * (1 - ay.f) + bottom * ay.f;
}

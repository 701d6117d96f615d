/*
 * Draws each figure the plain way, byte by byte or point by point with a sine and cosine per
 * point, on the same global pictures as the optimised core. reference_fire_frame stamps sparks
 * into fire_buf through reference_stamp_sprite, blurs fire_buf in place, clears the spark rows,
 * copies the result to screen_buf and applies mask_pic. The three fans share draw_fan and differ
 * only in outer radius and channel order. reference_routines hands all of them to the schedule.
 */
#include "reference.h"

#include <cmath>
#include <cstring>

#include "effects/fire.h"
#include "effects/polar.h"
#include "effects/random.h"
#include "screen/screen.h"

namespace {

constexpr int spark_rows_first = spark_row * row_bytes;    // 138,240
constexpr int spark_rows_bytes = spark_height * row_bytes; // 4,800

// Order of the channels passed to put_pixel: x_full_y gives x, 255, y.
enum class fan_colour { x_full_y, y_full_x, full_y_x };

// One fan: sweeps from the outer radius down to 10, the angle growing by
// step per point, until the stored angle is no longer below start + 180.
void draw_fan(int outer, fan_colour order, float step, float start)
{
    const float end = start + fan_turn;
    float angle = start;
    while (angle < end) {
        // The end angle is tested only after a whole sweep from outer down to fan_inner_radius, so
        // the last sweep can carry the angle past end.
        for (int n = outer; n >= fan_inner_radius; --n) {
            angle = angle + step;
            // The float angle is widened to double for cos and sin, and the sum is truncated
            // toward zero, not rounded.
            const int x = static_cast<int>(n * std::cos(static_cast<double>(angle)) + polar_centre_x);
            const int y = static_cast<int>(n * std::sin(static_cast<double>(angle)) + polar_centre_y);
            switch (order) {
            case fan_colour::x_full_y:
                put_pixel(x, y, x, 255, y);
                break;
            case fan_colour::y_full_x:
                put_pixel(x, y, y, 255, x);
                break;
            case fan_colour::full_y_x:
                put_pixel(x, y, 255, y, x);
                break;
            }
        }
    }
}

} // namespace

void reference_diffuse_screen()
{
    unsigned char* const s = screen_buf;
    // In place and ascending: s[i - 3] and s[i - row_bytes] already hold this pass's values, while
    // s[i + 3] and s[i + row_bytes] are still old, so the result depends on this order.
    for (int i = diffuse_first; i < diffuse_last; ++i)
        s[i] = static_cast<unsigned char>((s[i - 3] + s[i - row_bytes] + s[i + 3] + s[i + row_bytes]) >> 2);
    // The last byte's neighbour below lies past the picture and counts as 0.
    const int i = diffuse_last;
    s[i] = static_cast<unsigned char>((s[i - 3] + s[i - row_bytes] + s[i + 3]) >> 2);
}

void reference_stamp_sprite(const unsigned char* sprite, int x, int y, int w, int h)
{
    // An empty sprite writes nothing and reads nothing from sprite.
    if (h <= 0 || w <= 0)
        return;
    // Rejects the whole sprite when y is not below stamp_row_limit - h; no further test on the
    // bottom edge is made per row.
    if (!(y < stamp_row_limit - h))
        return;
    const unsigned char* p = sprite;
    // long long keeps y + h and x + w from overflowing int for extreme positions.
    for (long long i = y; i < static_cast<long long>(y) + h; ++i) {
        for (long long j = x; j < static_cast<long long>(x) + w; ++j, p += pixel_bytes) {
            // A pixel with all three bytes zero is transparent. Column 0, row 0 and columns at or
            // past screen_width are skipped, while p still advances so it stays in step with j.
            if ((p[0] | p[1] | p[2]) == 0 || j <= 0 || j >= screen_width || i <= 0)
                continue;
            unsigned char* d = fire_buf + row_bytes * i + pixel_bytes * j;
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
        }
    }
}

void reference_fire_frame()
{
    // Each try takes one rng_next value as x, so rng_state moves spark_tries steps per frame.
    for (int t = 0; t < spark_tries; ++t)
        reference_stamp_sprite(spark_sprite, rng_next(), spark_row, spark_width, spark_height);

    unsigned char* const f = fire_buf;
    for (int o = fire_sweep_first; o <= fire_sweep_last; ++o) {
        // Ascending and in place, so f[o - 3] is already this pass's value. Example: neighbours
        // 10, 10, 10, 10 give 10, raised to 11; 0 and 255 are kept as they are, so 255 never wraps
        // to 0.
        int v = (f[o + 3] + f[o - 3] + f[o + row_bytes] + f[o]) >> 2;
        if (v != 0 && v != 255)
            ++v;
        f[o] = static_cast<unsigned char>(v);
    }

    // Cleared after the sweep, so the sparks feed this frame's blur but reach screen_buf only as
    // zeros.
    std::memset(f + spark_rows_first, 0, spark_rows_bytes);
    std::memcpy(screen_buf, f, picture_bytes);
    // Starts at index 1, so byte 0 is never masked.
    for (int i = 1; i <= fire_mask_last; ++i)
        if (mask_pic[i] == 255)
            screen_buf[i] = 0;
}

void reference_draw_ring(int radius, int red, int green, int blue)
{
    float angle = ring_first_angle;
    do {
        // The angle advances before the first point, so ring_first_angle itself is not drawn. The
        // sine uses the double sum, the cosine the value rounded to float.
        const double s = static_cast<double>(angle) + ring_advance;
        angle = static_cast<float>(s);
        const int y = static_cast<int>(std::sin(s) * radius + polar_centre_y);
        const int x = static_cast<int>(std::cos(static_cast<double>(angle)) * radius + polar_centre_x);
        put_pixel(x, y, red, green, blue);
    } while (angle < ring_last_angle);
}

void reference_draw_fan70(float step, float start)
{
    draw_fan(70, fan_colour::x_full_y, step, start);
}

void reference_draw_fan90(float step, float start)
{
    draw_fan(90, fan_colour::y_full_x, step, start);
}

void reference_draw_fan100(float step, float start)
{
    draw_fan(100, fan_colour::full_y_x, step, start);
}

const schedule_routines reference_routines = {
    reference_fire_frame,
    reference_diffuse_screen,
    reference_draw_ring,
    {reference_draw_fan70, reference_draw_fan90, reference_draw_fan100},
};

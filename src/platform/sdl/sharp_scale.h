// The picture scaled into 32-bit pixels by "sharp bilinear" filtering: as if
// it were first enlarged by a whole factor with each pixel repeated into a
// square block, and that enlargement then resized to the output size with
// bilinear filtering (sample points at pixel centres, edges clamped). Only
// where two blocks meet does a pixel mix two source pixels, so the picture
// stays sharp at any size, and at a whole factor every pixel is a copy.
//
// One pass writes the output straight into its destination: each source row
// is filtered horizontally once per frame into 16-bit fixed point, each
// output row is then either a copy of the row above, a rounding of one
// filtered row, or a blend of two. Every output byte is within one level of
// the exact bilinear value. Nothing is allocated: the tables and the two
// filtered rows are fixed global buffers.
#pragma once

#include <cstdint>

// Largest output the fixed tables hold.
inline constexpr int max_scaled_width = 16384;
inline constexpr int max_scaled_height = 16384;

// A 32-bit pixel of 8-bit channels: the bit position of each channel in the
// pixel's value, and the bits set in every pixel (an alpha channel, or 0).
struct pixel_format32 {
    int blue_shift, green_shift, red_shift;
    std::uint32_t filler;
};

// The pixel format of masks as SDL describes them (bits per pixel and the
// red, green, blue and alpha masks of a pixel's value), when it has 32 bits
// and three distinct 8-bit colour channels on byte boundaries (XRGB8888,
// BGRX8888, ARGB8888 and the like); false for any other format.
bool format32_from_masks(int bits_per_pixel, std::uint32_t red_mask, std::uint32_t green_mask, std::uint32_t blue_mask,
                         std::uint32_t alpha_mask, pixel_format32& format);

// How one output column (or row) samples the source: source pixels s0 and s1
// mixed with weight w / 65536 of s1, w in 0 .. 65535; s1 == s0 when w is 0.
struct scale_tap {
    int s0, s1;
    std::uint32_t w;
};

// The tap of output position `out` (0-based) when source_size pixels, each
// enlarged `factor` times, are resized to out_size pixels.
scale_tap sharp_tap(int out, int out_size, int source_size, int factor);

// Prepares the tables for scaling screen_buf to width x height pixels of the
// given format, with the given whole factor (at least 1). False, and nothing
// prepared, when the size is below 1 or beyond max_scaled_width or
// max_scaled_height.
bool prepare_sharp_scale(int width, int height, int factor, pixel_format32 format);

// Writes screen_buf scaled to the prepared size into dest, whose rows start
// pitch bytes apart: width * 4 bytes of each of the height rows, nothing else.
void sharp_scale(unsigned char* dest, int pitch);

// The output rows that source rows first .. last (0 <= first <= last < 240)
// take part in, at the prepared size: out_first .. out_last. False, and
// nothing set, when no output row samples them.
bool sharp_rows_of(int first, int last, int& out_first, int& out_last);

// Writes output rows out_first .. out_last (within the prepared height) of
// screen_buf scaled into dest, the output's row 0, exactly as sharp_scale
// writes them; the other rows are not touched.
void sharp_scale_rows(unsigned char* dest, int pitch, int out_first, int out_last);

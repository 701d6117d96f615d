// The sharp bilinear scaler (display_internal.h).
#include "platform/sdl/display_internal.h"

#include <cstddef>
#include <cstring>

#include "screen/picture.h"

// Where the compiler can build for several processors: byte shuffles of 16
// bytes (SSSE3), used where the processor has them, and the row loops once
// more for AVX2, chosen when the program starts (through an ifunc, which
// only ELF programs have: not Windows or macOS ones).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SHUFFLE_TARGET __attribute__((target("ssse3")))
#ifdef __ELF__
#define MULTI_TARGET __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef MULTI_TARGET
#define MULTI_TARGET
#endif

namespace {
// The work is done on the bytes of output pixels in memory, whatever their
// order: a mix of two pixels mixes byte with byte, and a filler byte mixed
// with itself stays as it is.
constexpr int lanes = 4;                    // bytes of an output pixel
constexpr std::uint32_t weight_one = 65536; // weights are 16-bit fractions
constexpr std::uint16_t half_level = 128;   // levels carry 8 fraction bits
constexpr int no_row = -1;

int out_width = 0;
int out_height = 0;
int blue_shift = 0;
int green_shift = 8;
int red_shift = 16;
std::uint32_t filler = 0;

// Columns: each column first copies its source pixel column_s0; the few
// columns where two blocks meet then mix source pixels s and s + 1.
std::int32_t column_s0[max_scaled_width];
// Four columns at a time: the bytes of the four source pixels from
// quad_first[q] on, shuffled by quad_mask[q], make columns 4q .. 4q + 3.
// Used when every four columns take their pixels from four source pixels
// in a row (always when enlarging) and the processor shuffles bytes.
constexpr int quad_pixels = 4;
bool shuffles = false;
#ifdef SHUFFLE_TARGET
std::int32_t quad_first[max_scaled_width / quad_pixels];
alignas(16) unsigned char quad_mask[max_scaled_width / quad_pixels][quad_pixels * lanes];
#endif
int mixed_count = 0;
std::uint16_t mixed_column[max_scaled_width];
std::uint16_t mixed_s0[max_scaled_width];
// The weights of the two pixels of each mixed column, once per byte.
alignas(32) std::uint16_t mixed_w0[max_scaled_width * lanes];
alignas(32) std::uint16_t mixed_w1[max_scaled_width * lanes];

scale_tap row_tap[max_scaled_height];

// The last two source rows prepared, by row parity: source row s is in slot
// s & 1 when cached_row[s & 1] == s. Output rows need source rows in
// ascending order, two neighbours at most, so each source row is prepared
// at most once per frame. A prepared row is its pixels in the output format,
// its mixed columns in 8.8 fixed point, and the output row it makes alone.
alignas(32) std::uint32_t packed[2][screen_width + quad_pixels];
alignas(32) std::uint32_t full_row[2][max_scaled_width];
alignas(32) std::uint16_t column_mix[2][max_scaled_width * lanes];
int cached_row[2] = {no_row, no_row};

// Scratch for one row: the two pixels of each mixed column, the mixed
// bytes, two source rows mixed.
alignas(32) unsigned char pair_a[max_scaled_width * lanes];
alignas(32) unsigned char pair_b[max_scaled_width * lanes];
alignas(32) unsigned char mixed_bytes[max_scaled_width * lanes];
alignas(32) std::uint32_t row_mix[screen_width + quad_pixels];

// Bit position of an 8-bit mask on a byte boundary, or -1.
int byte_mask_shift(std::uint32_t mask)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (mask == std::uint32_t{0xff} << shift)
            return shift;
    return -1;
}

bool same_tap(const scale_tap& a, const scale_tap& b)
{
    return a.s0 == b.s0 && a.s1 == b.s1 && a.w == b.w;
}

// The upper 16 bits of a * b: how a 16-bit value is weighted here. Written
// so that the compiler turns it into one vector instruction (pmulhuw).
inline std::uint16_t weigh(std::uint16_t a, std::uint16_t b)
{
    return static_cast<std::uint16_t>((static_cast<std::uint32_t>(a) * b) >> 16);
}

// A byte as a level in 8.8 fixed point.
inline std::uint16_t level_of(unsigned char byte)
{
    return static_cast<std::uint16_t>(byte << 8);
}

// An 8.8 level rounded to a byte.
inline unsigned char byte_of(std::uint16_t level)
{
    return static_cast<unsigned char>(static_cast<std::uint16_t>(level + half_level) >> 8);
}

// In all the mixes below the weights of the two sides add up to 65536, and
// each weighted side drops its fraction: a mix is at most two 256ths of a
// level below the exact one, before it is rounded to a byte.

// out[i] = a[i] * wa[i] + b[i] * wb[i], in 8.8 fixed point.
MULTI_TARGET void mix_columns(std::uint16_t* __restrict out, const unsigned char* __restrict a,
                              const std::uint16_t* __restrict wa, const unsigned char* __restrict b,
                              const std::uint16_t* __restrict wb, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<std::uint16_t>(weigh(level_of(a[i]), wa[i]) + weigh(level_of(b[i]), wb[i]));
}

// out[i] = a[i] * wa + b[i] * wb, rounded to a byte.
MULTI_TARGET void mix_bytes(unsigned char* __restrict out, const unsigned char* __restrict a,
                            const unsigned char* __restrict b, std::uint16_t wa, std::uint16_t wb, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = byte_of(static_cast<std::uint16_t>(weigh(level_of(a[i]), wa) + weigh(level_of(b[i]), wb)));
}

// 8.8 levels rounded to bytes.
MULTI_TARGET void round_levels(unsigned char* __restrict out, const std::uint16_t* __restrict h, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = byte_of(h[i]);
}

// out[i] = h0[i] * wa + h1[i] * wb, 8.8 levels mixed and rounded to a byte.
MULTI_TARGET void mix_levels(unsigned char* __restrict out, const std::uint16_t* __restrict h0,
                             const std::uint16_t* __restrict h1, std::uint16_t wa, std::uint16_t wb, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = byte_of(static_cast<std::uint16_t>(weigh(h0[i], wa) + weigh(h1[i], wb)));
}

// Source pixels (320, blue, green, red) as output pixels.
MULTI_TARGET void pack_pixels(std::uint32_t* __restrict out, const unsigned char* __restrict src, int bs, int gs,
                              int rs, std::uint32_t fill)
{
    for (int p = 0; p < screen_width; ++p)
        out[p] = (std::uint32_t{src[p * pixel_bytes]} << bs) | (std::uint32_t{src[p * pixel_bytes + 1]} << gs) |
            (std::uint32_t{src[p * pixel_bytes + 2]} << rs) | fill;
}

// Writes the source pixel of each output column from `from` on, one by one.
void fill_columns_one_by_one(std::uint32_t* __restrict out, const std::uint32_t* __restrict source, int from)
{
    for (int x = from; x < out_width; ++x)
        out[x] = source[column_s0[x]];
}

#ifdef SHUFFLE_TARGET
using byte_vector = unsigned char __attribute__((vector_size(quad_pixels * lanes)));

SHUFFLE_TARGET void fill_columns_shuffled(std::uint32_t* __restrict out, const std::uint32_t* __restrict source)
{
    const int quads = out_width / quad_pixels;
    for (int q = 0; q < quads; ++q) {
        byte_vector window;
        std::memcpy(&window, source + quad_first[q], sizeof window);
        byte_vector mask;
        std::memcpy(&mask, quad_mask[q], sizeof mask);
        const byte_vector four = __builtin_shuffle(window, mask);
        std::memcpy(out + q * quad_pixels, &four, sizeof four);
    }
    fill_columns_one_by_one(out, source, quads * quad_pixels);
}
#endif

// Writes each output column's source pixel (of 320): four columns at a time
// with a byte shuffle where the processor has one, else one by one.
void fill_columns(std::uint32_t* __restrict out, const std::uint32_t* __restrict source)
{
#ifdef SHUFFLE_TARGET
    if (shuffles) {
        fill_columns_shuffled(out, source);
        return;
    }
#endif
    fill_columns_one_by_one(out, source, 0);
}

// Writes the mixed columns' bytes over their columns.
void place_mixed_columns(std::uint32_t* out)
{
    for (int i = 0; i < mixed_count; ++i)
        std::memcpy(out + mixed_column[i], mixed_bytes + i * lanes, lanes);
}

// Source row s in the output format, with its mixed columns; returns its slot.
int prepare_source_row(int s)
{
    const int slot = s & 1;
    if (cached_row[slot] == s)
        return slot;
    const unsigned char* src = screen_buf + static_cast<std::ptrdiff_t>(s) * row_bytes;
    std::uint32_t* px = packed[slot];
    pack_pixels(px, src, blue_shift, green_shift, red_shift, filler);
    for (int i = 0; i < mixed_count; ++i) {
        std::memcpy(pair_a + i * lanes, px + mixed_s0[i], lanes);
        std::memcpy(pair_b + i * lanes, px + mixed_s0[i] + 1, lanes);
    }
    mix_columns(column_mix[slot], pair_a, mixed_w0, pair_b, mixed_w1, mixed_count * lanes);
    fill_columns(full_row[slot], px);
    round_levels(mixed_bytes, column_mix[slot], mixed_count * lanes);
    place_mixed_columns(full_row[slot]);
    cached_row[slot] = s;
    return slot;
}

} // namespace

bool format32_from_masks(int bits_per_pixel, std::uint32_t red_mask, std::uint32_t green_mask, std::uint32_t blue_mask,
                         std::uint32_t alpha_mask, pixel_format32& format)
{
    if (bits_per_pixel != 32)
        return false;
    const int r = byte_mask_shift(red_mask);
    const int g = byte_mask_shift(green_mask);
    const int b = byte_mask_shift(blue_mask);
    if (r < 0 || g < 0 || b < 0 || r == g || g == b || r == b)
        return false;
    if ((alpha_mask & (red_mask | green_mask | blue_mask)) != 0)
        return false;
    format = {b, g, r, alpha_mask};
    return true;
}

scale_tap sharp_tap(int out, int out_size, int source_size, int factor)
{
    // The sample point of output pixel `out` on the enlarged source, in units
    // of 1 / (2 * out_size) of an enlarged pixel, measured from the centre of
    // enlarged pixel 0: (out + 1/2) * enlarged / out_size - 1/2.
    const long long enlarged = static_cast<long long>(source_size) * factor;
    const long long span = 2LL * out_size;
    const long long at = (2LL * out + 1) * enlarged - out_size;
    if (at <= 0)
        return {0, 0, 0};
    const long long i = at / span;
    if (i >= enlarged - 1) {
        const int last = source_size - 1;
        return {last, last, 0};
    }
    const int s0 = static_cast<int>(i / factor);
    const int s1 = static_cast<int>((i + 1) / factor);
    if (s0 == s1)
        return {s0, s0, 0};
    const long long w = ((at % span) * weight_one + out_size) / span;
    if (w == 0)
        return {s0, s0, 0};
    if (w >= weight_one)
        return {s1, s1, 0};
    return {s0, s1, static_cast<std::uint32_t>(w)};
}

bool prepare_sharp_scale(int width, int height, int factor, pixel_format32 format)
{
    if (width < 1 || height < 1 || width > max_scaled_width || height > max_scaled_height || factor < 1)
        return false;
    out_width = width;
    out_height = height;
    blue_shift = format.blue_shift;
    green_shift = format.green_shift;
    red_shift = format.red_shift;
    filler = format.filler;

    mixed_count = 0;
    for (int x = 0; x < width; ++x) {
        const scale_tap t = sharp_tap(x, width, screen_width, factor);
        column_s0[x] = t.s0;
        if (t.w != 0) {
            mixed_column[mixed_count] = static_cast<std::uint16_t>(x);
            mixed_s0[mixed_count] = static_cast<std::uint16_t>(t.s0);
            for (int j = 0; j < lanes; ++j) {
                mixed_w0[mixed_count * lanes + j] = static_cast<std::uint16_t>(weight_one - t.w);
                mixed_w1[mixed_count * lanes + j] = static_cast<std::uint16_t>(t.w);
            }
            ++mixed_count;
        }
    }
    shuffles = false;
#ifdef SHUFFLE_TARGET
    shuffles = __builtin_cpu_supports("ssse3");
    for (int q = 0; q < width / quad_pixels && shuffles; ++q) {
        const int first = column_s0[q * quad_pixels];
        quad_first[q] = first;
        for (int i = 0; i < quad_pixels; ++i) {
            const int offset = column_s0[q * quad_pixels + i] - first;
            shuffles = shuffles && offset < quad_pixels;
            for (int j = 0; j < lanes; ++j)
                quad_mask[q][i * lanes + j] = static_cast<unsigned char>((offset * lanes + j) & 0xf);
        }
    }
#endif
    for (int y = 0; y < height; ++y)
        row_tap[y] = sharp_tap(y, height, screen_height, factor);
    cached_row[0] = cached_row[1] = no_row;
    return true;
}

void sharp_scale(unsigned char* dest, int pitch)
{
    sharp_scale_rows(dest, pitch, 0, out_height - 1);
}

bool sharp_rows_of(int first, int last, int& out_first, int& out_last)
{
    // The taps' source rows never decrease from one output row to the next.
    int y = 0;
    while (y < out_height && row_tap[y].s1 < first)
        ++y;
    if (y == out_height || row_tap[y].s0 > last)
        return false;
    out_first = y;
    while (y + 1 < out_height && row_tap[y + 1].s0 <= last)
        ++y;
    out_last = y;
    return true;
}

void sharp_scale_rows(unsigned char* dest, int pitch, int out_first, int out_last)
{
    // screen_buf has changed since the last call.
    cached_row[0] = cached_row[1] = no_row;
    const auto row_length = static_cast<std::size_t>(out_width) * lanes;
    const int mixed_lanes = mixed_count * lanes;
    for (int y = out_first; y <= out_last; ++y) {
        unsigned char* out_bytes = dest + static_cast<std::ptrdiff_t>(y) * pitch;
        const scale_tap t = row_tap[y];
        if (y > out_first && same_tap(t, row_tap[y - 1])) {
            std::memcpy(out_bytes, out_bytes - pitch, row_length);
            continue;
        }
        auto* out = reinterpret_cast<std::uint32_t*>(out_bytes);
        const int a = prepare_source_row(t.s0);
        if (t.w == 0) {
            std::memcpy(out, full_row[a], row_length);
            continue;
        }
        const int b = prepare_source_row(t.s1);
        const auto wa = static_cast<std::uint16_t>(weight_one - t.w);
        const auto wb = static_cast<std::uint16_t>(t.w);
        // Mixed at the source's width, then spread over the columns.
        mix_bytes(reinterpret_cast<unsigned char*>(row_mix), reinterpret_cast<const unsigned char*>(packed[a]),
                  reinterpret_cast<const unsigned char*>(packed[b]), wa, wb, screen_width * lanes);
        fill_columns(out, row_mix);
        mix_levels(mixed_bytes, column_mix[a], column_mix[b], wa, wb, mixed_lanes);
        place_mixed_columns(out);
    }
}

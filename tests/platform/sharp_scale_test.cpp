// The sharp bilinear scaler against a straightforward exact reference: the
// picture enlarged by whole-pixel blocks, then resized bilinearly in double
// precision. Whole factors must give every source pixel as a block, byte for
// byte; other sizes every byte within one level; nothing outside the output
// rectangle may be written; every 32-bit channel order lands in its place.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include <SDL.h>

#include "platform/sdl/display_internal.h"
#include "screen/picture.h"
#include "sharp_reference.h"
#include "testkit.h"

namespace {
constexpr unsigned char untouched = 0x5a;
constexpr int guard_bytes = 12; // beyond each output row, and a row below

void fill_screen_random(std::uint32_t seed)
{
    for (int i = 0; i < picture_bytes; ++i)
        screen_buf[i] = static_cast<unsigned char>(fixture_next(seed) >> 24);
}

struct scale_case {
    int width, height, factor;
};

void PrintTo(const scale_case& c, std::ostream* os)
{
    *os << c.width << " x " << c.height << " by " << c.factor;
}

class SharpScale : public ::testing::TestWithParam<scale_case> { };

TEST_P(SharpScale, MatchesTheExactReference)
{
    const scale_case c = GetParam();
    const bool whole = c.width == screen_width * c.factor && c.height == screen_height * c.factor;
    fill_screen_random(static_cast<std::uint32_t>(c.width * 7919 + c.height));
    const pixel_format32 xrgb{0, 8, 16, 0};
    ASSERT_TRUE(prepare_sharp_scale(c.width, c.height, c.factor, xrgb));
    const int pitch = c.width * 4 + guard_bytes;
    std::vector<unsigned char> dest(static_cast<std::size_t>(pitch) * (c.height + 1), untouched);
    sharp_scale(dest.data(), pitch);

    long worst_x = -1, worst_y = -1;
    double worst = 0;
    for (int y = 0; y < c.height; ++y) {
        const unsigned char* row = dest.data() + static_cast<std::size_t>(y) * pitch;
        for (int x = 0; x < c.width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            ASSERT_EQ(v >> 24, 0u) << "filler byte at " << x << ", " << y;
            for (int ch = 0; ch < 3; ++ch) {
                const double got = (v >> (8 * ch)) & 0xff;
                if (whole) {
                    const int sx = x / c.factor;
                    const int sy = y / c.factor;
                    ASSERT_EQ(got, screen_buf[sy * row_bytes + sx * 3 + ch]) << "at " << x << ", " << y;
                    continue;
                }
                const double diff = std::fabs(got - sharp_reference_value(x, y, ch, c.width, c.height, c.factor));
                if (diff > worst) {
                    worst = diff;
                    worst_x = x;
                    worst_y = y;
                }
            }
        }
        for (int b = c.width * 4; b < pitch; ++b)
            ASSERT_EQ(row[b], untouched) << "row " << y << " written beyond its width";
    }
    EXPECT_LT(worst, 1.0) << "worst at " << worst_x << ", " << worst_y;
    for (int b = 0; b < pitch; ++b)
        ASSERT_EQ(dest[static_cast<std::size_t>(c.height) * pitch + b], untouched) << "written below the output";
}

INSTANTIATE_TEST_SUITE_P(Table, SharpScale,
                         ::testing::Values(scale_case{320, 240, 1},                             // the picture as it is
                                           scale_case{640, 480, 2},                             // whole factors
                                           scale_case{1280, 960, 4}, scale_case{2880, 2160, 9}, // a 3840 x 2160 screen
                                           scale_case{1440, 1080, 4},                           // a 1920 x 1080 screen
                                           scale_case{1024, 768, 3},                            // a 1366 x 768 screen
                                           scale_case{800, 600, 2}, scale_case{641, 481, 2}, // one pixel more each way
                                           scale_case{333, 250, 1},                          // a small remainder on 1
                                           scale_case{639, 479, 1},                          // almost a whole factor
                                           scale_case{200, 150, 1},                          // smaller than the picture
                                           scale_case{1000, 240, 1},                         // stretched one way only
                                           scale_case{1, 1, 1}));

TEST(SharpScaleTables, RefusesSizesTheTablesCannotHold)
{
    const pixel_format32 xrgb{0, 8, 16, 0};
    EXPECT_FALSE(prepare_sharp_scale(0, 240, 1, xrgb));
    EXPECT_FALSE(prepare_sharp_scale(320, -1, 1, xrgb));
    EXPECT_FALSE(prepare_sharp_scale(max_scaled_width + 1, 240, 1, xrgb));
    EXPECT_FALSE(prepare_sharp_scale(320, max_scaled_height + 1, 1, xrgb));
    EXPECT_FALSE(prepare_sharp_scale(320, 240, 0, xrgb));
}

struct format_case {
    Uint32 sdl_format;
    bool usable;
};

void PrintTo(const format_case& c, std::ostream* os)
{
    *os << SDL_GetPixelFormatName(c.sdl_format);
}

class SurfaceFormats : public ::testing::TestWithParam<format_case> { };

// Each usable format takes every channel to SDL's own bit position for it,
// with any alpha opaque; a picture scaled by 1 keeps every byte.
TEST_P(SurfaceFormats, ChannelsLandWhereTheFormatSays)
{
    const format_case c = GetParam();
    int bpp = 0;
    Uint32 r = 0, g = 0, b = 0, a = 0;
    ASSERT_EQ(SDL_PixelFormatEnumToMasks(c.sdl_format, &bpp, &r, &g, &b, &a), SDL_TRUE);
    pixel_format32 format{};
    ASSERT_EQ(format32_from_masks(bpp, r, g, b, a, format), c.usable);
    if (!c.usable)
        return;

    fill_screen_random(c.sdl_format);
    ASSERT_TRUE(prepare_sharp_scale(screen_width, screen_height, 1, format));
    static std::uint32_t out[picture_pixels];
    sharp_scale(reinterpret_cast<unsigned char*>(out), screen_width * 4);

    SDL_PixelFormat* sdl = SDL_AllocFormat(c.sdl_format);
    ASSERT_NE(sdl, nullptr);
    for (int p = 0; p < picture_pixels; ++p) {
        Uint8 red, green, blue, alpha;
        SDL_GetRGBA(out[p], sdl, &red, &green, &blue, &alpha);
        ASSERT_EQ(blue, screen_buf[3 * p]) << "pixel " << p;
        ASSERT_EQ(green, screen_buf[3 * p + 1]) << "pixel " << p;
        ASSERT_EQ(red, screen_buf[3 * p + 2]) << "pixel " << p;
        ASSERT_EQ(alpha, 255) << "pixel " << p;
    }
    SDL_FreeFormat(sdl);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SurfaceFormats,
    ::testing::Values(format_case{SDL_PIXELFORMAT_RGB888, true}, // XRGB8888
                      format_case{SDL_PIXELFORMAT_BGR888, true}, // XBGR8888
                      format_case{SDL_PIXELFORMAT_RGBX8888, true}, format_case{SDL_PIXELFORMAT_BGRX8888, true},
                      format_case{SDL_PIXELFORMAT_ARGB8888, true}, format_case{SDL_PIXELFORMAT_ABGR8888, true},
                      format_case{SDL_PIXELFORMAT_RGBA8888, true}, format_case{SDL_PIXELFORMAT_BGRA8888, true},
                      format_case{SDL_PIXELFORMAT_ARGB2101010, false}, format_case{SDL_PIXELFORMAT_RGB565, false},
                      format_case{SDL_PIXELFORMAT_RGB24, false}, format_case{SDL_PIXELFORMAT_BGR24, false},
                      format_case{SDL_PIXELFORMAT_INDEX8, false}));
} // namespace

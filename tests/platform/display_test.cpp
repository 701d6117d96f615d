// The row copy into the texture, the layout of the picture on the output,
// the choice of path, the refresh ticks, and the window surface path with
// SDL's dummy video driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include <SDL.h>

#include "platform/sdl/display.h"
#include "screen/screen.h"
#include "sharp_reference.h"
#include "testkit.h"

namespace {
constexpr unsigned char untouched = 0xa5;

// screen_buf filled with bytes that differ from row to row and column to column.
void fill_screen_pattern()
{
    for (int i = 0; i < picture_bytes; ++i)
        screen_buf[i] = static_cast<unsigned char>(i * 7 + i / row_bytes);
}

struct copy_case {
    int pitch;
    int rows;          // as given to copy_rows
    int rows_expected; // rows that must arrive
};

void PrintTo(const copy_case& c, std::ostream* os)
{
    *os << "pitch " << c.pitch << ", rows " << c.rows;
}

class CopyRows : public ::testing::TestWithParam<copy_case> { };

TEST_P(CopyRows, CopiesWholeRowsToTheirPitchAndNothingElse)
{
    const copy_case c = GetParam();
    reset_demo_state();
    fill_screen_pattern();
    // Room for every row asked for, so a copy past 240 rows would show.
    const int dest_rows = std::max(c.rows, screen_height) + 2;
    std::vector<unsigned char> dest(static_cast<std::size_t>(dest_rows) * c.pitch, untouched);

    copy_rows(dest.data(), c.pitch, c.rows);

    for (int r = 0; r < dest_rows; ++r) {
        const unsigned char* row = dest.data() + static_cast<std::size_t>(r) * c.pitch;
        for (int b = 0; b < c.pitch; ++b) {
            const bool copied = r < c.rows_expected && b < row_bytes;
            const unsigned char want = copied ? screen_buf[r * row_bytes + b] : untouched;
            ASSERT_EQ(row[b], want) << "row " << r << " byte " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CopyRows,
                         ::testing::Values(copy_case{960, 240, 240},  // the texture's own pitch
                                           copy_case{1024, 240, 240}, // padded rows
                                           copy_case{963, 240, 240},  // a pitch that is no multiple of 4
                                           copy_case{960, 0, 0},      // nothing at all
                                           copy_case{1024, -5, 0},    // below zero
                                           copy_case{960, 1, 1},      // the top row only
                                           copy_case{1024, 300, 240}, // more rows than the picture
                                           copy_case{960, 241, 240}));

struct layout_case {
    int output_width, output_height;
    picture_layout want;
};

void PrintTo(const layout_case& c, std::ostream* os)
{
    *os << c.output_width << " x " << c.output_height;
}

class FitPicture : public ::testing::TestWithParam<layout_case> { };

TEST_P(FitPicture, LargestCentredFourByThreeArea)
{
    const layout_case c = GetParam();
    const picture_layout got = fit_picture(c.output_width, c.output_height);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.width, c.want.width);
    EXPECT_EQ(got.height, c.want.height);
    EXPECT_EQ(got.factor, c.want.factor);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FitPicture,
    ::testing::Values(layout_case{640, 480, {0, 0, 640, 480, 2}}, layout_case{320, 240, {0, 0, 320, 240, 1}},
                      layout_case{1920, 1080, {240, 0, 1440, 1080, 4}}, layout_case{1366, 768, {171, 0, 1024, 768, 3}},
                      layout_case{1280, 1024, {0, 32, 1280, 960, 4}}, layout_case{800, 600, {0, 0, 800, 600, 2}},
                      layout_case{639, 480, {0, 0, 639, 479, 1}}, layout_case{3840, 2160, {480, 0, 2880, 2160, 9}},
                      layout_case{200, 100, {33, 0, 133, 100, 1}}, layout_case{0, 0, {0, 0, 0, 0, 1}}));

struct detection_case {
    const char* renderer_name;
    std::uint32_t flags;
    const char* gl_renderer;
    bool software;
};

void PrintTo(const detection_case& c, std::ostream* os)
{
    *os << c.renderer_name << ", flags " << c.flags << ", " << (c.gl_renderer ? c.gl_renderer : "(no GL string)");
}

class SoftwareRendering : public ::testing::TestWithParam<detection_case> { };

TEST_P(SoftwareRendering, IsToldFromTheRendererAndItsGlString)
{
    const detection_case c = GetParam();
    EXPECT_EQ(software_rendering(c.renderer_name, c.flags, c.gl_renderer), c.software);
}

constexpr std::uint32_t gpu_flags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE;

INSTANTIATE_TEST_SUITE_P(
    Table, SoftwareRendering,
    ::testing::Values(detection_case{"software", SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE, nullptr, true},
                      detection_case{"software", gpu_flags, nullptr, true},
                      detection_case{"opengl", gpu_flags, "llvmpipe (LLVM 15.0.6, 256 bits)", true},
                      detection_case{"opengl", gpu_flags, "softpipe", true},
                      detection_case{"opengles2", gpu_flags, "Mesa swrast", true},
                      detection_case{"opengl", gpu_flags, "Software Rasterizer", true},
                      detection_case{"opengl", gpu_flags, "LLVMPIPE", true},
                      detection_case{"opengl", SDL_RENDERER_TARGETTEXTURE, "AMD Radeon RX 6600", true},
                      detection_case{"opengl", gpu_flags, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                      detection_case{"opengl", gpu_flags, "NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
                      detection_case{"opengles2", gpu_flags, "Mali-G52", false},
                      detection_case{"opengl", gpu_flags, nullptr, false},
                      detection_case{"direct3d11", gpu_flags, nullptr, false}));

struct tick_case {
    std::int64_t now, origin, period, want;
};

void PrintTo(const tick_case& c, std::ostream* os)
{
    *os << "now " << c.now << ", origin " << c.origin << ", period " << c.period;
}

class RefreshTicks : public ::testing::TestWithParam<tick_case> { };

TEST_P(RefreshTicks, NextTickAfterNow)
{
    const tick_case c = GetParam();
    EXPECT_EQ(next_refresh_tick(c.now, c.origin, c.period), c.want);
}

INSTANTIATE_TEST_SUITE_P(Table, RefreshTicks,
                         ::testing::Values(tick_case{0, 0, 16, 16}, // on the origin: the next one
                                           tick_case{5, 0, 16, 16}, tick_case{16, 0, 16, 32}, // on a tick: the next one
                                           tick_case{17, 0, 16, 32},
                                           tick_case{100, 0, 16, 112}, // late by frames: no catching up
                                           tick_case{3, 10, 16, 10},   // before the origin
                                           tick_case{1'000'000'000'016'666'672, 1'000'000'000'000'000'000, 16'666'667,
                                                     1'000'000'000'033'333'334}));

// The display as the demo opens it on the dummy driver, whose window
// surface is XRGB8888 at the desktop size (1024 x 768: a factor of 3 and a
// remainder).
class SurfacePath : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_RENDER_VSYNC", "0", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        reset_demo_state();
        std::uint32_t seed = 77;
        for (int i = 0; i < picture_bytes; ++i)
            screen_buf[i] = static_cast<unsigned char>(fixture_next(seed) >> 24);
    }
    void TearDown() override
    {
        close_display();
        SDL_Quit();
        unsetenv("SDL_RENDER_VSYNC");
    }

    static SDL_Surface* window_surface()
    {
        return SDL_GetWindowSurface(display_window());
    }

    static std::uint32_t pixel_at(SDL_Surface* s, int x, int y)
    {
        std::uint32_t v;
        std::memcpy(&v, static_cast<unsigned char*>(s->pixels) + y * s->pitch + x * 4, 4);
        return v;
    }

    // Every pixel outside the picture's area holds border_value; every pixel
    // inside is within one level of the exact reference.
    static void expect_screen(SDL_Surface* s, std::uint32_t border_value)
    {
        const picture_layout p = fit_picture(s->w, s->h);
        double worst = 0;
        for (int y = 0; y < s->h; ++y) {
            for (int x = 0; x < s->w; ++x) {
                const std::uint32_t v = pixel_at(s, x, y);
                if (x < p.x || x >= p.x + p.width || y < p.y || y >= p.y + p.height) {
                    ASSERT_EQ(v, border_value) << "border at " << x << ", " << y;
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    const double want = sharp_reference_value(x - p.x, y - p.y, c, p.width, p.height, p.factor);
                    worst = std::max(worst, std::fabs(((v >> (8 * c)) & 0xff) - want));
                }
            }
        }
        EXPECT_LT(worst, 1.0);
    }
};

TEST_F(SurfacePath, ChosenForSoftwareRenderingAndDrawsTheScaledPicture)
{
    ASSERT_TRUE(open_display()) << SDL_GetError();
    ASSERT_EQ(current_present_path(), present_path::surface);
    SDL_Surface* s = window_surface();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->format->format, SDL_PIXELFORMAT_RGB888);
    ASSERT_GT(s->w % screen_width, 0) << "the dummy display should leave a remainder";
    std::memset(s->pixels, 0xff, static_cast<std::size_t>(s->pitch) * s->h);
    present_screen();
    expect_screen(s, 0);
}

TEST_F(SurfacePath, BorderPaintedOnceAndAgainAfterExposure)
{
    ASSERT_TRUE(open_display(present_path::surface)) << SDL_GetError();
    present_screen();
    SDL_Surface* s = window_surface();
    std::memset(s->pixels, 0xff, static_cast<std::size_t>(s->pitch) * s->h);
    present_screen();
    expect_screen(s, 0xffffffff); // the border is not painted in every frame

    SDL_Event exposed{};
    exposed.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    exposed.window.windowID = SDL_GetWindowID(display_window());
    ASSERT_EQ(SDL_PushEvent(&exposed), 1);
    present_screen();
    expect_screen(s, 0);
}

TEST_F(SurfacePath, RendererWhenAskedFor)
{
    ASSERT_TRUE(open_display(present_path::renderer)) << SDL_GetError();
    EXPECT_EQ(current_present_path(), present_path::renderer);
    EXPECT_NE(SDL_GetRenderer(display_window()), nullptr);
    present_screen();
}

TEST_F(SurfacePath, PathAskedForByTheEnvironment)
{
    const struct {
        const char* value;
        present_path want;
    } cases[] = {{"renderer", present_path::renderer},
                 {"surface", present_path::surface},
                 {"", present_path::automatic},
                 {"gpu", present_path::automatic}};
    for (const auto& c : cases) {
        setenv("AFTERGLOW_PRESENT", c.value, 1);
        EXPECT_EQ(present_path_asked(), c.want) << c.value;
    }
    unsetenv("AFTERGLOW_PRESENT");
    EXPECT_EQ(present_path_asked(), present_path::automatic);
}
} // namespace

// The pure rules of presenting: the row copy into the texture, the layout of
// the picture on the output, the software detection and the refresh ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include <SDL.h>

#include "platform/sdl/display_internal.h"
#include "screen/picture.h"
#include "testkit.h"

namespace {
// Byte every dest byte starts as; any byte copy_rows must leave alone is expected to still hold
// it.
constexpr unsigned char untouched = 0xa5;

// screen_buf filled with bytes that differ from row to row and column to column.
void fill_screen_pattern()
{
    // The cast keeps the low 8 bits; adding the row index makes one column differ from row to row
    // even where i * 7 repeats modulo 256, so a row copied to the wrong place shows.
    for (int i = 0; i < picture_bytes; ++i)
        screen_buf[i] = static_cast<unsigned char>(i * 7 + i / row_bytes);
}

// One call of copy_rows and how many rows it must actually write.
struct copy_case {
    int pitch;
    int rows;          // as given to copy_rows
    int rows_expected; // rows that must arrive
};

// Found by gtest through argument lookup, so a failing case is named by its pitch and rows instead
// of raw bytes.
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
    // Every byte starts as untouched, so a write into the padding after row_bytes or into the
    // spare rows below stays visible.
    std::vector<unsigned char> dest(static_cast<std::size_t>(dest_rows) * c.pitch, untouched);

    copy_rows(dest.data(), c.pitch, c.rows);

    // Walks all of dest, the padding and spare rows included.
    for (int r = 0; r < dest_rows; ++r) {
        const unsigned char* row = dest.data() + static_cast<std::size_t>(r) * c.pitch;
        for (int b = 0; b < c.pitch; ++b) {
            // A byte must be copied only when its row is below rows_expected and its column is
            // inside the picture's row; for a pitch wider than row_bytes the rest of each row must
            // stay untouched.
            const bool copied = r < c.rows_expected && b < row_bytes;
            // Copied bytes must come from the same row and column of screen_buf, so a row placed
            // at the wrong pitch offset fails.
            const unsigned char want = copied ? screen_buf[r * row_bytes + b] : untouched;
            ASSERT_EQ(row[b], want) << "row " << r << " byte " << b;
        }
    }
}

// Rows below zero act as none and rows past the picture are cut to 240: -5 expects 0, 300 and 241
// expect 240.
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
    // The layout fit_picture must return for this output size.
    picture_layout want;
};

void PrintTo(const layout_case& c, std::ostream* os)
{
    *os << c.output_width << " x " << c.output_height;
}

class FitPicture : public ::testing::TestWithParam<layout_case> { };

// Each field is compared on its own, so a failure names the one that differs.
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

// Example 1920 x 1080: height limits, width 1080 * 4 / 3 = 1440, x = (1920 - 1440) / 2 = 240,
// factor 4 = 1080 / 240. For 639 x 480 the width limits: 639 * 3 / 4 = 479.25 gives height 479 and
// factor 1. 200 x 100 and 0 x 0 show the factor never drops below 1.
INSTANTIATE_TEST_SUITE_P(
    Table, FitPicture,
    ::testing::Values(layout_case{640, 480, {0, 0, 640, 480, 2}}, layout_case{320, 240, {0, 0, 320, 240, 1}},
                      layout_case{1920, 1080, {240, 0, 1440, 1080, 4}}, layout_case{1366, 768, {171, 0, 1024, 768, 3}},
                      layout_case{1280, 1024, {0, 32, 1280, 960, 4}}, layout_case{800, 600, {0, 0, 800, 600, 2}},
                      layout_case{639, 480, {0, 0, 639, 479, 1}}, layout_case{3840, 2160, {480, 0, 2880, 2160, 9}},
                      layout_case{200, 100, {33, 0, 133, 100, 1}}, layout_case{0, 0, {0, 0, 0, 0, 1}}));

struct detection_case {
    const char* renderer_name;
    // SDL renderer flags as given to software_rendering.
    std::uint32_t flags;
    // May be null when there is no GL string.
    const char* gl_renderer;
    bool software;
};

// A null gl_renderer is printed as a placeholder, since streaming a null char pointer is
// undefined.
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

// Flags of an accelerated renderer, so in the cases using them only the names decide.
constexpr std::uint32_t gpu_flags = SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE;

// By this table: a renderer named "software" is software whatever its flags; one without
// SDL_RENDERER_ACCELERATED is software even with a hardware name; the GL string matches regardless
// of case and as a part of a longer string; a null string with acceleration counts as hardware.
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
                      // Direct3D adapters, as Windows and wine describe them.
                      detection_case{"direct3d11", gpu_flags, "Microsoft Basic Render Driver", true},
                      detection_case{"direct3d", gpu_flags, "microsoft basic display adapter", true},
                      detection_case{"direct3d11", gpu_flags, "D3D12 (Microsoft Basic Render Driver)", true},
                      detection_case{"direct3d11", gpu_flags, "NVIDIA GeForce RTX 3060", false},
                      detection_case{"direct3d11", gpu_flags, nullptr, false}));

// Times in one unit; want is the first origin + k * period strictly after now.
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

// Example: now 100, origin 0, period 16 passes 96 and gives 112, one tick with no catching up; now
// 3 before origin 10 gives the origin itself. The last case is one period plus 5 past an origin of
// 10^18, expecting two periods on; a double, spaced 128 apart near 10^18, could not give that
// exact result.
INSTANTIATE_TEST_SUITE_P(Table, RefreshTicks,
                         ::testing::Values(tick_case{0, 0, 16, 16}, // on the origin: the next one
                                           tick_case{5, 0, 16, 16}, tick_case{16, 0, 16, 32}, // on a tick: the next one
                                           tick_case{17, 0, 16, 32},
                                           tick_case{100, 0, 16, 112}, // late by frames: no catching up
                                           tick_case{3, 10, 16, 10},   // before the origin
                                           tick_case{1'000'000'000'016'666'672, 1'000'000'000'000'000'000, 16'666'667,
                                                     1'000'000'000'033'333'334}));

} // namespace

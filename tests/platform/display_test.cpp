// The row copy into the texture, the layout of the picture on the output,
// the choice of path, the refresh ticks, and the window surface path with
// SDL's dummy video driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/sdl/display_internal.h"
#include "screen/picture.h"
#include "sharp_reference.h"
#include "testkit.h"

namespace {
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
    // inside is within one level of the exact reference (or, with
    // border_inside, may still hold border_value).
    static void expect_screen(SDL_Surface* s, std::uint32_t border_value, bool border_inside = false)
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
                if (border_inside && v == border_value)
                    continue;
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

void push_window_event(Uint8 what)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.windowID = SDL_GetWindowID(display_window());
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// The rows of the picture's area, as bytes.
std::vector<unsigned char> picture_area(SDL_Surface* s)
{
    const picture_layout p = fit_picture(s->w, s->h);
    std::vector<unsigned char> area;
    for (int y = p.y; y < p.y + p.height; ++y) {
        const unsigned char* row = static_cast<unsigned char*>(s->pixels) + y * s->pitch + p.x * 4;
        area.insert(area.end(), row, row + p.width * 4);
    }
    return area;
}

// A frame that shows nothing new is neither scaled nor sent; a frame in
// which some rows are new scales only the output rows they take part in,
// exactly as a whole redraw would, without the border; an exposure redraws
// everything.
TEST_F(SurfacePath, DrawsOnlyWhatIsNewAndAllAgainAfterExposure)
{
    ASSERT_TRUE(open_display(present_path::surface)) << SDL_GetError();
    present_screen();
    SDL_Surface* s = window_surface();
    const picture_layout p = fit_picture(s->w, s->h);
    const std::vector<unsigned char> old_picture = picture_area(s);
    const auto scribble = [s] { std::memset(s->pixels, 0xff, static_cast<std::size_t>(s->pitch) * s->h); };
    scribble();
    present_screen();
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            ASSERT_EQ(pixel_at(s, x, y), 0xffffffffu) << "the same picture drawn again at " << x << ", " << y;
    EXPECT_EQ(display_counters().pictures_sent, 1);

    constexpr int changed_first = 100;
    constexpr int changed_rows = 10;
    for (int i = changed_first * row_bytes; i < (changed_first + changed_rows) * row_bytes; ++i)
        screen_buf[i] ^= 0x5a;
    present_screen();
    EXPECT_EQ(display_counters().pictures_sent, 2);
    const std::vector<unsigned char> partial = picture_area(s);
    expect_screen(s, 0xffffffff, true); // the border is not painted in every frame

    scribble();
    push_window_event(SDL_WINDOWEVENT_EXPOSED);
    present_screen();
    expect_screen(s, 0);
    EXPECT_EQ(display_counters().pictures_sent, 3);
    EXPECT_EQ(display_counters().frames, 4);

    // Every row that the new rows change is drawn, as the whole redraw
    // draws it; every other row is drawn the same or not at all.
    const std::vector<unsigned char> whole = picture_area(s);
    const std::size_t row_length = static_cast<std::size_t>(p.width) * 4;
    int drawn = 0;
    for (int y = 0; y < p.height; ++y) {
        const auto at = static_cast<std::ptrdiff_t>(y * row_length);
        const bool untouched = std::all_of(partial.begin() + at,
                                           partial.begin() + at + static_cast<std::ptrdiff_t>(row_length),
                                           [](unsigned char b) { return b == 0xff; });
        const bool same_as_whole = std::equal(
            partial.begin() + at, partial.begin() + at + static_cast<std::ptrdiff_t>(row_length), whole.begin() + at);
        const bool changed = !std::equal(old_picture.begin() + at,
                                         old_picture.begin() + at + static_cast<std::ptrdiff_t>(row_length),
                                         whole.begin() + at);
        ASSERT_TRUE(same_as_whole || (untouched && !changed)) << "output row " << y;
        drawn += untouched ? 0 : 1;
    }
    EXPECT_GE(drawn, changed_rows * p.height / screen_height);
    EXPECT_LE(drawn, (changed_rows + 2) * p.height / screen_height + 2);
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

namespace {
constexpr int paced_frames = 10;
constexpr double fallback_refresh_seconds = 1.0 / 60;

// Pacing on (SDL_RENDER_VSYNC unset) on the dummy driver, whose renderer,
// SDL's software renderer, has no vsync of its own: every path keeps the
// display's pace with the program's own clock.
class Pacing : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        unsetenv("SDL_RENDER_VSYNC");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        reset_demo_state();
    }
    void TearDown() override
    {
        close_display();
        limit_surface_picture(max_scaled_width, max_scaled_height);
        SDL_Quit();
    }

    // The window out of full screen and at the given size.
    static void resize_window(int width, int height)
    {
        SDL_Window* w = display_window();
        ASSERT_EQ(SDL_SetWindowFullscreen(w, 0), 0) << SDL_GetError();
        SDL_SetWindowSize(w, width, height);
        SDL_PumpEvents();
        int got_width = 0;
        int got_height = 0;
        SDL_GetWindowSizeInPixels(w, &got_width, &got_height);
        ASSERT_EQ(got_width, width);
        ASSERT_EQ(got_height, height);
    }
};

struct pacing_case {
    const char* name;
    present_path path;
    int window_width, window_height; // 0 x 0: the desktop's
    bool new_pictures;               // a new picture in every frame, else the same one
    long pictures_sent;
};

void PrintTo(const pacing_case& c, std::ostream* os)
{
    *os << c.name;
}

class PacingTable : public Pacing, public ::testing::WithParamInterface<pacing_case> { };

// N frames wait N - 1 times for a refresh and take at least N - 1 refresh
// periods, whether or not there is anything new to show or room to show it.
TEST_P(PacingTable, EveryFrameWaitsForTheNextRefresh)
{
    const pacing_case c = GetParam();
    ASSERT_TRUE(open_display(c.path)) << SDL_GetError();
    ASSERT_EQ(current_present_path(), c.path);
    if (c.window_width > 0)
        resize_window(c.window_width, c.window_height);
    SDL_DisplayMode mode{};
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &mode), 0);
    ASSERT_TRUE(mode.refresh_rate == 0 || mode.refresh_rate == 60) << "the bound below assumes 60 Hz";

    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < paced_frames; ++f) {
        if (c.new_pictures)
            screen_buf[f] ^= 0x55;
        present_screen();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    const display_counts n = display_counters();
    EXPECT_EQ(n.frames, paced_frames);
    EXPECT_EQ(n.refresh_waits, paced_frames - 1);
    EXPECT_EQ(n.pictures_sent, c.pictures_sent);
    EXPECT_GE(took.count(), (paced_frames - 1) * fallback_refresh_seconds * 0.99);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PacingTable,
    ::testing::Values(pacing_case{"surface_new_pictures", present_path::surface, 0, 0, true, paced_frames},
                      pacing_case{"surface_same_picture", present_path::surface, 0, 0, false, 1},
                      pacing_case{"surface_window_of_one_pixel", present_path::surface, 1, 1, true, 0},
                      pacing_case{"renderer_new_pictures", present_path::renderer, 0, 0, true, paced_frames},
                      pacing_case{"renderer_same_picture", present_path::renderer, 0, 0, false, 1}),
    [](const ::testing::TestParamInfo<pacing_case>& info) { return std::string(info.param.name); });

// The pace's whole refreshes on the program's own clock: at --fps 30 each
// frame stays two refreshes of the unknown (60 Hz) rate; unpaced, none.
TEST_F(Pacing, EachFrameStaysTheRefreshesThePaceAsksFor)
{
    struct {
        pace_request pace;
        int refreshes;
        long waits;
    } cases[] = {{{pace_kind::rate, 30}, 2, paced_frames - 1},
                 {{pace_kind::rate, 20}, 3, paced_frames - 1},
                 {{pace_kind::unpaced, 0}, 1, 0}};
    for (const auto& c : cases) {
        set_frame_pace(c.pace);
        ASSERT_TRUE(open_display(present_path::surface)) << SDL_GetError();
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < paced_frames; ++f) {
            screen_buf[f] ^= 0x55;
            present_screen();
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        const display_counts n = display_counters();
        EXPECT_EQ(n.refresh_hz, 60);
        EXPECT_EQ(n.refreshes_per_frame, c.refreshes);
        EXPECT_EQ(n.refresh_waits, c.waits);
        // No upper bound here: a busy machine may hold any wait longer. The
        // frames sent in a few seconds (pace_xvfb_test.py) bound it from
        // above.
        if (c.waits > 0) {
            EXPECT_GE(took.count(), c.waits * c.refreshes * fallback_refresh_seconds * 0.99);
        }
        close_display();
    }
    set_frame_pace(default_pace);
}

// A window too large for the scaler goes to the renderer; once it fits
// again, back to the window surface, and the renderer is released.
TEST_F(Pacing, BackToTheWindowSurfaceWhenTheWindowFitsAgain)
{
    setenv("SDL_RENDER_VSYNC", "0", 1);
    limit_surface_picture(800, 600); // the dummy desktop is 1024 x 768
    ASSERT_TRUE(open_display(present_path::surface)) << SDL_GetError();
    EXPECT_EQ(current_present_path(), present_path::renderer);
    present_screen();
    EXPECT_NE(SDL_GetRenderer(display_window()), nullptr);

    resize_window(640, 480);
    present_screen();
    EXPECT_EQ(current_present_path(), present_path::surface);
    EXPECT_EQ(SDL_GetRenderer(display_window()), nullptr);
    SDL_Surface* s = SDL_GetWindowSurface(display_window());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 640);
    EXPECT_EQ(display_counters().pictures_sent, 2);

    resize_window(1024, 768);
    present_screen();
    EXPECT_EQ(current_present_path(), present_path::renderer);
    EXPECT_EQ(display_counters().pictures_sent, 3);
    unsetenv("SDL_RENDER_VSYNC");
}
// Windows of up to 2 GiB of 32-bit pixels are drawn into, whatever their
// shape; the size is counted without overflowing an int.
TEST(WindowSize, DrawnIntoUpToTwoGibibytesOfPixels)
{
    struct {
        int width, height;
        bool fits;
    } cases[] = {{0, 0, true},          {1, 1, true},          {16385, 16385, true},  {20000, 1000, true},
                 {1000, 20000, true},   {23170, 23170, true},  {23171, 23171, false}, {32767, 32767, false},
                 {40000, 30000, false}, {65535, 65535, false}, {536870911, 1, true},  {536870912, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(window_fits_drawing(c.width, c.height), c.fits) << c.width << " x " << c.height;
}
} // namespace

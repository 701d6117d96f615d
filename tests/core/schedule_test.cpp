#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>

#include "timeline/demo.h"
#include "timeline/schedule.h"
#include "effects/random.h"
#include "reference.h"
#include "screen/picture.h"
#include "golden.h"
#include "testkit.h"

namespace {

struct Schedule : ::testing::Test {
    void SetUp() override
    {
        start_with_test_assets(golden_fixture_seed);
    }
    void run_to(int frame)
    {
        while (schedule_state.frame_no < frame)
            schedule_step();
    }
};

TEST_F(Schedule, CountersLatchAndFollowTheFrameNumber)
{
    run_to(299);
    EXPECT_FALSE(schedule_state.scene_running);
    EXPECT_EQ(schedule_state.scene_clock, 0);
    run_to(300);
    EXPECT_TRUE(schedule_state.scene_running);
    EXPECT_EQ(schedule_state.scene_clock, 1);
    run_to(598);
    EXPECT_FALSE(schedule_state.fan_running);
    EXPECT_EQ(schedule_state.fan_clock, 0);
    run_to(599);
    EXPECT_TRUE(schedule_state.fan_running);
    EXPECT_EQ(schedule_state.fan_clock, 1);
    EXPECT_EQ(schedule_state.scene_clock, 300);
}

// The green byte of pixel (column, row) of screen_buf.
int green_at(int column, int row)
{
    return screen_buf[row * row_bytes + 3 * column + 1];
}

// True when the pixel's three bytes are 0.
bool unlit(int column, int row)
{
    const unsigned char* p = screen_buf + row * row_bytes + 3 * column;
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

constexpr int glow_band_rows[] = {20, 80, 140, 200};
constexpr int glow_band_height = 5;
// Columns away from the bars (64, 128, 192, 256, each 5 wide) and from the
// segments of frames 399 and 505.
constexpr int open_columns[] = {30, 100, 160, 230, 290};

TEST_F(Schedule, SegmentsSweepThenBandsFollow)
{
    // seg_x advances 3 a frame while the segments sweep, then stops.
    run_to(398);
    EXPECT_EQ(schedule_state.seg_x, 2);
    run_to(399);
    EXPECT_EQ(schedule_state.seg_x, 5);
    run_to(504);
    // Frame 505 draws the last segments: the band rows stay dark away from
    // them. Frame 506 draws the bands: their rows lit from edge to edge.
    for (int frame : {505, 506}) {
        std::memset(screen_buf, 0, picture_bytes);
        schedule_step();
        EXPECT_EQ(schedule_state.seg_x, 323);
        for (int top : glow_band_rows)
            for (int row = top; row < top + glow_band_height; ++row)
                for (int col : open_columns) {
                    if (frame == 505)
                        EXPECT_TRUE(unlit(col, row)) << frame << " col " << col << " row " << row;
                    else
                        EXPECT_GT(green_at(col, row), 40) << frame << " col " << col << " row " << row;
                }
    }
}

TEST_F(Schedule, SegmentsOfFrame399And505Land)
{
    // Drawn after the glow of earlier frames has died out, the segments are
    // the only white in their rows before the diffusion; test it in a frame
    // state taken to the step before and then stepped with a black screen.
    struct Case {
        int frame;
        int columns[4];
        int row_shift; // columns 320, 321 land one row lower
    };
    constexpr int first_row = 20; // of the top band's segments, as drawn
    constexpr int last_row = first_row + glow_band_height - 1;
    for (const Case& c : {Case{399, {0, 1, 2, 3}, 0}, Case{505, {318, 319, 0, 1}, 1}}) {
        SetUp();
        run_to(c.frame - 1);
        std::memset(screen_buf, 0, picture_bytes);
        schedule_step();
        // After one diffusion a lit pixel of 255 keeps at least 255 / 4 in
        // its own bytes, and the light spreads one row up and, carried along
        // by the sweep in place, at most four down: the rows beyond stay 0,
        // as do pixels far from any segment.
        for (int k = 0; k < 4; ++k) {
            const int col = c.columns[k];
            const int shift = (k >= 2) ? c.row_shift : 0;
            for (int row = first_row + shift; row <= last_row + shift; ++row)
                EXPECT_GT(green_at(col, row), 40) << c.frame << " col " << col << " row " << row;
            EXPECT_TRUE(unlit(col, first_row + shift - 2)) << c.frame << " col " << col << " above";
            EXPECT_TRUE(unlit(col, last_row + shift + 6)) << c.frame << " col " << col << " below";
        }
        for (int col : open_columns)
            for (int row = first_row - 2; row <= last_row + 6; ++row)
                EXPECT_TRUE(unlit(col, row)) << c.frame << " col " << col << " row " << row;
    }
}

TEST_F(Schedule, FanParametersAtTheEndOfEachPhase)
{
    struct Case {
        int frame;
        double step;
        float start;
    };
    const Case cases[] = {
        {601, 0.019999999552965164, 0.0f},  {603, 0.07000000029802322, -10.0f},  {697, 0.6200000643730164, -120.0f},
        {847, 0.7699999213218689, -360.0f}, {1197, 7.3700032234191895, -580.0f}, {1347, 7.069996356964111, -340.0f},
        {1447, 8.029995918273926, -400.0f}, {1700, 8.029995918273926, -400.0f},
    };
    for (const Case& c : cases) {
        run_to(c.frame);
        EXPECT_EQ(static_cast<double>(schedule_state.fan_step), c.step) << c.frame;
        EXPECT_EQ(schedule_state.fan_start, c.start) << c.frame;
    }
}

TEST_F(Schedule, EndPictureHoldsFromFrame1520)
{
    run_to(1519);
    EXPECT_NE(std::memcmp(screen_buf, end_pic, picture_bytes), 0);
    for (int f = 1520; f <= 1700; ++f) {
        schedule_step();
        ASSERT_EQ(std::memcmp(screen_buf, end_pic, picture_bytes), 0) << f;
    }
}

TEST_F(Schedule, CountersStopAtTheTopOfTheirRange)
{
    constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
    run_to(1600);
    schedule_state.frame_no = top - 2;
    schedule_state.scene_clock = top - 5;
    schedule_state.fan_clock = top - 8;
    for (int k = 0; k < 200; ++k) {
        schedule_step();
        ASSERT_EQ(std::memcmp(screen_buf, end_pic, picture_bytes), 0) << k;
    }
    EXPECT_EQ(schedule_state.frame_no, top);
    EXPECT_EQ(schedule_state.scene_clock, top);
    EXPECT_EQ(schedule_state.fan_clock, top);
}

// demo_rewind, as --loop calls it after the end picture or anywhere else in
// the timeline, plays frames 1..1700 again byte for byte as the first pass
// did: nothing a frame leaves behind (pictures, random source, schedule,
// tables) reaches the next pass.
TEST_F(Schedule, RewindPlaysTheSameFramesAsAFreshStart)
{
    constexpr int frames = 1700;
    std::vector<std::uint32_t> first(frames);
    for (int f = 0; f < frames; ++f) {
        schedule_step();
        first[f] = crc32_of(screen_buf, picture_bytes);
    }
    const std::uint32_t rng_after_first = rng_state;
    // Rewinds from where the loop does (the end picture held), and from the
    // middle of the fire and of the fans.
    for (const std::int32_t rewind_after : {frames + 600, 150, 900}) {
        SCOPED_TRACE(rewind_after);
        run_to(rewind_after);
        demo_rewind();
        for (int f = 0; f < frames; ++f) {
            schedule_step();
            ASSERT_EQ(crc32_of(screen_buf, picture_bytes), first[f]) << "frame " << f + 1;
        }
        EXPECT_EQ(rng_state, rng_after_first);
    }
}

// The phases as the schedule's counters place them, and the rings each ring
// frame draws.
TEST(Timeline, PhasesAndRingRadii)
{
    struct expected_phase {
        const char* name;
        std::int32_t first, last;
    };
    const expected_phase expected[] = {
        {"fire", 1, 209},
        {"glow", 210, 398},
        {"segments and bands", 399, 600},
        {"fans", 601, 1447},
        {"pause", 1448, 1498},
        {"rings", 1499, 1519},
        {"end", 1520, std::numeric_limits<std::int32_t>::max()},
    };
    ASSERT_EQ(std::size(expected), static_cast<std::size_t>(timeline_phase_count));
    for (int i = 0; i < timeline_phase_count; ++i) {
        EXPECT_STREQ(timeline_phases[i].name, expected[i].name);
        EXPECT_EQ(timeline_phases[i].first, expected[i].first) << expected[i].name;
        EXPECT_EQ(timeline_phases[i].last, expected[i].last) << expected[i].name;
        EXPECT_EQ(&phase_of_frame(expected[i].first), &timeline_phases[i]);
        EXPECT_EQ(&phase_of_frame(expected[i].last), &timeline_phases[i]);
    }
    const int radii[] = {15, 35, 55, 75, 10, 20, 40, 60, 80, 10, 25, 45, 65,
                         85, 10, 30, 50, 70, 90, 10, 35, 55, 75, 95, 10};
    ASSERT_EQ(std::size(radii), ring_frame_radii.size());
    for (std::size_t i = 0; i < std::size(radii); ++i)
        EXPECT_EQ(ring_frame_radii[i], radii[i]) << "ring " << i;
}

// Frame checksums for the fixture assets of golden_fixture_seed, at every
// phase and its boundaries. They pin every byte of the timeline: any change
// to a drawing routine that alters a single byte shows here.
const golden_frame golden[] = {
#include "golden_frames.inc"
};

TEST_F(Schedule, GoldenFrames)
{
    check_golden_frames(golden, std::size(golden), AFTERGLOW_GOLDEN_LIST);
}

} // namespace

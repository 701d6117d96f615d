#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "timeline/demo.h"
#include "timeline/schedule.h"
#include "effects/random.h"
#include "reference.h"
#include "screen/screen.h"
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

TEST_F(Schedule, SegmentsSweepThenBandsFollow)
{
    run_to(398);
    EXPECT_EQ(schedule_state.seg_x, 2);
    run_to(399);
    EXPECT_EQ(schedule_state.seg_x, 5);
    run_to(505);
    EXPECT_EQ(schedule_state.seg_x, 323);
    run_to(506);
    EXPECT_EQ(schedule_state.seg_x, 323);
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
    for (const Case& c : {Case{399, {0, 1, 2, 3}, 0}, Case{505, {318, 319, 0, 1}, 1}}) {
        SetUp();
        run_to(c.frame - 1);
        std::memset(screen_buf, 0, picture_bytes);
        schedule_step();
        // After one diffusion a lit pixel of 255 keeps at least 255 / 4 in
        // its own bytes; unlit pixels far from any segment stay 0.
        for (int k = 0; k < 4; ++k) {
            const int col = c.columns[k];
            const int shift = (k >= 2) ? c.row_shift : 0;
            for (int row = 20 + shift; row <= 24 + shift; ++row)
                EXPECT_GT(screen_buf[row * row_bytes + 3 * col + 1], 40) << c.frame << " col " << col << " row " << row;
        }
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
struct Golden {
    int frame;
    std::uint32_t crc = 0; // a new line {N}, has none until the list is rewritten
};
const Golden golden[] = {
#include "golden_frames.inc"
};

// Set (to anything but 0) to rewrite golden_frames.inc with the checksums of
// the frames it lists instead of checking them.
constexpr char golden_update_variable[] = "AFTERGLOW_UPDATE_GOLDEN";

bool golden_update_mode()
{
    const char* v = std::getenv(golden_update_variable);
    return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

// Reads the frames and checksums of the golden list file as it is in the
// source tree now, which may be newer than the list compiled in: lines of the
// form {N, CRC}, or {N}, for a frame not yet pinned; comments and blank lines
// are skipped. False, with a failure naming the line, on anything else.
bool read_golden_list(std::vector<Golden>& list)
{
    std::ifstream in(AFTERGLOW_GOLDEN_LIST);
    if (!in) {
        ADD_FAILURE() << "cannot read " << AFTERGLOW_GOLDEN_LIST << ": " << std::strerror(errno);
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const char* p = line.c_str();
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0' || (p[0] == '/' && p[1] == '/'))
            continue;
        char* end = nullptr;
        Golden g;
        bool ok = *p == '{';
        if (ok) {
            errno = 0;
            const long frame = std::strtol(p + 1, &end, 10);
            ok = end != p + 1 && errno == 0 && frame >= 1 && frame <= std::numeric_limits<std::int32_t>::max();
            g.frame = static_cast<int>(frame);
        }
        if (ok) {
            p = end;
            while (*p == ' ')
                ++p;
            if (*p == ',') {
                const unsigned long crc = std::strtoul(p + 1, &end, 0);
                ok = end != p + 1 && crc <= 0xffffffffu;
                g.crc = static_cast<std::uint32_t>(crc);
                p = end;
                if (*p == 'u')
                    ++p;
            }
            while (*p == ' ')
                ++p;
            ok = ok && *p == '}';
        }
        if (!ok) {
            ADD_FAILURE() << AFTERGLOW_GOLDEN_LIST << ":" << number
                          << ": not a line {frame, crc}, or {frame}, : " << line;
            return false;
        }
        list.push_back(g);
    }
    return true;
}

// Writes the list to the golden list file in the source tree, through a
// temporary file renamed over it, so that a failed write leaves the old list.
bool rewrite_golden_list(const std::vector<Golden>& list)
{
    const std::string path = AFTERGLOW_GOLDEN_LIST;
    const std::string temp = path + ".new";
    std::FILE* f = std::fopen(temp.c_str(), "w");
    if (f == nullptr) {
        ADD_FAILURE() << "cannot write " << temp << ": " << std::strerror(errno);
        return false;
    }
    std::fprintf(f,
                 "// Frames of the golden run (the fixture assets of golden_fixture_seed) and\n"
                 "// the CRC-32 of screen_buf after each. To pin another frame, add a line\n"
                 "// {N}, and run\n"
                 "//   %s=1 build/bin/core_tests --gtest_filter=Schedule.GoldenFrames\n"
                 "// which rewrites this file with the checksums of the frames it lists.\n",
                 golden_update_variable);
    for (const Golden& g : list)
        std::fprintf(f, "    {%d, 0x%08xu},\n", g.frame, g.crc);
    const bool written = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// The timeline drawn by the reference routines, kept beside the run under
// test, to show where a failing frame differs from the straightforward code.
demo_snapshot under_test_state, reference_state;
bool reference_started = false;
unsigned char actual_frame[picture_bytes], reference_frame[picture_bytes], difference_frame[picture_bytes];

// Copies into reference_frame the frame the reference routines draw as the
// given one (at or after any frame asked for before), and leaves the run
// under test as it was.
void draw_reference_frame(int frame)
{
    save_demo_state(under_test_state);
    if (reference_started) {
        restore_demo_state(reference_state);
    } else {
        start_with_test_assets(golden_fixture_seed);
        reference_started = true;
    }
    while (schedule_state.frame_no < frame)
        schedule_step_with(reference_routines);
    std::memcpy(reference_frame, screen_buf, picture_bytes);
    save_demo_state(reference_state);
    restore_demo_state(under_test_state);
}

// Reports a golden frame whose checksum differs. For the first such frame of
// each phase it writes the frame drawn, the reference routines' frame and the
// picture of where the two differ as PNGs, and names them.
void report_golden_failure(const Golden& expected, std::uint32_t crc, bool with_pictures)
{
    std::ostringstream message;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%08x, listed 0x%08x", crc, expected.crc);
    message << "frame " << expected.frame << " (" << phase_of_frame(expected.frame).name << "): CRC-32 " << hex;
    if (with_pictures) {
        std::memcpy(actual_frame, screen_buf, picture_bytes);
        draw_reference_frame(expected.frame);
        const int differing = make_difference_picture(actual_frame, reference_frame, difference_frame);
        char stem[64];
        std::snprintf(stem, sizeof stem, "golden-%05d", expected.frame);
        const std::string base = std::string(test_output_dir()) + "/" + stem;
        const struct {
            const char* what;
            const unsigned char* picture;
        } pictures[] = {
            {"actual", actual_frame},
            {"reference", reference_frame},
            {"difference", difference_frame},
        };
        for (const auto& p : pictures) {
            const std::string path = base + "-" + p.what + ".png";
            if (write_test_png(path.c_str(), p.picture))
                message << "\n  " << p.what << ": " << path;
        }
        if (differing == 0)
            message << "\n  The reference routines draw the same frame: the change is in what both share (the"
                       " schedule, the primitives, the fixture assets), or the list is out of date ("
                    << golden_update_variable << "=1 rewrites it).";
        else
            message << "\n  " << differing << " pixels differ from the reference routines' frame (magenta in the"
                    << " difference picture): an optimised routine draws them differently.";
    }
    ADD_FAILURE() << message.str();
}

TEST_F(Schedule, GoldenFrames)
{
    const bool update = golden_update_mode();
    std::vector<Golden> list;
    if (update)
        ASSERT_TRUE(read_golden_list(list));
    else
        list.assign(std::begin(golden), std::end(golden));
    const auto by_frame = [](const Golden& a, const Golden& b) { return a.frame < b.frame; };
    const bool ascending = std::adjacent_find(list.begin(), list.end(), [](const Golden& a, const Golden& b) {
                               return a.frame >= b.frame;
                           }) == list.end();
    std::stable_sort(list.begin(), list.end(), by_frame);
    list.erase(
        std::unique(list.begin(), list.end(), [](const Golden& a, const Golden& b) { return a.frame == b.frame; }),
        list.end());
    ASSERT_FALSE(list.empty());
    ASSERT_GE(list.front().frame, 1) << "golden_frames.inc lists a frame before the first";

    if (!update) {
        EXPECT_TRUE(ascending) << "golden_frames.inc lists frames out of order or twice; " << golden_update_variable
                               << "=1 rewrites it in order";
    }

    bool pictures_written[timeline_phase_count] = {};
    std::vector<int> changed;
    for (Golden& g : list) {
        while (schedule_state.frame_no < g.frame)
            schedule_step();
        const std::uint32_t crc = crc32_of(screen_buf, picture_bytes);
        if (crc == g.crc)
            continue;
        if (update) {
            changed.push_back(g.frame);
            g.crc = crc;
            continue;
        }
        const int phase = static_cast<int>(&phase_of_frame(g.frame) - timeline_phases);
        report_golden_failure(g, crc, !pictures_written[phase]);
        pictures_written[phase] = true;
    }

    if (update && rewrite_golden_list(list)) {
        std::printf("rewrote %s: %zu frames, checksums changed for %zu:", AFTERGLOW_GOLDEN_LIST, list.size(),
                    changed.size());
        for (int f : changed)
            std::printf(" %d", f);
        if (changed.empty())
            std::printf(" none");
        std::printf("\nrebuild core_tests to check against it\n");
    }
}

} // namespace

// The pure rules behind the demo's command line: the pace of --fps, the
// options as read from the arguments and XSCREENSAVER_WINDOW, and when
// --loop starts the timeline over.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/demo_loop.h"
#include "platform/demo_options.h"
#include "platform/frame_pace.h"

namespace {
// One row of the pace table: a screen's refresh rate, the requested pace, and how many refreshes
// each frame is expected to stay on screen.
struct pace_case {
    int refresh_hz;
    pace_request pace;
    // Every row expects at least 1, even when the requested rate is above the refresh.
    int refreshes; // per frame
};

// Lets GoogleTest name a failing row by refresh, pace kind as a number and frames per second,
// instead of dumping the struct's raw bytes.
void PrintTo(const pace_case& c, std::ostream* os)
{
    *os << c.refresh_hz << " Hz, kind " << static_cast<int>(c.pace.kind) << ", " << c.pace.frames_per_second << " fps";
}

// A parameterised suite: each value in the Rates instantiation below becomes one test.
class PaceTable : public ::testing::TestWithParam<pace_case> { };

TEST_P(PaceTable, EachFrameStaysAWholeNumberOfRefreshes)
{
    const pace_case c = GetParam();
    // refreshes_per_frame is given the raw refresh, so the rows with 0 or -1 also check that it
    // uses the same 60 Hz fallback that known_refresh_hz gives.
    EXPECT_EQ(refreshes_per_frame(c.refresh_hz, c.pace), c.refreshes);
}

// Shorthand for a fixed rate of n frames a second. It is constexpr so that rows can be built
// inside the Values list.
constexpr pace_request fps(int n)
{
    return {pace_kind::rate, n};
}
// The two kinds that are not rates carry 0 frames per second, and the rows expect that field to be
// ignored for them.
constexpr pace_request every_refresh = {pace_kind::every_refresh, 0};
constexpr pace_request unpaced = {pace_kind::unpaced, 0};

// Expected counts are the refresh divided by the rate, rounded to the nearest whole number with
// halves going up, and never below 1. For example, 165/60 is 2.75 so 3; 90/60 is exactly 1.5 so 2;
// 89/60 is about 1.48 so 1; and 60/1000 is 0.06 but still 1. Rows with a refresh of 0 or -1 divide
// 60 instead: 60/20 gives 3.
INSTANTIATE_TEST_SUITE_P(Rates, PaceTable,
                         ::testing::Values(
                             // The default of 60 on common screens: 60, 75, 60, 72, 55 and 60 frames a second.
                             pace_case{60, fps(60), 1}, pace_case{75, fps(60), 1}, pace_case{120, fps(60), 2},
                             pace_case{144, fps(60), 2}, pace_case{165, fps(60), 3}, pace_case{240, fps(60), 4},
                             // Halves round up; a rate above the refresh still shows each frame once.
                             pace_case{90, fps(60), 2}, pace_case{89, fps(60), 1}, pace_case{60, fps(1000), 1},
                             pace_case{60, fps(30), 2}, pace_case{60, fps(1), 60}, pace_case{50, fps(30), 2},
                             // A refresh of 0 or unknown counts as 60 Hz.
                             pace_case{0, fps(30), 2}, pace_case{-1, fps(20), 3}, pace_case{0, fps(60), 1},
                             // One frame per refresh, and no pace at all, whatever the rate.
                             pace_case{144, every_refresh, 1}, pace_case{240, unpaced, 1},
                             pace_case{0, every_refresh, 1}));

// Zero and a negative refresh are both replaced by 60, while a positive refresh passes through
// unchanged.
TEST(Pace, UnknownRefreshCountsAsSixty)
{
    EXPECT_EQ(known_refresh_hz(0), 60);
    EXPECT_EQ(known_refresh_hz(-5), 60);
    EXPECT_EQ(known_refresh_hz(144), 144);
}

// ---- Options ----

struct options_case {
    // The words after the program name, in order; an empty list means no options at all.
    std::vector<const char*> args; // argv[1..]
    // The name matters: one ending in .scr, in either letter case as AfterGlow.SCR and x.scr show,
    // switches reading to screensaver words.
    const char* program;           // argv[0]
    // nullptr means the variable is unset; the rows expect an empty value to give plain play as
    // well.
    const char* xscreensaver_window;
    // Only the fields that expect_options compares matter here, and only when the action is play.
    demo_options want;
    // Compared only on usage_error rows; every other row must leave the buffer holding an empty
    // string.
    const char* message; // for usage_error
};

// Default options with only the action changed; with no argument this is the plain play result
// that every other builder starts from.
demo_options expect(demo_action action = demo_action::play)
{
    demo_options o;
    o.action = action;
    return o;
}

// Default options with only the pace changed.
demo_options with_pace(pace_request pace)
{
    demo_options o;
    o.pace = pace;
    return o;
}

// Sets the loop fields on top of o, so a row can combine looping with another builder's result, as
// looping(10, with_pace(fps(30))) does.
demo_options looping(int seconds, demo_options o = {})
{
    o.loop = true;
    o.loop_seconds = seconds;
    return o;
}

// The expected result of drawing into another program's window. It turns loop on but keeps o's
// loop_seconds. screensaver is true when the id came from XSCREENSAVER_WINDOW or /p, and false
// when it came from --window-id.
demo_options into_window(std::uint64_t id, bool screensaver, demo_options o = {})
{
    o.place = demo_place::foreign_window;
    o.window_id = id;
    o.screensaver = screensaver;
    o.loop = true;
    return o;
}

// Drawing on the root window also turns looping on, without changing loop_seconds.
demo_options on_root(demo_options o = {})
{
    o.place = demo_place::root_window;
    o.loop = true;
    return o;
}

// What /s or -S yields: looping for default_loop_seconds, ending on input, and covering every
// monitor.
demo_options full_screen_saver()
{
    demo_options o = looping(default_loop_seconds);
    o.screensaver = true;
    o.end_on_input = true;
    o.monitor = every_monitor;
    return o;
}

// A chosen monitor, shown in a window of its own when --window is also given.
demo_options on_monitor(int monitor, bool windowed = false)
{
    demo_options o;
    o.monitor = monitor;
    o.windowed = windowed;
    return o;
}

// Prints the case as a command line, with the environment value added in brackets when it is set,
// so a failing row reads like what a user typed.
void PrintTo(const options_case& c, std::ostream* os)
{
    *os << c.program;
    for (const char* a : c.args)
        *os << " " << a;
    if (c.xscreensaver_window != nullptr)
        *os << " [XSCREENSAVER_WINDOW=" << c.xscreensaver_window << "]";
}

// Reads the case's arguments as a system that names windows so does.
void expect_options(const options_case& c, window_naming naming)
{
    // argv[0] goes first because the reader judges the program's name to choose between ordinary
    // and screensaver words; the count passed below includes it.
    std::vector<const char*> argv{c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    char message[256];
    // The buffer is filled with 'x' first, so a success path that never wrote the message fails
    // the empty-string check below instead of passing on leftover zeros.
    std::memset(message, 'x', sizeof message);
    const demo_options got = read_demo_options(static_cast<int>(argv.size()), argv.data(), c.xscreensaver_window,
                                               message, sizeof message, naming);
    EXPECT_EQ(got.action, c.want.action);
    // On a usage error only the message is checked; the option fields are not compared.
    if (c.want.action == demo_action::usage_error) {
        EXPECT_STREQ(message, c.message);
        return;
    }
    // Help, version and settings-box rows must also produce an empty message, but their option
    // fields are not compared after that.
    EXPECT_STREQ(message, "");
    if (c.want.action != demo_action::play)
        return;
    // Each field is compared on its own, so a failure names exactly the field that differs.
    EXPECT_EQ(got.pace.kind, c.want.pace.kind);
    EXPECT_EQ(got.pace.frames_per_second, c.want.pace.frames_per_second);
    EXPECT_EQ(got.loop, c.want.loop);
    EXPECT_EQ(got.loop_seconds, c.want.loop_seconds);
    EXPECT_EQ(got.place, c.want.place);
    EXPECT_EQ(got.window_id, c.want.window_id);
    EXPECT_EQ(got.screensaver, c.want.screensaver);
    EXPECT_EQ(got.end_on_input, c.want.end_on_input);
    EXPECT_EQ(got.monitor, c.want.monitor);
    EXPECT_EQ(got.windowed, c.want.windowed);
}

// Rows here are read with X window-id naming, where --root, -root, --window-id and
// XSCREENSAVER_WINDOW are all understood.
class OptionsTable : public ::testing::TestWithParam<options_case> { };

TEST_P(OptionsTable, ReadsWhatTheArgumentsSay)
{
    expect_options(GetParam(), window_naming::x_window_ids);
}

// Windows, where only a screensaver's /p names another program's window.
class WindowsOptionsTable : public ::testing::TestWithParam<options_case> { };

// The same row format, read with screensaver_handle naming, where only /p names a foreign window.
TEST_P(WindowsOptionsTable, ReadsWhatTheArgumentsSay)
{
    expect_options(GetParam(), window_naming::screensaver_handle);
}

// An ordinary program path; under it, the rows expect /s and /c to be ignored.
constexpr const char demo[] = "/usr/games/afterglow";
// A Windows screensaver path in upper case, which the rows expect to be recognised as .scr all the
// same.
constexpr const char scr[] = "C:/games/AfterGlow.SCR";

// Among the rows: a repeated --fps keeps the last value. --help decides the action even after an
// invalid --fps 0, and the message stays empty. With --version before -h, version wins. Unknown
// words such as --fullscreen are ignored. --loop takes the next word only when it looks like a
// number, so "--loop info" gives 10 seconds while "--loop 2x" is an error. An XSCREENSAVER_WINDOW
// id outranks --root but gives way to --window-id.
INSTANTIATE_TEST_SUITE_P(
    Demo, OptionsTable,
    ::testing::Values(
        options_case{{}, demo, nullptr, expect(), ""},
        options_case{{"--fullscreen", "whatever"}, demo, nullptr, expect(), ""},
        options_case{{"--fps", "0", "--help"}, demo, nullptr, expect(demo_action::help), ""},
        options_case{{"--loop", "--version", "-h"}, demo, nullptr, expect(demo_action::version), ""},
        // --fps
        options_case{{"--fps", "30"}, demo, nullptr, with_pace(fps(30)), ""},
        options_case{{"--fps=144"}, demo, nullptr, with_pace(fps(144)), ""},
        options_case{{"--fps", "refresh"}, demo, nullptr, with_pace(every_refresh), ""},
        options_case{{"--fps", "max"}, demo, nullptr, with_pace(unpaced), ""},
        options_case{{"--fps", "30", "--fps", "1000"}, demo, nullptr, with_pace(fps(1000)), ""},
        options_case{
            {"--fps", "0"}, demo, nullptr, expect(demo_action::usage_error), "'--fps': 0 is out of range (1..1000)"},
        options_case{{"--fps", "1001"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--fps': 1001 is out of range (1..1000)"},
        options_case{
            {"--fps", "-5"}, demo, nullptr, expect(demo_action::usage_error), "'--fps': -5 is out of range (1..1000)"},
        options_case{{"--fps", "99999999999999999999999"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--fps': 99999999999999999999999 is out of range (1..1000)"},
        options_case{{"--fps", "fast"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--fps': 'fast' is not a number, 'refresh' or 'max'"},
        options_case{{"--fps="},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--fps': '' is not a number, 'refresh' or 'max'"},
        // A number that starts with the largest value's digits.
        options_case{{"--fps", "10000"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--fps': 10000 is out of range (1..1000)"},
        options_case{{"--fps"}, demo, nullptr, expect(demo_action::usage_error), "option '--fps' needs a value"},
        // --loop: the next word is its value, and judged, only when it looks
        // like a number.
        options_case{{"--loop"}, demo, nullptr, looping(10), ""},
        options_case{{"--loop", "2"}, demo, nullptr, looping(2), ""},
        options_case{{"--loop=0"}, demo, nullptr, looping(0), ""},
        options_case{{"--loop", "--fps", "30"}, demo, nullptr, looping(10, with_pace(fps(30))), ""},
        options_case{{"--loop", "2x"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--loop': '2x' is not a number of seconds"},
        options_case{{"--loop=-1"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--loop': -1 is out of range (0..86400 seconds)"},
        options_case{{"--loop", "86401"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--loop': 86401 is out of range (0..86400 seconds)"},
        options_case{{"--loop", "864000"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--loop': 864000 is out of range (0..86400 seconds)"},
        options_case{{"--loop", "86400"}, demo, nullptr, looping(86400), ""},
        options_case{{"--loop", "+5"}, demo, nullptr, looping(5), ""},
        options_case{{"--loop", "-1"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--loop': -1 is out of range (0..86400 seconds)"},
        options_case{{"--loop", "NaN"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--loop': 'NaN' is not a number of seconds"},
        options_case{{"--loop", "-Infinity"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--loop': '-Infinity' is not a number of seconds"},
        options_case{{"--loop", "-inf"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--loop': '-inf' is not a number of seconds"},
        options_case{{"--loop", ".5"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--loop': '.5' is not a number of seconds"},
        options_case{{"--loop", "-root"}, demo, nullptr, on_root(looping(10)), ""},
        options_case{{"--loop", "info"}, demo, nullptr, looping(10), ""},
        // Which monitor, and a window of its own.
        options_case{{"--display", "2"}, demo, nullptr, on_monitor(2), ""},
        options_case{{"--display=all"}, demo, nullptr, on_monitor(every_monitor), ""},
        options_case{{"--window", "--display", "3"}, demo, nullptr, on_monitor(3, true), ""},
        options_case{{"--window=yes"}, demo, nullptr, expect(), ""},
        options_case{{"--display", "0"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--display': 0 is out of range (monitors are numbered from 1)"},
        options_case{{"--display", "left"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--display': 'left' is not a monitor number or 'all'"},
        options_case{
            {"--display"}, demo, nullptr, expect(demo_action::usage_error), "option '--display' needs a value"},
        // Where to draw, and that it loops there unless told otherwise.
        options_case{{"--root"}, demo, nullptr, on_root(), ""}, options_case{{"-root"}, demo, nullptr, on_root(), ""},
        options_case{{"--root", "--loop", "3"}, demo, nullptr, on_root(looping(3)), ""},
        options_case{{"--window-id", "0x1a00007"}, demo, nullptr, into_window(0x1a00007, false), ""},
        options_case{{"-window-id", "4194311"}, demo, nullptr, into_window(4194311, false), ""},
        options_case{{"--window-id=0X2A"}, demo, nullptr, into_window(42, false), ""},
        options_case{{"--root", "--window-id", "7"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--root' and '--window-id' cannot be given together: draw on the root window or into one window"},
        options_case{{"--window-id=7", "-root"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'-root' and '--window-id' cannot be given together: draw on the root window or into one window"},
        options_case{{"--window-id", "0xffffffff"}, demo, nullptr, into_window(0xffffffff, false), ""},
        options_case{{"--window-id", "0x100200001"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--window-id': 0x100200001 is out of range (1..0xffffffff: window ids have 32 bits)"},
        options_case{{"-window-id", "4294967296"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'-window-id': 4294967296 is out of range (1..0xffffffff: window ids have 32 bits)"},
        options_case{{},
                     demo,
                     "0x100000000",
                     expect(demo_action::usage_error),
                     "XSCREENSAVER_WINDOW: 0x100000000 is out of range (1..0xffffffff: window ids have 32 bits)"},
        options_case{{}, demo, "0x200001", into_window(0x200001, true), ""},
        options_case{{"--root"}, demo, "0x200001", into_window(0x200001, true), ""},
        options_case{{}, demo, "", expect(), ""},
        options_case{{"--window-id", "9"}, demo, "0x200001", into_window(9, false), ""},
        options_case{{"--window-id", "0"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--window-id': '0' is not a window id"},
        options_case{{"--window-id", "0x"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--window-id': '0x' is not a window id"},
        options_case{{"--window-id", "0x1ffffffffffffffff"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'--window-id': 0x1ffffffffffffffff is out of range (1..0xffffffff: window ids have 32 bits)"},
        options_case{
            {"-window-id"}, demo, nullptr, expect(demo_action::usage_error), "option '-window-id' needs a value"},
        options_case{
            {}, demo, "root", expect(demo_action::usage_error), "XSCREENSAVER_WINDOW: 'root' is not a window id"},
        // Screensaver words mean nothing to a program not named .scr.
        options_case{{"/s"}, demo, nullptr, expect(), ""}, options_case{{"/c"}, demo, nullptr, expect(), ""}));

// Screensaver words take / or -, in either case, with a value after a space or a colon. No
// argument at all opens the settings box, /c ignores any handle it is given, and an unknown /x
// still plays.
INSTANTIATE_TEST_SUITE_P(
    Screensaver, OptionsTable,
    ::testing::Values(
        options_case{{"/s"}, scr, nullptr, full_screen_saver(), ""},
        options_case{{"-S"}, scr, nullptr, full_screen_saver(), ""},
        options_case{{"/p", "1234"}, scr, nullptr, into_window(1234, true), ""},
        options_case{{"/P:1234"}, scr, nullptr, into_window(1234, true), ""},
        options_case{{"-p", "0x10"}, scr, nullptr, into_window(16, true), ""},
        options_case{{"/c"}, scr, nullptr, expect(demo_action::settings_box), ""},
        options_case{{"/C:4242"}, scr, nullptr, expect(demo_action::settings_box), ""},
        options_case{{}, scr, nullptr, expect(demo_action::settings_box), ""},
        options_case{{"/s", "--fps", "30"},
                     "x.scr",
                     nullptr,
                     [] {
                         // Ordinary options after /s still apply on top of the screensaver
                         // defaults.
                         demo_options o = full_screen_saver();
                         o.pace = fps(30);
                         return o;
                     }(),
                     ""},
        options_case{{"/p", "4294967295"}, scr, nullptr, into_window(0xffffffff, true), ""},
        options_case{{"/p", "4294967296"},
                     scr,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'/p': 4294967296 is out of range (1..0xffffffff: window handles have 32 bits)"},
        options_case{{"/p:0x100000001"},
                     scr,
                     nullptr,
                     expect(demo_action::usage_error),
                     "'/p:0x100000001': 0x100000001 is out of range (1..0xffffffff: window handles have 32 bits)"},
        options_case{{"/p"}, scr, nullptr, expect(demo_action::usage_error), "option '/p' needs a value"},
        options_case{
            {"/p:zero"}, scr, nullptr, expect(demo_action::usage_error), "'/p:zero': 'zero' is not a window handle"},
        options_case{{"/x"}, scr, nullptr, expect(), ""}));

// Under Windows naming the X-only words are reported as unknown, even after valid ones. Other
// unknown words such as --rooted are still ignored, and XSCREENSAVER_WINDOW is not read at all.
INSTANTIATE_TEST_SUITE_P(
    XOptionsUnknown, WindowsOptionsTable,
    ::testing::Values(
        options_case{{"--root"}, demo, nullptr, expect(demo_action::usage_error), "unknown option '--root'"},
        options_case{{"-root"}, scr, nullptr, expect(demo_action::usage_error), "unknown option '-root'"},
        options_case{{"--loop", "--window-id", "7"},
                     demo,
                     nullptr,
                     expect(demo_action::usage_error),
                     "unknown option '--window-id'"},
        options_case{
            {"--window-id=7"}, demo, nullptr, expect(demo_action::usage_error), "unknown option '--window-id=7'"},
        options_case{
            {"/s", "-window-id", "7"}, scr, nullptr, expect(demo_action::usage_error), "unknown option '-window-id'"},
        // XSCREENSAVER_WINDOW is no window's name here; the screensaver's own words are.
        options_case{{}, demo, "0x200001", expect(), ""},
        options_case{{"--fps", "30"}, demo, "0x200001", with_pace(fps(30)), ""},
        options_case{{"/p", "1234"}, scr, "0x200001", into_window(1234, true), ""},
        options_case{{"/s"}, scr, nullptr, full_screen_saver(), ""},
        options_case{{}, scr, "0x200001", expect(demo_action::settings_box), ""},
        options_case{{"--rooted"}, demo, nullptr, expect(), ""}));

// ---- Loop ----

TEST(Loop, DueOnceTheEndPictureHasStoodItsSeconds)
{
    // Loop is on with 2 seconds. The times given to loop_due are in milliseconds, as the step from
    // 5000 to 7000 shows, and the bool says whether the end picture is on screen.
    loop_clock clock = make_loop_clock(true, 2);
    EXPECT_FALSE(loop_due(clock, 1000, false));
    EXPECT_FALSE(loop_due(clock, 5000, true)); // first frame of the end picture
    EXPECT_FALSE(loop_due(clock, 6999, true));
    // 7000 - 5000 is exactly 2000 ms, the two seconds, so the loop is due on equality, not one
    // frame past it.
    EXPECT_TRUE(loop_due(clock, 7000, true));
    // The next pass counts afresh from its own end picture.
    EXPECT_FALSE(loop_due(clock, 7016, false));
    EXPECT_FALSE(loop_due(clock, 20000, true));
    EXPECT_TRUE(loop_due(clock, 22000, true));
}

TEST(Loop, ZeroSecondsRestartsAfterTheFirstEndFrameAndOffNeverDoes)
{
    // With 0 seconds the very first end frame is already due, since its own time minus itself is
    // 0.
    loop_clock now = make_loop_clock(true, 0);
    EXPECT_TRUE(loop_due(now, 100, true));
    // With looping off, loop_due never fires, however long the end picture stands.
    loop_clock off = make_loop_clock(false, 0);
    EXPECT_FALSE(loop_due(off, 100, true));
    EXPECT_FALSE(loop_due(off, 1000000, true));
}
} // namespace

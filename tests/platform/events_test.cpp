// Events with the real SDL under its dummy video driver: which events end
// the frame loop, and that every pending event is taken before it ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/sdl/display.h"
#include "platform/sdl/display_internal.h"
#include "platform/sdl/frame_loop.h"
#include "timeline/schedule.h"
#include "testkit.h"

namespace {
// Sets the type both in the union and in key.type, marks the key pressed only for SDL_KEYDOWN, and
// takes the scancode from SDL's own mapping so that the keycode and the scancode always name the
// same key.
SDL_Event key_event(Uint32 type, SDL_Keycode sym)
{
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    return e;
}

// Only the type is set; value-initialisation leaves every other field zero.
SDL_Event plain_event(Uint32 type)
{
    SDL_Event e{};
    e.type = type;
    return e;
}

// A fixed position with a small relative step, for cases where the exact distance does not matter.
SDL_Event mouse_motion()
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 100;
    e.motion.y = 50;
    e.motion.xrel = 3;
    return e;
}

// An absolute position only, with no relative motion, so the screensaver cases can measure each
// axis from the first position seen.
SDL_Event mouse_at(int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// Always the left button; the state is pressed only for SDL_MOUSEBUTTONDOWN.
SDL_Event mouse_button(Uint32 type)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    return e;
}

// With a null array and SDL_PEEKEVENT, SDL_PeepEvents counts the queued events of every type and
// leaves them in the queue.
int pending_events()
{
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}

class Events : public ::testing::Test {
protected:
    // SDL and the display are opened once for the whole suite, so every test shares one window and
    // one display.
    static void SetUpTestSuite()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_TRUE(open_display()) << SDL_GetError();
    }
    static void TearDownTestSuite()
    {
        SDL_Quit();
    }

    // Pumping before flushing moves events the driver already holds, such as those from opening
    // the window, into the queue so the flush removes them too; push_all's count then sees only
    // the test's own events.
    void SetUp() override
    {
        reset_demo_state();
        quit_flag = false;
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    // Each event is copied because SDL_PushEvent takes a non-const pointer. The final count checks
    // that no event was dropped or filtered on the way in.
    static void push_all(const std::vector<SDL_Event>& events)
    {
        for (SDL_Event e : events)
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        ASSERT_EQ(pending_events(), static_cast<int>(events.size()));
    }
};

// Escape counts only when pressed, and q, Return and Space do not end the loop; the queue must
// still come out empty.
TEST_F(Events, OtherKeysReleasesAndMouseDoNothing)
{
    push_all({
        key_event(SDL_KEYUP, SDLK_ESCAPE),
        key_event(SDL_KEYDOWN, SDLK_a),
        key_event(SDL_KEYDOWN, SDLK_SPACE),
        key_event(SDL_KEYDOWN, SDLK_RETURN),
        key_event(SDL_KEYDOWN, SDLK_q),
        key_event(SDL_KEYUP, SDLK_a),
        mouse_motion(),
        mouse_button(SDL_MOUSEBUTTONDOWN),
        mouse_button(SDL_MOUSEBUTTONUP),
        plain_event(SDL_MOUSEWHEEL),
        plain_event(SDL_TEXTINPUT),
        plain_event(SDL_APP_WILLENTERBACKGROUND),
    });
    drain_events();
    EXPECT_FALSE(quit_flag);
    EXPECT_EQ(pending_events(), 0);
}

struct ending_case {
    const char* name;
    std::vector<SDL_Event> events;
};

void PrintTo(const ending_case& c, std::ostream* os)
{
    *os << c.name;
}

class EndingEvents : public Events, public ::testing::WithParamInterface<ending_case> { };

// The events are pending before the first frame: the loop finishes that one
// frame, drains the whole queue and returns without another schedule step.
TEST_P(EndingEvents, EndTheLoopAfterTheFrameInProgress)
{
    // The frame count is read before the run, so the check below holds whatever earlier tests
    // presented.
    push_all(GetParam().events);
    const long shown = display_counters().frames;
    run_frame_loop();
    EXPECT_TRUE(quit_flag);
    // Exactly one schedule step: the loop stops after the frame in which the ending event was
    // drained.
    EXPECT_EQ(schedule_state.frame_no, 1);
    EXPECT_EQ(display_counters().frames, shown + 1); // the frame in progress was presented
    EXPECT_EQ(pending_events(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndingEvents,
    ::testing::Values(ending_case{"escape_alone", {key_event(SDL_KEYDOWN, SDLK_ESCAPE)}},
                      ending_case{"escape_among_others",
                                  {key_event(SDL_KEYDOWN, SDLK_a), mouse_motion(), key_event(SDL_KEYDOWN, SDLK_ESCAPE),
                                   key_event(SDL_KEYUP, SDLK_ESCAPE), mouse_button(SDL_MOUSEBUTTONDOWN),
                                   key_event(SDL_KEYDOWN, SDLK_ESCAPE)}},
                      ending_case{"quit_event",
                                  {mouse_motion(), plain_event(SDL_QUIT), key_event(SDL_KEYDOWN, SDLK_b)}}),
    [](const ::testing::TestParamInfo<ending_case>& info) { return std::string(info.param.name); });

// What ends a run as a screensaver (input_ends), and that another
// program's window leaves even Escape to its owner (escape_ends off). Mouse
// motion is measured from the first position seen, along each axis apart.
struct input_case {
    const char* name;
    bool input_ends;
    bool escape_ends;
    std::vector<SDL_Event> events;
    bool ends;
};

void PrintTo(const input_case& c, std::ostream* os)
{
    *os << c.name;
}

class ScreensaverInput : public Events, public ::testing::WithParamInterface<input_case> { };

// The settings are applied before any event is pushed. Afterwards the defaults are restored,
// because the display and the loop settings outlive each test in this suite.
TEST_P(ScreensaverInput, EndsTheRunOrNot)
{
    const input_case& c = GetParam();
    frame_loop_settings s;
    s.input_ends = c.input_ends;
    s.escape_ends = c.escape_ends;
    set_frame_loop(s);
    push_all(c.events);
    drain_events();
    EXPECT_EQ(quit_flag, c.ends);
    EXPECT_EQ(pending_events(), 0);
    set_frame_loop({});
}

SDL_Event of_type(Uint32 type)
{
    return plain_event(type);
}

// The threshold is per axis: 108, 42 is 8 pixels from 100, 50 on both axes and does not end the
// run, while 109, 50 is 9 pixels off on one axis and does.
INSTANTIATE_TEST_SUITE_P(
    Table, ScreensaverInput,
    ::testing::Values(
        input_case{"motion_within_8_pixels",
                   true,
                   false,
                   {mouse_at(100, 50), mouse_at(108, 42), mouse_at(92, 58), mouse_at(100, 50)},
                   false},
        input_case{"motion_of_9_pixels_in_x", true, false, {mouse_at(100, 50), mouse_at(109, 50)}, true},
        input_case{"motion_of_9_pixels_in_y", true, false, {mouse_at(100, 50), mouse_at(100, 41)}, true},
        input_case{"releases_and_text",
                   true,
                   false,
                   {key_event(SDL_KEYUP, SDLK_a), mouse_button(SDL_MOUSEBUTTONUP), of_type(SDL_TEXTINPUT)},
                   false},
        input_case{"a_key", true, false, {key_event(SDL_KEYDOWN, SDLK_a)}, true},
        input_case{"a_click", true, false, {mouse_button(SDL_MOUSEBUTTONDOWN)}, true},
        input_case{"the_wheel", true, false, {of_type(SDL_MOUSEWHEEL)}, true},
        input_case{"a_touch", true, false, {of_type(SDL_FINGERDOWN)}, true},
        input_case{"escape_in_another_programs_window", false, false, {key_event(SDL_KEYDOWN, SDLK_ESCAPE)}, false},
        input_case{"a_click_in_another_programs_window",
                   false,
                   false,
                   {mouse_button(SDL_MOUSEBUTTONDOWN), mouse_at(0, 0), mouse_at(300, 200)},
                   false}),
    [](const ::testing::TestParamInfo<input_case>& info) { return std::string(info.param.name); });
} // namespace

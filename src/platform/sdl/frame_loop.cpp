#include "platform/sdl/frame_loop.h"

#include <cstdlib>

#include <SDL.h>

#include "platform/demo_loop.h"
#include "platform/sdl/display.h"
#include "platform/sdl/display_system.h"
#include "platform/stop.h"
#include "platform/system.h"
#include "timeline/demo.h"
#include "timeline/schedule.h"

bool quit_flag = false;

namespace {
// How far the mouse may move, in pixels along either axis, before it ends a
// screensaver: a touched table does not.
constexpr int mouse_slack_pixels = 8;

frame_loop_settings settings;
loop_clock loop;
bool mouse_seen = false;
int mouse_x = 0;
int mouse_y = 0;

bool toggles_full_screen(const SDL_Event& event)
{
    if (event.type != SDL_KEYDOWN || event.key.repeat != 0)
        return false;
    const SDL_Keycode key = event.key.keysym.sym;
    return key == SDLK_F11 || ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (event.key.keysym.mod & KMOD_ALT) != 0);
}

bool end_picture_shown()
{
    return schedule_state.frame_no >= timeline_phases[phase_end].first;
}

// True for input that ends a screensaver; the first mouse position is where
// the movement is measured from.
bool ends_screensaver(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL:
    case SDL_FINGERDOWN:
        return true;
    case SDL_MOUSEMOTION:
        if (!mouse_seen) {
            mouse_seen = true;
            mouse_x = event.motion.x;
            mouse_y = event.motion.y;
            return false;
        }
        return std::abs(event.motion.x - mouse_x) > mouse_slack_pixels ||
            std::abs(event.motion.y - mouse_y) > mouse_slack_pixels;
    default:
        return false;
    }
}
} // namespace

void set_frame_loop(const frame_loop_settings& s)
{
    settings = s;
    mouse_seen = false;
}

// One pass per frame: draw into screen_buf, show it, take the events; the
// quit test comes last, so the frame in which Escape arrives is shown whole.
// With the loop on, the timeline goes back to its start once the end picture
// has stood long enough; the next frame is its first.
void run_frame_loop()
{
    loop = make_loop_clock(settings.loop, settings.loop_seconds);
    mouse_seen = false;
    while (!quit_flag) {
        schedule_step();
        present_screen();
        drain_events();
        if (loop_due(loop, static_cast<std::int64_t>(SDL_GetTicks64()), end_picture_shown()))
            demo_rewind();
    }
}

// Polls until the queue is empty; setting quit_flag does not stop the drain.
void drain_events()
{
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (event.type == SDL_QUIT)
            quit_flag = true;
        // With a window on each monitor, SDL sends no quit event until the
        // last is closed: closing any one ends them all.
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)
            quit_flag = true;
        if (settings.full_screen_keys && toggles_full_screen(event))
            toggle_full_screen(event.key.windowID);
        if (settings.escape_ends && event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)
            quit_flag = true;
        if (settings.input_ends && ends_screensaver(event))
            quit_flag = true;
    }
    if (foreign_window_gone() || display_unusable() != nullptr)
        quit_flag = true;
    if (stop_requested())
        quit_flag = true;
}

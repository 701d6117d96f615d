// The demo's entry: reads the assets, opens the display and runs the frame
// loop until Escape or the quit event.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "timeline/demo.h"
#include "platform/sdl/display.h"
#include "platform/sdl/frame_loop.h"
#ifdef _WIN32
#include "platform/windows/message_box.h"
#include "platform/windows/std_streams.h"
#else
#include "platform/posix/key_wait.h"
#include "platform/posix/std_streams.h"
#include "platform/sdl/display_loss.h"
#endif

namespace {
constexpr int status_no_video = 1;
constexpr int status_no_display = 5;

// Video drivers that show nothing. SDL falls back to them when it finds no
// display; the demo would then run unseen, with no key to end it.
constexpr const char* unseen_drivers[] = {"offscreen", "dummy"};

// Starts SDL's video. A driver that shows nothing counts as a failure unless
// SDL_VIDEODRIVER asked for a driver by name (as the tests do); SDL's error
// text is then the one it gives when it finds no video device at all.
bool start_video()
{
    if (SDL_Init(SDL_INIT_VIDEO) < 0)
        return false;
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const char* driver = SDL_GetCurrentVideoDriver();
    if ((asked != nullptr && *asked != '\0') || driver == nullptr)
        return true;
    for (const char* unseen : unseen_drivers) {
        if (std::strcmp(driver, unseen) == 0) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            SDL_SetError("No available video device");
            return false;
        }
    }
    return true;
}

// Prints what failed and SDL's reason on standard error, and keeps the
// message in view: until a key press on the terminal, or in a message box
// on Windows, where a windowed program has no terminal.
void report_start_failure(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, SDL_GetError());
#ifdef _WIN32
    char message[1024];
    std::snprintf(message, sizeof message, "%s: %s", what, SDL_GetError());
    show_error_box("afterglow", message);
#else
    wait_for_key();
#endif
}
} // namespace

// Start-up, the frame loop and shutdown. SDL2 on Linux has no entry wrapper,
// so SDL's core is started and SDL_Quit registered here before anything else.
int main(int, char**)
{
    // A closed standard stream would hand its number to the X connection,
    // and a message meant for standard error would go down it.
    open_missing_standard_streams();
    SDL_Init(0);
    std::atexit(SDL_Quit);

    // Every asset is read, and the timeline set up, before SDL is asked for
    // anything.
    demo_start(nullptr);

    if (!start_video()) {
        report_start_failure("Couldn't initialize SDL");
        std::exit(status_no_video);
    }
#ifndef _WIN32
    end_on_lost_display();
#endif
    if (!open_display(present_path_asked())) {
        report_start_failure("Couldn't set display mode");
        std::exit(status_no_display);
    }
    SDL_ShowCursor(SDL_DISABLE);
    run_frame_loop();
    return 0;
}

// The demo's entry: reads its options (answering --help and --version),
// finds and reads the assets, opens the display and runs the frame loop
// until Escape or the quit event.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "platform/asset_loading.h"
#include "platform/demo_options.h"
#include "platform/sdl/display.h"
#include "platform/sdl/foreign_window.h"
#include "platform/sdl/frame_loop.h"
#include "platform/sdl/window_identity.h"
#include "platform/system.h"

namespace {
constexpr int status_done = 0;
constexpr int status_no_video = 1;
constexpr int status_output_failed = 1;
constexpr int status_no_display = 5;
constexpr int status_cannot_draw = 1;
constexpr int status_usage = 2;

constexpr const char program_name[] = "afterglow";

const char help_text[] = "Usage: afterglow [--fps N|refresh|max] [--loop [SECONDS]] [--root | --window-id ID]\n"
                         "       afterglow --help | --version\n"
                         "Plays a self-running graphics demo full screen: a fire with the word\n"
                         "\"afterglow\" cut out of its flames, glowing segments, bands and bars,\n"
                         "spiral fans, black rings and an end picture. Press Escape, or close the\n"
                         "window, to leave.\n"
                         "\n"
                         "Options:\n"
                         "      --fps N          about N frames a second (1..1000, default 60): each\n"
                         "                       frame stays for round(refresh / N) refreshes, at least\n"
                         "                       one (at 144 Hz, 72 frames a second)\n"
                         "      --fps refresh    one frame per refresh of the screen\n"
                         "      --fps max        no waiting of its own; with SDL_RENDER_VSYNC=0 no\n"
                         "                       waiting at all, as fast as frames are drawn (benchmarks)\n"
                         "      --loop [SECONDS] start again from the first frame once the end picture\n"
                         "                       has stood SECONDS (0..86400, default 10)\n"
                         "      --root           draw on the root window (a screensaver's virtual root)\n"
                         "      --window-id ID   draw into the X window ID (decimal or 0x hex, 32 bits)\n"
                         "                       made by another program, which ends the demo by a signal\n"
                         "  -h, --help           show this help and exit\n"
                         "      --version        show the version and exit\n"
                         "Any other argument is ignored. Drawing on the root window or into another\n"
                         "program's window (also when XSCREENSAVER_WINDOW is set), the demo loops\n"
                         "unless --loop is given, leaves the cursor and the keys to that program, and\n"
                         "ends when the window is destroyed. Named afterglow.scr (Windows), it answers a\n"
                         "screensaver's /s (full screen until a key, a click or a mouse move), /p HANDLE\n"
                         "(into that window) and /c (a box: there are no settings).\n"
                         "\n"
                         "The artwork (end.raw, vorpa2.raw, newfire.raw) is read from the current\n"
                         "folder when it holds any of the three files, otherwise from the program's\n"
                         "data folder: share/afterglow in the folder above the program's own\n"
                         "(/usr/share/afterglow for /usr/games/afterglow), or the program's own folder.\n"
                         "\n"
                         "Environment:\n"
                         "  AFTERGLOW_PRESENT    'renderer' or 'surface': how frames are shown\n"
                         "  SDL_RENDER_VSYNC     0: the renderer does not wait for the screen's refresh;\n"
                         "                       the demo's own clock keeps the pace unless --fps max\n"
                         "  XSCREENSAVER_WINDOW  the window to draw into, as --window-id (xscreensaver)\n"
                         "\n"
                         "Exit status:\n"
                         "  0  left with Escape, by closing the window, by a stop signal (SIGTERM,\n"
                         "     SIGINT, SIGALRM), or the window drawn into was destroyed\n"
                         "  1  no display (SDL's video could not start), the X server or the\n"
                         "     Wayland compositor went away, the display did not respond within\n"
                         "     2 s of a stop request, or the window grew too large to draw into\n"
                         "  2  a bad option value, or --root with --window-id\n"
                         "  5  the full-screen window could not be opened, or the window to draw into\n"
                         "     does not exist or cannot be drawn into (InputOnly, too large)\n";

const char settings_text[] = "afterglow " AFTERGLOW_VERSION " - a self-running graphics demo\n\n"
                             "This screensaver has no settings. It plays the demo full screen, "
                             "starting again after the end picture, until a key, a click or a move "
                             "of the mouse.";

const char settings_line[] = "afterglow " AFTERGLOW_VERSION " - a self-running graphics demo\n"
                             "This screensaver has no settings. It plays the demo full screen, starting again\n"
                             "after the end picture, until a key, a click or a move of the mouse.\n";

const char version_text[] = "afterglow " AFTERGLOW_VERSION "\n";

// True when standard output was closed at start: text written there is lost.
bool output_closed = false;

// Prints text on standard output and ends the process: status 0, or 1 with a
// message when the text could not be written (a full disk, a closed pipe, a
// standard output that was closed).
[[noreturn]] void print_and_exit(const char* text)
{
    if (output_closed) {
        std::fprintf(stderr, "%s: cannot write to standard output: it is closed\n", program_name);
        std::exit(status_output_failed);
    }
    std::fputs(text, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output\n", program_name);
        std::exit(status_output_failed);
    }
    std::exit(status_done);
}

// Reads the options; answers --help and --version, and ends a bad option
// value with a message and status 2, as the tools do.
demo_options answer_options(int argc, char** argv)
{
    char message[256];
    const demo_options options = read_demo_options(argc, argv, SDL_getenv("XSCREENSAVER_WINDOW"), message,
                                                   sizeof message);
    switch (options.action) {
    case demo_action::help:
        print_and_exit(help_text);
    case demo_action::version:
        print_and_exit(version_text);
    case demo_action::usage_error:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program_name, message, program_name);
        std::exit(status_usage);
    case demo_action::settings_box:
        // A screensaver's settings: there are none to change. Where no box
        // can be shown (no display), the words go to standard output.
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "afterglow", settings_text, nullptr) != 0)
            print_and_exit(settings_line);
        std::exit(status_done);
    default:
        break;
    }
    return options;
}

// Starts the timeline with the artwork from the folder the search takes, or
// says in one line where none was found and plays without it; a file that is
// there but cannot be read is named with its reason, and played without.
void start_timeline(const char* argv0)
{
    asset_folder_search search;
    find_asset_folder(argv0, search);
    if (search.chosen < 0)
        report_missing_artwork(program_name, search);
    asset_read_faults faults;
    demo_start(chosen_asset_folder(search), &faults);
    report_unreadable_artwork(program_name, faults);
}

// The way of showing frames AFTERGLOW_PRESENT asks for. A value that is
// neither way is named in one line and the way chosen as when it is unset.
present_path present_path_wanted()
{
    const present_path asked = present_path_asked();
    const char* value = SDL_getenv("AFTERGLOW_PRESENT");
    if (asked == present_path::automatic && value != nullptr && *value != '\0')
        std::fprintf(stderr, "%s: ignoring AFTERGLOW_PRESENT='%s': it takes 'renderer' or 'surface'\n", program_name,
                     value);
    return asked;
}

// Video drivers that show nothing. SDL falls back to them when it finds no
// display; the demo would then run unseen, with no key to end it.
constexpr const char* unseen_drivers[] = {"offscreen", "dummy"};

// SDL's error text when it finds no video device at all.
constexpr const char no_video_device[] = "No available video device";

// Adds to SDL's error, when it found no video device, what the system says
// of why (no display named, or the one named not reached).
void add_display_hint()
{
    char hint[256];
    if (SDL_strcmp(SDL_GetError(), no_video_device) != 0)
        return;
    explain_missing_display(hint, sizeof hint);
    if (hint[0] != '\0')
        SDL_SetError("%s (%s)", no_video_device, hint);
}

// Starts SDL's video. A driver that shows nothing counts as a failure unless
// SDL_VIDEODRIVER asked for a driver by name (as the tests do); SDL's error
// text is then the one it gives when it finds no video device at all.
bool start_video()
{
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        add_display_hint();
        return false;
    }
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const char* driver = SDL_GetCurrentVideoDriver();
    if ((asked != nullptr && *asked != '\0') || driver == nullptr)
        return true;
    for (const char* unseen : unseen_drivers) {
        if (std::strcmp(driver, unseen) == 0) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            SDL_SetError("%s", no_video_device);
            add_display_hint();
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
    char message[1024];
    std::snprintf(message, sizeof message, "%s: %s", what, SDL_GetError());
    std::fprintf(stderr, "%s\n", message);
    keep_failure_in_view(program_name, message);
}
} // namespace

// Start-up, the frame loop and shutdown. SDL's core is started and SDL_Quit
// registered here before anything else asks SDL for something.
int main(int argc, char** argv)
{
    // A closed standard stream would hand its number to the X connection,
    // and a message meant for standard error would go down it.
    output_closed = open_missing_standard_streams();
    const demo_options options = answer_options(argc, argv);
    // A stop request (SIGINT, SIGTERM, a console's Ctrl+C) ends the frame
    // loop through our own handling, which on POSIX systems also ends the
    // process should a present never come back.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    catch_stop_requests();
    SDL_Init(0);
    std::atexit(SDL_Quit);

    // Every asset is read, and the timeline set up, before SDL is asked for
    // anything.
    start_timeline(argc > 0 ? argv[0] : nullptr);
    const present_path present = present_path_wanted();

    name_window_class();
    if (!start_video()) {
        report_start_failure("Couldn't initialize SDL");
        std::exit(status_no_video);
    }
    end_on_lost_display();
    set_frame_pace(options.pace);
    const bool own_window = options.place == demo_place::full_screen;
    if (!own_window) {
        const std::uint64_t id = options.place == demo_place::root_window ? root_window_id() : options.window_id;
        if (id == 0) {
            SDL_SetError("no root window to draw on");
            report_start_failure("Couldn't set display mode");
            std::exit(status_no_display);
        }
        set_display_window(id);
    }
    if (!open_display(present)) {
        report_start_failure("Couldn't set display mode");
        std::exit(status_no_display);
    }
    // Another program's window keeps its cursor and its keys.
    if (own_window)
        SDL_ShowCursor(SDL_DISABLE);
    frame_loop_settings loop;
    loop.loop = options.loop;
    loop.loop_seconds = options.loop_seconds;
    loop.input_ends = options.end_on_input;
    loop.escape_ends = own_window;
    set_frame_loop(loop);
    run_frame_loop();
    end_if_display_lost();
    if (const char* reason = display_unusable()) {
        std::fprintf(stderr, "Couldn't draw: %s\n", reason);
        return status_cannot_draw;
    }
    return 0;
}

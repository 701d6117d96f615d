// The demo's entry: reads its options (answering --help and --version),
// finds and reads the assets, opens the display and runs the frame loop
// until Escape or the quit event.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "platform/asset_loading.h"
#include "platform/default_artwork.h"
#include "platform/demo_options.h"
#include "platform/sdl/display.h"
#include "platform/sdl/display_system.h"
#include "platform/sdl/frame_loop.h"
#include "platform/stop.h"
#include "platform/system.h"

namespace {
constexpr int status_done = 0;
constexpr int status_no_video = 1;
constexpr int status_output_failed = 1;
constexpr int status_no_display = 5;
constexpr int status_cannot_draw = 1;
constexpr int status_usage = 2;
// How long a stop request may wait for the frame loop and the shutdown.
constexpr unsigned stop_deadline_seconds = 2;

constexpr const char program_name[] = "afterglow";

// The help, in parts that differ between the systems: how another
// program's window is named (foreign_window_naming), the data folder's
// path, the statuses.
const char help_format[] = "Usage: afterglow [--fps N|refresh|max] [--loop [SECONDS]]\n"
                           "                 [--display N|all] [--window]%s\n"
                           "       afterglow --help | --version\n"
                           "Plays a self-running graphics demo full screen: a fire with the word\n"
                           "\"afterglow\" cut out of its flames, glowing segments, bands and bars,\n"
                           "spiral fans, black rings and an end picture. Press Escape, or close the\n"
                           "window, to leave; F11 or Alt+Enter switches between full screen and a\n"
                           "window.\n"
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
                           "      --display N      play on monitor N, numbered from 1 in the order the\n"
                           "                       system lists them (default 1)\n"
                           "      --display all    play on every monitor at once, the same frame on each\n"
                           "      --window         play in an ordinary resizable window (on the monitor\n"
                           "                       of --display) instead of full screen\n"
                           "%s"
                           "  -h, --help           show this help and exit\n"
                           "      --version        show the version and exit\n"
                           "%s"
                           "\n"
                           "The artwork (end.raw, vorpa2.raw, newfire.raw) is read from the current\n"
                           "folder when it holds any of the three files, otherwise from the program's\n"
                           "data folder: %s"
                           "\n"
                           "Environment:\n"
                           "  AFTERGLOW_PRESENT    'renderer' or 'surface': how frames are shown\n"
                           "  SDL_RENDER_VSYNC     0: the renderer does not wait for the screen's refresh;\n"
                           "                       the demo's own clock keeps the pace unless --fps max\n"
                           "%s"
                           "\n"
                           "Exit status:\n"
                           "%s";

struct help_parts {
    const char* synopsis;
    const char* window_options;
    const char* other_arguments;
    const char* data_folder;
    const char* environment;
    const char* statuses;
};

constexpr help_parts x_window_help = {
    " [--root | --window-id ID]",
    "      --root           draw on the root window (a screensaver's virtual root)\n"
    "      --window-id ID   draw into the X window ID (decimal or 0x hex, 32 bits)\n"
    "                       made by another program, which ends the demo by a signal\n",
    "Any other argument is ignored. Drawing on the root window or into another\n"
    "program's window (also when XSCREENSAVER_WINDOW is set), the demo loops\n"
    "unless --loop is given, leaves the cursor and the keys to that program, and\n"
    "ends when the window is destroyed. Named afterglow.scr (Windows), it answers a\n"
    "screensaver's /s (full screen on every monitor until a key, a click or a\n"
    "mouse move), /p HANDLE (into that window) and /c (a box: there are no\n"
    "settings).\n",
    "share/afterglow in the folder above the program's own\n"
    "(/usr/share/afterglow for /usr/games/afterglow), or the program's own folder.\n",
    "  XSCREENSAVER_WINDOW  the window to draw into, as --window-id (xscreensaver)\n",
    "  0  left with Escape, by closing the window, by a stop signal (SIGTERM,\n"
    "     SIGINT, SIGALRM), or the window drawn into was destroyed\n"
    "  1  no display (SDL's video could not start), the X server or the\n"
    "     Wayland compositor went away, the display did not respond within\n"
    "     2 s of a stop request, or the window grew too large to draw into\n"
    "  2  a bad option value, --root with --window-id, or no monitor of the\n"
    "     number --display gives\n"
    "  5  the full-screen window could not be opened, or the window to draw into\n"
    "     does not exist or cannot be drawn into (InputOnly, too large)\n",
};

constexpr help_parts screensaver_handle_help = {
    "",
    "",
    "Any other argument is ignored. Named afterglow.scr, it answers a screensaver's\n"
    "/s (full screen on every monitor, starting again after the end picture,\n"
    "until a key, a click or a mouse move), /p HANDLE (into that window, until it\n"
    "is closed) and /c (a box: there are no settings); with no argument it shows\n"
    "that box too.\n",
    "share\\afterglow in the folder above the program's own,\n"
    "or the program's own folder.\n",
    "",
    "  0  left with Escape, by closing the window, by Ctrl+C or Ctrl+Break on its\n"
    "     console, the screensaver ended by input, its settings box closed, or\n"
    "     the preview's window closed\n"
    "  1  no display (SDL's video could not start), the display did not\n"
    "     respond within 2 s of a stop request, or the window grew too large to\n"
    "     draw into\n"
    "  2  a bad option value, an option that only the demo on X11 has, or no\n"
    "     monitor of the number --display gives\n"
    "  5  the full-screen window could not be opened, or the preview's window\n"
    "     is gone\n",
};

// Room for the help of either system.
constexpr std::size_t help_capacity = 8192;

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
// message and its reason when the text could not be written (a full disk, a
// closed pipe, a standard output that was closed).
[[noreturn]] void print_and_exit(const char* text)
{
    if (output_closed) {
        std::fprintf(stderr, "%s: cannot write to standard output: it is closed\n", program_name);
        std::exit(status_output_failed);
    }
    errno = 0;
    std::fputs(text, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // The C library may fail a write without saying why.
        const int e = errno != 0 ? errno : EIO;
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program_name, std::strerror(e));
        std::exit(status_output_failed);
    }
    std::exit(status_done);
}

// This system's help.
[[noreturn]] void print_help_and_exit()
{
    static char text[help_capacity];
    const help_parts& p = foreign_window_naming == window_naming::x_window_ids ? x_window_help
                                                                               : screensaver_handle_help;
    std::snprintf(text, sizeof text, help_format, p.synopsis, p.window_options, p.other_arguments, p.data_folder,
                  p.environment, p.statuses);
    print_and_exit(text);
}

// Reads the options; answers --help and --version, and ends a bad option
// value with a message and status 2, as the tools do.
demo_options answer_options(int argc, char** argv)
{
    char message[256];
    const demo_options options = read_demo_options(argc, argv, SDL_getenv("XSCREENSAVER_WINDOW"), message,
                                                   sizeof message, foreign_window_naming);
    switch (options.action) {
    case demo_action::help:
        print_help_and_exit();
    case demo_action::version:
        print_and_exit(version_text);
    case demo_action::usage_error:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program_name, message, program_name);
        show_usage_failure(program_name, message);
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

// Starts the timeline with the artwork from the folder the search takes, or,
// when no folder holds any asset file, with the artwork the program carries,
// silently; a file that is there but cannot be read is named with its
// reason, and played without.
void start_timeline(const char* argv0)
{
    asset_folder_search search;
    find_asset_folder(argv0, search);
    if (search.chosen < 0) {
        demo_start_carried(default_artwork);
        return;
    }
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

// Which monitors to play on, as the options say; a monitor number beyond
// those the system lists ends the run with status 2, before any window
// opens.
void place_on_monitors(const demo_options& options)
{
    display_placement placement;
    placement.every_monitor = options.monitor == every_monitor;
    placement.windowed = options.windowed;
    const int monitors = monitor_count();
    if (!placement.every_monitor) {
        if (monitors >= 1 && options.monitor > monitors) {
            std::fprintf(stderr, "%s: '--display': there is no monitor %d: %s %d monitor%s\n", program_name,
                         options.monitor, monitors == 1 ? "there is" : "there are", monitors, monitors == 1 ? "" : "s");
            std::exit(status_usage);
        }
        placement.first_monitor = options.monitor - first_monitor;
    }
    set_display_placement(placement);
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
    // A stop request (SIGINT, SIGTERM, SIGALRM, a console's Ctrl+C) ends the
    // frame loop through our own handling, which on POSIX systems also ends
    // the process should a present never come back.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    catch_stop_requests({.signals = stop_signals::interrupt_terminate_alarm,
                         .interrupt_blocked_calls = false,
                         .deadline_seconds = stop_deadline_seconds,
                         .stuck_part = "The display"});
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
    if (own_window)
        place_on_monitors(options);
    if (!own_window) {
        const std::uint64_t id = options.place == demo_place::root_window ? root_window_id() : options.window_id;
        if (id == 0) {
            SDL_SetError("no root window to draw on");
            report_start_failure("Couldn't set display mode");
            std::exit(status_no_display);
        }
        set_display_window(id);
        // A root window across several monitors shows a picture on each.
        if (options.place == demo_place::root_window) {
            output_area monitors[max_picture_areas];
            const int count = root_monitors(monitors);
            set_picture_areas(monitors, count > 1 ? count : 0);
        }
    }
    if (!open_display(present)) {
        // A screensaver's window gone before it could be drawn into (a
        // preview closed at once): no one is there to read a box.
        if (options.screensaver && !own_window)
            std::fprintf(stderr, "Couldn't set display mode: %s\n", SDL_GetError());
        else
            report_start_failure("Couldn't set display mode");
        std::exit(status_no_display);
    }
    // Another program's window keeps its cursor and its keys; an ordinary
    // window shows the cursor.
    if (own_window && !options.windowed)
        SDL_ShowCursor(SDL_DISABLE);
    frame_loop_settings loop;
    loop.loop = options.loop;
    loop.loop_seconds = options.loop_seconds;
    loop.input_ends = options.end_on_input;
    loop.escape_ends = own_window;
    loop.full_screen_keys = own_window && !options.end_on_input;
    set_frame_loop(loop);
    run_frame_loop();
    end_if_display_lost();
    if (const char* reason = display_unusable()) {
        std::fprintf(stderr, "Couldn't draw: %s\n", reason);
        return status_cannot_draw;
    }
    return 0;
}

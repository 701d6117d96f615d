// The demo's command line, read apart from any display: what to do, at what
// pace, whether to start over after the end picture, and where to draw (the
// whole screen, a window another program made, the root window).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/frame_pace.h"

enum class demo_action {
    play,
    help,         // --help or -h: print the help
    version,      // --version: print the version
    settings_box, // a screensaver's /c (or a .scr started with no argument)
    usage_error,  // a bad option value; the message says which
};

enum class demo_place {
    full_screen,    // a full-screen window of its own
    foreign_window, // a window made by another program (window_id)
    root_window,    // the X screen's root window (or the virtual root)
};

// How a system names another program's window to draw into: by an X window
// id (--root, --window-id, XSCREENSAVER_WINDOW), or only by a screensaver's
// /p HANDLE (Windows, where the X options are unknown options).
enum class window_naming {
    x_window_ids,
    screensaver_handle,
};

// The monitor of --display: a number from 1 in the order the system lists
// them, or every one of them.
inline constexpr int first_monitor = 1;
inline constexpr int every_monitor = 0;
inline constexpr int max_monitor_number = 1000;

inline constexpr int default_loop_seconds = 10;
inline constexpr int max_loop_seconds = 86400;

struct demo_options {
    demo_action action = demo_action::play;
    pace_request pace = default_pace;
    bool loop = false;                       // start over after the end picture
    int loop_seconds = default_loop_seconds; // how long the end picture stays first
    demo_place place = demo_place::full_screen;
    std::uint64_t window_id = 0; // for foreign_window: the X window or HWND
    bool end_on_input = false;   // any key, click or mouse movement ends the run
    bool screensaver = false;    // started as a screensaver (a .scr, XSCREENSAVER_WINDOW)
    int monitor = first_monitor; // for full_screen: monitor 1..N, or every_monitor
    bool windowed = false;       // for full_screen: an ordinary resizable window instead
};

// Reads the arguments (argv[1 .. argc - 1]; argv[0] the program's path) and
// the value of XSCREENSAVER_WINDOW (null when unset):
//   --help, -h, --version          answered first, whatever else is given;
//   --fps N|refresh|max            the pace (N 1..1000; also --fps=N);
//   --loop [SECONDS]               start over once the end picture has stood
//                                  SECONDS (0..86400, default 10); the next
//                                  word is SECONDS, and judged, when it looks
//                                  like a number (a sign, then a digit, a
//                                  point, "nan", "inf" or "infinity");
//   --display N|all                full screen on monitor N (1..1000; whether
//                                  it exists is for the display to say), or
//                                  on every monitor (also --display=N);
//   --window                       an ordinary resizable window (on the
//                                  monitor of --display, the first by default);
//   --root, -root                  draw on the root window;
//   --window-id ID, -window-id ID  draw into window ID (decimal or 0x hex,
//                                  1..0xffffffff); not with --root;
//   XSCREENSAVER_WINDOW            as --window-id, unless that is given.
// Drawing into another program's window (or the root window) loops, unless
// --loop says otherwise. When argv[0] names a file ending in ".scr" (in any
// case), the screensaver's arguments are read too, in any case and with '/'
// or '-': s (full screen on every monitor, looping, any input ends it), p
// HWND or p:HWND (into that window, looping; a handle has 32 significant
// bits, as --window-id), c or c:HWND (settings_box), and no argument at all
// means c. Any other argument is ignored. On a bad value, action is
// usage_error and message holds one line saying what was wrong (no program
// name, no newline), quoting the option as written. Where naming is
// screensaver_handle, --root, --window-id (in any of their spellings) are
// refused as unknown options and XSCREENSAVER_WINDOW is not looked at.
demo_options read_demo_options(int argc, const char* const* argv, const char* xscreensaver_window, char* message,
                               std::size_t message_size, window_naming naming = window_naming::x_window_ids);

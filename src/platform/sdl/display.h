// The SDL2 display: a desktop-sized full-screen window showing the 320 x 240
// picture in the largest centred 4:3 area, black around it, enlarged by the
// largest whole factor with each pixel repeated and only the remainder scaled
// with linear filtering. Each frame stays on the screen for the whole number
// of refreshes the pace asks for (frame_pace.h), kept by the renderer's vsync
// where it has one and by the program's own clock otherwise.
//
// Two ways to present: SDL's renderer where a graphics card draws, the
// window's own surface and the program's own scaler where the drawing would
// be done in software (both in display_internal.h). A way that cannot be set
// up, at the start or later, hands over to the other.
//
// What the display needs of the system it runs on is declared in
// display_system.h.
#pragma once

#include <cstdint>

#include "platform/frame_pace.h"

enum class present_path { automatic, renderer, surface };

// The path asked for by AFTERGLOW_PRESENT ("renderer" or "surface"; anything
// else, or unset, is automatic).
present_path present_path_asked();

// The pace of the frames from the next open_display on; default_pace until
// set. unpaced waits for nothing but a renderer's vsync (none with
// SDL_RENDER_VSYNC=0).
void set_frame_pace(pace_request pace);

// Where the next open_display shows the picture: 0 (the default) for a
// full-screen window of its own; otherwise the window of that id (an X
// window, or an HWND) made by another program, drawn into as it is and
// following its size, its cursor left alone (display_system.h).
void set_display_window(std::uint64_t foreign_window);

// Which monitors the next open_display shows the picture on when it opens
// windows of its own: the monitor of index first_monitor (0 for the first,
// in the order SDL lists them), or every monitor (up to max_outputs of
// display_internal.h), each in a window of its own showing the same frame; full
// screen, or in an ordinary resizable window (windowed).
struct display_placement {
    int first_monitor = 0;
    bool every_monitor = false;
    bool windowed = false;
};
void set_display_placement(const display_placement& placement);

// A rectangle of an output in pixels (a monitor's part of a window that
// spans several).
struct output_area {
    int x, y, width, height;
};

inline constexpr int max_picture_areas = 16;

// The areas of an output that each show a whole picture: none set (count 0,
// the default) means the whole output. Areas are clipped to the output when
// laid out; at most max_picture_areas are kept.
void set_picture_areas(const output_area* areas, int count);

// Asks SDL to give its windows the application id as their class (WM_CLASS
// on X11, the app_id on Wayland): the name of the desktop entry and its
// StartupWMClass, so that docks and task switchers group the window with the
// desktop entry that started it. Must be called before SDL's video starts,
// which is when SDL reads it; a class set in SDL_VIDEO_X11_WMCLASS or
// SDL_VIDEO_WAYLAND_WMCLASS by the user is kept.
void name_window_class();

// The number of monitors SDL lists (SDL's video must be started); below 1
// when it cannot tell.
int monitor_count();

// Opens the window (a window per monitor with every_monitor) and presents
// through the path asked for, or, when that cannot be set up, through the
// other. With several windows the renderer does not wait for vsync (one
// wait per window would divide the pace): the program's own clock keeps the
// pace, and each frame is drawn into every window before that one wait. A
// window whose monitor is unplugged is closed and the others play on. Automatic takes the renderer where a
// graphics card draws and the window surface otherwise; on Wayland, whose
// window surface SDL draws with a renderer of its own, the renderer also
// where it draws in software and the picture is at a whole factor. Under
// Wayland the compositor's connection is watched from then on
// (watch_display_connection, display_system.h). A window too large to draw
// into (window_fits_drawing) is refused. On failure nothing is left open and
// SDL's error text says why.
bool open_display(present_path wanted = present_path::automatic);

// Brings screen_buf to the screen (every window) and keeps the pace: waits, where the
// renderer's vsync does not, for the display's next refresh. The window's
// size (another program's as its system has it) is checked first: once it
// is too large to draw into, nothing is drawn (display_unusable). A frame whose
// bytes equal the picture on the screen is not drawn or sent again (it is
// when the window was exposed or resized); nothing is drawn while the window
// has no area to show it in, and the pace is kept all the same.
void present_screen();

// Switches the window of that SDL window id between full screen on the
// monitor it is on and an ordinary resizable window centred there (the
// cursor hidden in full screen and shown in a window). Nothing for another
// program's window or an id of no window of the display.
void toggle_full_screen(std::uint32_t window_id);

// True when a window of width x height pixels can be drawn into: at most
// 0x7fffffff bytes of 32-bit pixels. A larger one is refused by open_display
// and ends the drawing in present_screen.
bool window_fits_drawing(int width, int height);

// Null while the open window can be drawn into; once it has grown too
// large (window_fits_drawing), the reason in one line: present_screen draws
// nothing from then on, and the run should end.
const char* display_unusable();

// Closes what open_display opened, so that the display may be opened again.
void close_display();

// What the display asks of the system it runs on, beyond SDL: each system
// defines all of it in its own file (display_linux.cpp, display_windows.cpp),
// with its own calls where it has the feature and a plain answer where it
// has not. CMake picks the file by AFTERGLOW_SYSTEM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/demo_options.h"
#include "platform/sdl/display.h"

struct SDL_Renderer;
struct SDL_Window;

// ---- A graphics card -------------------------------------------------------

// False when the display the window is on certainly has no graphics card
// that this program could draw with: an X server that offers none of the
// extensions through which clients render on a GPU (DRI3, DRI2, NVIDIA's
// NV-GLX), as Xvfb, Xvnc and X servers on plain framebuffers do. True where
// it may have one (then only a renderer can tell), and under every other
// video driver and system. Asked without loading a graphics driver (which,
// in software, costs hundreds of milliseconds and tens of megabytes that
// stay).
bool display_may_have_gpu(SDL_Window* window);

// True when the renderer's device is known to draw in software by a test of
// the system's own: on Windows, a Direct3D renderer ("direct3d",
// "direct3d11") whose adapter description names a software rasteriser, or,
// under wine (which names a graphics card of its choosing as the adapter),
// whose underlying OpenGL's GL_RENDERER does; SDL still reports such a
// device as accelerated. False elsewhere, and when the device does not tell.
bool device_draws_in_software(SDL_Renderer* renderer);

// ---- A display that goes away under the demo -------------------------------

// The X server or the Wayland compositor ending; nothing to watch on a
// system whose display cannot go away, or where SDL reports its loss as the
// quit event.

// Where SDL's video runs on X11: makes a lost connection to the X server (the
// server ended, or the client killed) end the process at once with status 1
// and the line "Lost the connection to the X server" on standard error. By
// default Xlib would call exit, whose exit handlers (SDL_Quit among them)
// call into the dead connection again and spin for ever. Does nothing under
// other video drivers or where libX11 is not loaded; libX11 is looked up at
// run time, so the program does not depend on it. Call once SDL's video has
// started, before the window is made.
void end_on_lost_display();

// Where the window is on Wayland: keeps a duplicate of SDL's connection to
// the compositor (never reading it), for end_if_display_lost. Does nothing
// under other video drivers or where libwayland-client cannot be found.
void watch_display_connection(SDL_Window* window);

// For the end of the frame loop: SDL's Wayland driver reports a lost
// compositor as a quit event (also when the loss comes while a present waits
// for the compositor: the wait fails at once). If the connection kept above
// is closed, ends the process at once with status 1 and the line "Lost the
// connection to the Wayland compositor" on standard error; otherwise
// returns.
void end_if_display_lost();

// Words for SDL's "No available video device": why no display was found
// (on Linux, DISPLAY and WAYLAND_DISPLAY unset, or naming a display that
// could not be reached), in at most size bytes with the terminating null;
// empty where the system has nothing to add.
void explain_missing_display(char* hint, std::size_t size);

// ---- Another program's window ----------------------------------------------

// Drawing into a window made by another program (a screensaver's window, the
// root window, a preview box), which the demo neither made nor owns: it
// learns the window's size, exposures and end from the system, and never
// ends the process over the window's errors.

// How this system names another program's window to the demo: the options
// it offers and its help.
extern const window_naming foreign_window_naming;

// The root window of the default screen of SDL's display (X11), or 0 where
// there is none (other systems, libX11 not loaded). SDL's video must be
// started.
std::uint64_t root_window_id();

// The monitors the X server lists for the default screen (XRandR's
// monitors, which include those a user or a tool defines), in the root
// window's coordinates, for one picture on each when the root window is
// drawn on: fills areas (room for max_picture_areas) and returns how many;
// 0 where there is no such list (other systems, no XRandR extension or
// library).
int root_monitors(output_area* areas);

// What SDL is to draw into for another program's window id: the window
// itself, once it is known to exist; 0 (SDL's error text says why) when
// there is none.
std::uint64_t prepare_foreign_window(std::uint64_t id);

// Watches the window SDL made from another program's window: its size
// changes and exposures reach SDL as window events, and its destruction (or
// an error drawing into it) is recorded for foreign_window_gone. X errors
// are no longer fatal from then on.
void watch_foreign_window(SDL_Window* window);

// True when the window's size has changed in a way SDL cannot take in
// (Windows: the device context of another process's window keeps its old
// size): SDL's window must be made from it anew. Never on X11, where SDL
// follows the size itself.
bool foreign_window_resized();

// The watched window's size in pixels as the system has it now, which may
// be newer than SDL's (X11: asked of the server); false where SDL's own size
// is to be taken, or none is watched.
bool foreign_window_size(int& width, int& height);

// Called once per frame: true once the watched window has been destroyed
// or can no longer be drawn into; false while none is watched. On Windows,
// where the window's paint messages stay with its own process, it has the
// picture drawn again once a second.
bool foreign_window_gone();

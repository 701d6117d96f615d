// Drawing into a window made by another program (a screensaver's window, the
// root window, a preview box), which the demo neither made nor owns: it
// learns the window's size, exposures and end from the system, and never
// ends the process over the window's errors.
#pragma once

#include <cstdint>

#include "platform/demo_options.h"

struct SDL_Window;

// How this system names another program's window to the demo: the options
// it offers and its help.
extern const window_naming foreign_window_naming;

// The root window of the default screen of SDL's display (X11), or 0 where
// there is none (other systems, libX11 not loaded). SDL's video must be
// started.
std::uint64_t root_window_id();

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

// A display that goes away under the demo: the X server or the Wayland
// compositor ending. Each system has its file (display_loss_linux.cpp;
// display_loss_none.cpp on a system with no way to lose its display, where
// each call does nothing).
#pragma once

#include <cstddef>

struct SDL_Window;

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

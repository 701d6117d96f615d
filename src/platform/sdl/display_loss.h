// What the demo does when its display goes away: the X server or the Wayland
// compositor ends, or cuts the demo off.
#pragma once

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

// Where the window is on Wayland: a thread of its own waits on a duplicate
// of SDL's connection to the compositor (never reading it) and, once the
// compositor has closed it, ends the process at once with status 1 and the
// line "Lost the connection to the Wayland compositor" on standard error,
// whatever the main thread is blocked in. Does nothing under other video
// drivers or where libwayland-client cannot be found.
void watch_display_connection(SDL_Window* window);

// For the end of the frame loop: SDL's Wayland driver reports a lost
// compositor as a quit event. If the connection watched above is closed,
// ends the process as the watcher does; otherwise returns.
void end_if_display_lost();

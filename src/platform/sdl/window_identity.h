// How the desktop recognises the demo's window: its class and its icon, so
// that docks and task switchers show our icon and group the window with the
// desktop entry that started it.
#pragma once

struct SDL_Window;

// Asks SDL to give its windows the application id as their class (WM_CLASS
// on X11, the app_id on Wayland): the name of the desktop entry and its
// StartupWMClass. Must be called before SDL's video starts, which is when SDL
// reads it; a class set in SDL_VIDEO_X11_WMCLASS or SDL_VIDEO_WAYLAND_WMCLASS
// by the user is kept.
void name_window_class();

// Sets the window's icon to the application icon, built into the program
// from assets/icon-64.png. Does nothing when window is null; a failure
// leaves the window without an icon and reports nothing.
void set_window_icon(SDL_Window* window);

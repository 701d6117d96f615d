// Presenting through the window's own surface: the picture scaled by the
// program's own scaler (sharp_scale.h) straight into the window's pixels,
// the border painted black when the window is new, exposed or resized, and
// only the picture's rectangle sent otherwise. Used where rendering would be
// done in software; part of the display (display.h), which chooses it and
// paces it.
#pragma once

struct SDL_Window;

// True when the scaler can fill the picture's area of an output of the given
// size in pixels (it has fixed tables; 0 x 0 counts as fitting).
bool surface_fits(int output_width, int output_height);

// Gets the window's surface and lays the picture out on it. False, with the
// reason in SDL's error (our own words where SDL gives none), when the window
// has no surface, its format is not one the scaler writes, or the picture
// would not fit the scaler.
bool open_surface_path(SDL_Window* window);

// Forgets the surface; the window keeps it.
void close_surface_path();

// What draw_into_surface did.
enum class surface_draw {
    drawn,           // the picture scaled into the surface, to be sent
    unchanged,       // nothing to do: the picture and the window as last sent
    nothing_to_show, // no surface just now (minimised, being resized) or an area of 0 pixels
    unusable,        // the new surface cannot be used (format, size): the renderer must take over
};

// Scales screen_buf into the picture's rectangle of the window's surface:
// only the output rows that source rows first_row .. last_row take part in
// (the rows that differ from what was sent last; none when first_row >
// last_row), or the whole picture, and the border black, when redraw (the
// window was exposed) or the surface is new. Sends nothing.
surface_draw draw_into_surface(int first_row, int last_row, bool redraw);

// Sends what draw_into_surface drew: the whole window after the border was
// painted, else the band of the picture's rectangle that was scaled.
void send_surface();

// The display's inside, beyond its contract (display.h): the picture's
// layout, the record of the picture on the screen, the program's refresh
// clock, the two presenting paths and the scaler, and the state the
// display's own files share. The tests and the benchmarks reach in here;
// the rest of the program keeps to display.h.
//
// The display's files: display.cpp opens and closes the outputs and chooses
// their paths; display_present.cpp brings each frame to them and keeps the
// pace; display_window.cpp makes the windows, follows their events and
// switches them to and from full screen; renderer_path.cpp, surface_path.cpp
// and sharp_scale.cpp present.
#pragma once

#include <cstdint>

#include "platform/sdl/display.h"

struct SDL_Window;

// ---- The outputs -----------------------------------------------------------

// The outputs the display shows the picture on at once, a window each (one
// per monitor): the presenting paths and the record of the picture on the
// screen keep their state per output, and work on the output selected here.
inline constexpr int max_outputs = 16;

// The output the paths work on from now: 0 .. max_outputs - 1 (0 until set).
void select_output(int output);

// The output selected.
int selected_output();

// ---- Where the picture goes ------------------------------------------------

// Where the picture goes on an output of the given size in pixels, apart
// from any window.
struct picture_layout {
    int x, y;          // top left corner of the 4:3 area on the output
    int width, height; // size of the 4:3 area
    int factor;        // largest whole factor of 320 x 240 that fits, at least 1
};

// The largest 4:3 area of the output, centred (odd leftovers go right and
// down), and the whole prescale factor that fits in it. An output too small
// for one row or column gives an area of 0 pixels.
picture_layout fit_picture(int output_width, int output_height);

// The picture's place on each area of an output of the given size
// (set_picture_areas, display.h): fills layouts (room for
// max_picture_areas), each as fit_picture of its area moved to the area's
// place, and returns how many. One, the whole output, when no area is set or
// none lies on the output.
int fit_pictures(int output_width, int output_height, picture_layout* layouts);

// Copies rows 0 .. rows - 1 of screen_buf (at most 240 of them, none when
// rows <= 0) to a destination whose rows start pitch bytes apart; only the
// first 960 bytes of each destination row are written.
void copy_rows(unsigned char* pixels, int pitch, int rows);

// ---- The picture on the screen ---------------------------------------------

// Kept per output to tell which rows of a new frame differ from it, so that
// a frame showing nothing new is neither scaled nor sent and one that
// changes a few rows sends only those.

// Rows first .. last of the picture, both included; none when first > last.
struct row_band {
    int first, last;
};

// The rows of screen_buf, from the first that differs from the picture on
// the screen to the last that does: all 240 while the screen's picture is not
// known, none when screen_buf equals it.
row_band changed_rows();

// Records that rows band.first .. band.last of screen_buf are on the screen
// now (all of them while the screen's picture was not known).
void picture_shown(row_band band);

// Forgets the picture on the screen: the next frame counts as all new.
void forget_shown_picture();

// ---- The program's own refresh clock ---------------------------------------

// For presents that the display does not pace: ticks one refresh period
// apart from an origin. The first of the ticks origin + k * period (k >= 0)
// that lies after now; all in the same unit, period above 0.
std::int64_t next_refresh_tick(std::int64_t now, std::int64_t origin, std::int64_t period);

// ---- Whether a renderer draws in software ----------------------------------

// From what SDL and the device say of it: one test and one list of software
// rasterisers for every system (and the system's own test,
// device_draws_in_software of display_system.h).

// True when the description of a device (an OpenGL GL_RENDERER string, a
// Direct3D adapter's description) names a software rasteriser, case
// ignored: Mesa's llvmpipe, softpipe or swrast, "Software Rasterizer",
// Microsoft's Basic Render Driver or Basic Display Adapter. False for null.
bool names_software_rasteriser(const char* description);

// True when a renderer draws in software: SDL's own "software" renderer, one
// that does not report SDL_RENDERER_ACCELERATED, or one whose device (the
// GL_RENDERER string of an OpenGL renderer; null when unknown) names a
// software rasteriser, which SDL reports as accelerated.
bool software_rendering(const char* renderer_name, std::uint32_t renderer_flags, const char* device_name);

// ---- The scaler (sharp_scale.cpp) ------------------------------------------

// The picture scaled into 32-bit pixels by "sharp bilinear" filtering: as if
// it were first enlarged by a whole factor with each pixel repeated into a
// square block, and that enlargement then resized to the output size with
// bilinear filtering (sample points at pixel centres, edges clamped). Only
// where two blocks meet does a pixel mix two source pixels, so the picture
// stays sharp at any size, and at a whole factor every pixel is a copy.
//
// One pass writes the output straight into its destination: each source row
// is filtered horizontally once per frame into 16-bit fixed point, each
// output row is then either a copy of the row above, a rounding of one
// filtered row, or a blend of two. Every output byte is within one level of
// the exact bilinear value. Nothing is allocated: the tables and the two
// filtered rows are fixed global buffers.

// Largest output the fixed tables hold.
inline constexpr int max_scaled_width = 16384;
inline constexpr int max_scaled_height = 16384;

// A 32-bit pixel of 8-bit channels: the bit position of each channel in the
// pixel's value, and the bits set in every pixel (an alpha channel, or 0).
struct pixel_format32 {
    int blue_shift, green_shift, red_shift;
    std::uint32_t filler;
};

// The pixel format of masks as SDL describes them (bits per pixel and the
// red, green, blue and alpha masks of a pixel's value), when it has 32 bits
// and three distinct 8-bit colour channels on byte boundaries (XRGB8888,
// BGRX8888, ARGB8888 and the like); false for any other format.
bool format32_from_masks(int bits_per_pixel, std::uint32_t red_mask, std::uint32_t green_mask, std::uint32_t blue_mask,
                         std::uint32_t alpha_mask, pixel_format32& format);

// How one output column (or row) samples the source: source pixels s0 and s1
// mixed with weight w / 65536 of s1, w in 0 .. 65535; s1 == s0 when w is 0.
struct scale_tap {
    int s0, s1;
    std::uint32_t w;
};

// The tap of output position `out` (0-based) when source_size pixels, each
// enlarged `factor` times, are resized to out_size pixels.
scale_tap sharp_tap(int out, int out_size, int source_size, int factor);

// Prepares the tables for scaling screen_buf to width x height pixels of the
// given format, with the given whole factor (at least 1). False, and nothing
// prepared, when the size is below 1 or beyond max_scaled_width or
// max_scaled_height.
bool prepare_sharp_scale(int width, int height, int factor, pixel_format32 format);

// Writes screen_buf scaled to the prepared size into dest, whose rows start
// pitch bytes apart: width * 4 bytes of each of the height rows, nothing else.
void sharp_scale(unsigned char* dest, int pitch);

// The output rows that source rows first .. last (0 <= first <= last < 240)
// take part in, at the prepared size: out_first .. out_last. False, and
// nothing set, when no output row samples them.
bool sharp_rows_of(int first, int last, int& out_first, int& out_last);

// Writes output rows out_first .. out_last (within the prepared height) of
// screen_buf scaled into dest, the output's row 0, exactly as sharp_scale
// writes them; the other rows are not touched.
void sharp_scale_rows(unsigned char* dest, int pitch, int out_first, int out_last);

// ---- Presenting through the window surface (surface_path.cpp) --------------

// The picture scaled by the program's own scaler straight into the window's
// pixels, the border painted black when the window is new, exposed or
// resized, and only the picture's rectangle sent otherwise. Used where
// rendering would be done in software.

// True when the scaler can fill the picture's area of an output of the given
// size in pixels (it has fixed tables; 0 x 0 counts as fitting).
bool surface_fits(int output_width, int output_height);

// The largest picture the window surface path takes (the scaler's own limit,
// max_scaled_width x max_scaled_height, unless set lower): a window whose
// picture is larger is shown through the renderer.
void limit_surface_picture(int max_width, int max_height);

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

// ---- Presenting through SDL's renderer (renderer_path.cpp) -----------------

// A 320 x 240 streaming texture of BGR24, drawn to the picture's area with
// nearest-neighbour sampling, through a render target of the whole-factor
// enlargement (linear filtering to the final size) when a remainder is left
// and the renderer has render targets. Paced by the renderer's vsync where
// it has one. Used where a graphics card draws.

enum class renderer_opening {
    opened,   // the renderer path is ready
    software, // only_on_gpu was asked and the renderer draws in software: nothing kept
    failed,   // no renderer, or no texture: nothing kept, SDL's error says why
};

// Makes a renderer for the window (with vsync unless SDL_RENDER_VSYNC is 0;
// SDL's software renderer when no other can be made), its texture and the
// layout for its output. With only_on_gpu a renderer that draws in software
// (software_rendering) is destroyed again.
renderer_opening open_renderer_path(SDL_Window* window, bool only_on_gpu);

// Destroys the renderer and its textures; nothing when none is open.
void close_renderer_path();

// The renderer's output size in pixels; false when it cannot be had.
bool renderer_output_size(int& width, int& height);

// True when the open renderer's presents wait for the display's refresh: it
// has vsync and draws on a graphics card.
bool renderer_has_vsync();

// What a present through the renderer did.
enum class renderer_present {
    skipped,     // nothing: the picture and the output were as last shown
    new_picture, // screen_buf shown
    old_picture, // presented, but the texture could not be locked: the previous picture shown
};

// Brings screen_buf to the screen when new_picture (screen_buf differs from
// what was shown last), redraw (the window was exposed) or the output's size
// has changed: copied into the texture (only when new_picture), drawn with
// black around it and presented. Does nothing otherwise.
renderer_present present_through_renderer(bool new_picture, bool redraw);

// ---- What the tests and the benchmarks see of the open display -------------

// The path the open display presents through; automatic when none is open.
present_path current_present_path();

// The number of windows the display shows the picture in now.
int open_output_count();

// The open display's (first) window, or null.
SDL_Window* display_window();

// Counts since the display was opened.
struct display_counts {
    long frames;             // calls of present_screen
    long pictures_sent;      // frames whose picture was drawn and sent to the screen
    long refresh_waits;      // waits for the display's next refresh by the program's own clock
    int refresh_hz;          // the display's refresh rate as the pace counts it (60 where unknown)
    int refreshes_per_frame; // how many refreshes each frame is shown for
};
display_counts display_counters();

// ---- Shared by the display's own files -------------------------------------

inline constexpr int display_reason_length = 256;
inline constexpr int monitor_name_length = 128;

// One window per monitor shown on (one when drawing into another program's
// window), each with the state of its presenting path.
struct display_output {
    SDL_Window* window = nullptr;
    present_path path = present_path::automatic; // automatic: nothing open
    // Set by window events: the window's contents must be drawn again.
    bool redraw_requested = true;
    // On the renderer only because the window was too large for the
    // scaler: back to the window surface once it fits again.
    bool surface_when_it_fits = false;
    // The window size at which neither path could be set up mid-run; no new
    // attempt until the size changes.
    int stuck_width = -1;
    int stuck_height = -1;
    bool to_send = false; // drawn into its window surface, to be sent after the wait
    row_band sent_band{0, 0};
    int monitor = 0; // the index of the monitor it was opened on
    char monitor_name[monitor_name_length] = {};
};

// What the display is showing, and where.
struct display_state {
    display_output outputs[max_outputs];
    int output_count = 0;             // outputs[0 .. output_count - 1] are open or were closed with their monitor
    std::uint64_t foreign_window = 0; // another program's window to draw into; 0: windows of our own
    display_placement placement{};
    // The window may be on another display; the list of monitors has changed.
    bool display_changed = true;
    bool monitors_changed = false;
};
extern display_state the_display;

// The selected output.
display_output& out();

// The other of the two paths.
present_path other_path(present_path p);

// Opens the selected output's window and its path, on its monitor.
bool open_output(present_path wanted);

// Closes the selected output's paths and window.
void close_output();

// Opens path p on the selected output's window; false when it cannot be set
// up (SDL's error says why).
bool open_path(present_path p);

// Where several windows are open, closes the windows whose monitor was
// unplugged.
void close_outputs_of_lost_monitors();

// Makes the selected output's window: another program's, or one of our own
// on its monitor, full screen or an ordinary window as placed. False, with
// SDL's error saying why, when it cannot.
bool create_window();

// The open output whose window has the id; null for none.
display_output* output_of_window(std::uint32_t id);

// Window events that leave the window's contents to be drawn again, and
// monitors plugged in or out, noted in the_display: an SDL event watch.
void watch_window_events();
void stop_watching_window_events();

// False, with SDL's error saying why, when the selected output's window is
// too large to draw into.
bool window_size_drawable();

// The pace, the counts and the end of drawing start over when the display
// opens; the program's own clock stops when it closes.
void start_presenting();
void stop_presenting();

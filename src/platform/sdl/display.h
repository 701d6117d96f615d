// The SDL2 display: a desktop-sized full-screen window showing the 320 x 240
// picture in the largest centred 4:3 area, black around it, enlarged by the
// largest whole factor with each pixel repeated and only the remainder scaled
// with linear filtering.
//
// Two ways to present, chosen when the display opens:
//  - renderer: a 320 x 240 streaming texture of BGR24, drawn by SDL's
//    renderer, through a whole-factor render target when a remainder is
//    left; paced by the renderer's vsync. Chosen where a graphics card draws.
//  - surface: the window's own surface, written by the program's own scaler
//    (sharp_scale.h), only the picture's rectangle sent to the screen, paced
//    by the display's refresh rate. Chosen where the rendering is done in
//    software, which would spend far longer scaling than drawing.
#pragma once

#include <cstdint>

struct SDL_Window;

// Where the picture goes on an output of the given size in pixels.
struct picture_layout {
    int x, y;          // top left corner of the 4:3 area on the output
    int width, height; // size of the 4:3 area
    int factor;        // largest whole factor of 320 x 240 that fits, at least 1
};

// The largest 4:3 area of the output, centred (odd leftovers go right and
// down), and the whole prescale factor that fits in it.
picture_layout fit_picture(int output_width, int output_height);

enum class present_path { automatic, renderer, surface };

// The path asked for by AFTERGLOW_PRESENT ("renderer" or "surface"; anything
// else, or unset, is automatic).
present_path present_path_asked();

// True when a renderer draws in software: SDL's own "software" renderer, one
// that does not report SDL_RENDERER_ACCELERATED, or an OpenGL renderer whose
// GL_RENDERER string (null when unknown) names a software rasteriser
// (llvmpipe, softpipe, swrast, "Software Rasterizer"), which SDL reports as
// accelerated.
bool software_rendering(const char* renderer_name, std::uint32_t renderer_flags, const char* gl_renderer);

// True for the video drivers (by SDL's name: "wayland") whose window surface
// SDL can only back with a renderer of its own, which draws the whole window
// again in every frame; false for null.
bool surface_backed_by_renderer(const char* video_driver);

// Opens the display on the path asked for, or on the other one where that
// path cannot be set up. Automatic takes the renderer where a graphics card
// draws or surface_backed_by_renderer holds, else the surface. On failure
// returns false with SDL's error text set ("<path>: <reason>; <other path>:
// <reason>" when both paths failed; our own words where SDL gave none).
bool open_display(present_path wanted = present_path::automatic);

// Closes what open_display opened, so that the display may be opened again.
void close_display();

// The path the open display presents through.
present_path current_present_path();

// The open display's window, or null.
SDL_Window* display_window();

// Copies rows 0 .. rows - 1 of screen_buf (at most 240 of them, none when
// rows <= 0) to a destination whose rows start pitch bytes apart; only the
// first 960 bytes of each destination row are written.
void copy_rows(unsigned char* pixels, int pitch, int rows);

// The first of the ticks origin + k * period (k >= 0) that lies after now;
// all in the same unit, period above 0.
std::int64_t next_refresh_tick(std::int64_t now, std::int64_t origin, std::int64_t period);

// Brings screen_buf to the screen. Renderer: copied into the texture (when it
// cannot be locked the previous picture is shown) and drawn. Surface: scaled
// into the picture's rectangle, the border painted black when the window is
// new, exposed or resized, and, unless SDL_RENDER_VSYNC is 0, the next
// refresh tick awaited before the rectangle is sent.
void present_screen();

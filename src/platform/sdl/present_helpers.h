// The pure rules of presenting, apart from any window: where the picture goes
// on an output, when the next refresh comes, whether a renderer draws in
// software, and the copy of the picture's rows into a texture.
#pragma once

#include <cstdint>

// Where the picture goes on an output of the given size in pixels.
struct picture_layout {
    int x, y;          // top left corner of the 4:3 area on the output
    int width, height; // size of the 4:3 area
    int factor;        // largest whole factor of 320 x 240 that fits, at least 1
};

// The largest 4:3 area of the output, centred (odd leftovers go right and
// down), and the whole prescale factor that fits in it. An output too small
// for one row or column gives an area of 0 pixels.
picture_layout fit_picture(int output_width, int output_height);

// True when a renderer draws in software: SDL's own "software" renderer, one
// that does not report SDL_RENDERER_ACCELERATED, or one whose device (the
// GL_RENDERER string of an OpenGL renderer; null when unknown) names a
// software rasteriser (llvmpipe, softpipe, swrast, "Software Rasterizer"),
// which SDL reports as accelerated.
bool software_rendering(const char* renderer_name, std::uint32_t renderer_flags, const char* device_name);

// Copies rows 0 .. rows - 1 of screen_buf (at most 240 of them, none when
// rows <= 0) to a destination whose rows start pitch bytes apart; only the
// first 960 bytes of each destination row are written.
void copy_rows(unsigned char* pixels, int pitch, int rows);

// The first of the ticks origin + k * period (k >= 0) that lies after now;
// all in the same unit, period above 0.
std::int64_t next_refresh_tick(std::int64_t now, std::int64_t origin, std::int64_t period);

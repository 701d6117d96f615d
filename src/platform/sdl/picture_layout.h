// Where the picture goes on an output, apart from any window, and the copy
// of its rows into a texture or a window's pixels.
#pragma once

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

// Copies rows 0 .. rows - 1 of screen_buf (at most 240 of them, none when
// rows <= 0) to a destination whose rows start pitch bytes apart; only the
// first 960 bytes of each destination row are written.
void copy_rows(unsigned char* pixels, int pitch, int rows);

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

// A rectangle of an output in pixels (a monitor's part of a window that
// spans several).
struct output_area {
    int x, y, width, height;
};

inline constexpr int max_picture_areas = 16;

// The areas of an output that each show a whole picture: none set (count 0,
// the default) means the whole output. Areas are clipped to the output when
// laid out; at most max_picture_areas are kept.
void set_picture_areas(const output_area* areas, int count);

// The picture's place on each area of an output of the given size: fills
// layouts (room for max_picture_areas), each as fit_picture of its area
// moved to the area's place, and returns how many. One, the whole output,
// when no area is set or none lies on the output.
int fit_pictures(int output_width, int output_height, picture_layout* layouts);

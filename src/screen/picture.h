// The picture layout shared by every full-screen buffer, and the four
// pictures.
//
// A picture is 320 columns by 240 rows of 3-byte pixels, rows top to bottom
// with no gap between them: 960 bytes per row, 230,400 bytes in all. The bytes
// of a pixel are blue, green, red. The pixel in column c of row r starts at
// byte 960 * r + 3 * c.
#pragma once

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 240;
inline constexpr int pixel_bytes = 3;
inline constexpr int row_bytes = screen_width * pixel_bytes;        // 960
inline constexpr int picture_bytes = row_bytes * screen_height;     // 230,400
inline constexpr int picture_pixels = screen_width * screen_height; // 76,800

// The four pictures: zero at start, never resized, alive for the whole run.
extern unsigned char screen_buf[picture_bytes]; // drawn every frame, presented
extern unsigned char fire_buf[picture_bytes];   // the fire simulation
extern unsigned char mask_pic[picture_bytes];   // the logo mask ("vorpa2.raw")
extern unsigned char end_pic[picture_bytes];    // the closing picture ("end.raw")

// PNG encoding of a finished frame, with no allocation per frame.
#pragma once

// Encodes a picture (320 x 240 pixels of blue, green, red bytes) as an 8-bit
// RGB PNG and writes it to fd. On failure returns false and sets *reason to a
// static message (strerror of the failed write, or the PNG library's text).
bool write_png_picture(int fd, const unsigned char* picture, const char** reason);

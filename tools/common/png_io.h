// PNG pictures to and from rows of blue, green, red bytes, through libpng,
// with bounded memory whatever the input. Nothing here touches a file or
// prints: faults come back as values with a short text.
#pragma once

#include <cstddef>

#include "screen/screen.h"

// The largest picture handled, and the most bytes a PNG file of it may have:
// a 320 x 240 picture is at most about 620 KB even stored uncompressed with
// 16-bit channels and alpha, so the rest is room for metadata.
inline constexpr int png_max_width = screen_width;
inline constexpr int png_max_height = screen_height;
inline constexpr std::size_t png_file_limit = 4u << 20; // 4 MiB

enum class png_fault {
    none,
    not_png,    // empty, or no PNG signature
    wrong_size, // the header's width and height are not the ones asked for
    damaged,    // anything libpng refuses; the text says what
};

struct png_decoded {
    png_fault fault;
    unsigned width; // as the header declares them (wrong_size)
    unsigned height;
    const char* reason; // damaged: libpng's text, in a static buffer
};

// Decodes the PNG in bytes[0..size) of exactly width x height pixels into
// bgr (width * height * 3 bytes, rows top to bottom). Every colour type, bit
// depth and interlacing gives the same bytes for the same picture: 1, 2 and
// 4-bit grey are scaled to 0..255, 16-bit channels are rounded to the nearest
// 8-bit value, palettes and grey are expanded to red, green, blue, and
// transparency (alpha or tRNS) is composed over black as (v * a + 127) / 255.
// Gamma and colour-profile chunks are ignored: the stored values are used.
// The header's size is checked before anything is decoded or allocated, and
// no chunk is read into memory but the palette and tRNS. bgr is written only
// when the result is png_fault::none.
png_decoded png_decode(const unsigned char* bytes, std::size_t size, int width, int height, unsigned char* bgr);

// Encodes width x height pixels of blue, green, red bytes (at most
// png_max_width x png_max_height) as an 8-bit RGB PNG into a static buffer,
// allocating nothing.
// On success sets *out and *out_size to the encoded bytes, valid until the
// next call; on failure returns false with *reason set to a static text.
bool png_encode(const unsigned char* bgr, int width, int height, const unsigned char** out, std::size_t* out_size,
                const char** reason);

// The page's own PNG reader, for artwork dropped into the browser: the same
// pictures give the same bytes as afterglow-assets pack, without the
// browser's image decoder (which may apply colour management). Chunks,
// unfiltering and compositing are its own, the inflating zlib's; it meets
// every fault where libpng's sequential reader meets it, so a file is
// refused exactly when pack refuses it, and in libpng's words.
#pragma once

#include <cstddef>

#include "exports.h"

enum class png_read_fault {
    none,
    not_png,    // empty, or no PNG signature
    wrong_size, // the header's width and height are not the ones asked for
    damaged,    // anything else that is wrong; the reason says what
};

struct png_read_result {
    png_read_fault fault;
    unsigned width; // as the header declares them (wrong_size)
    unsigned height;
    const char* reason; // damaged: what is wrong, in words
};

// The most bytes a PNG file may have, as for afterglow-assets.
inline constexpr std::size_t png_read_file_limit = 4u << 20;

// Decodes the PNG in bytes[0..size) of exactly width x height pixels (at
// most the screen's size) into bgr (width * height * 3 bytes, rows top to
// bottom), as afterglow-assets reads it: every colour type, bit depth and
// interlacing; 1, 2 and 4-bit grey scaled to 0..255; 16-bit channels rounded
// to the nearest 8-bit value as (v * 255 + 32895) >> 16; transparency (alpha
// or tRNS) composed over black as (v * a + 127) / 255. Ancillary chunks but
// tRNS are skipped, their checksums unchecked; a damaged tRNS is ignored.
// bgr is written only when the result is png_read_fault::none.
png_read_result png_read(const unsigned char* bytes, std::size_t size, int width, int height, unsigned char* bgr);

// The PNG picture asset i (0..2) is made from, as afterglow-assets names it:
// its file name ("end.png", "logo.png", "spark.png"), the words its messages
// use for it, its width and height (the spark sprite 10 x 5, the others the
// screen's size). Null names and sizes 0 for any other i.
WEB_EXPORT(web_artwork_png_name) const char* web_artwork_png_name(int i);
WEB_EXPORT(web_artwork_what) const char* web_artwork_what(int i);
WEB_EXPORT(web_artwork_width) int web_artwork_width(int i);
WEB_EXPORT(web_artwork_height) int web_artwork_height(int i);

// For the page: a buffer of png_read_file_limit bytes for the file, the
// decoding of its first size bytes for asset i (0..2) into the decoded
// picture (then the asset's whole buffer: the picture and zeros up to its
// size), and what the last decoding found.
WEB_EXPORT(web_png_input) unsigned char* web_png_input();
WEB_EXPORT(web_png_input_bytes) int web_png_input_bytes();
// Returns the fault: 0 none, 1 not a PNG, 2 wrong size, 3 damaged.
WEB_EXPORT(web_png_decode) int web_png_decode(int i, int size);
WEB_EXPORT(web_png_output) const unsigned char* web_png_output();
WEB_EXPORT(web_png_width) unsigned web_png_width();
WEB_EXPORT(web_png_height) unsigned web_png_height();
WEB_EXPORT(web_png_reason) const char* web_png_reason();

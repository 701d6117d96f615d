// The demo's artwork as afterglow-assets sees it: each file of the core's
// asset table (asset_files) beside the PNG picture it is made from, and the
// conversions between the two. Each conversion works in the asset's own
// buffer (asset_files[i].buffer), as the demo holds the file.
#pragma once

#include <cstddef>
#include <string>

#include "timeline/assets.h"

// The PNG source of an asset file.
struct artwork {
    const char* png;  // the picture's file name
    const char* what; // how messages name it
    int width;        // its size in pixels
    int height;
};

// One for each entry of asset_files, in the same order.
extern const artwork artworks[asset_count];

// The path of a file in a folder; the current folder (empty or ".") adds
// no prefix, so messages name the file as the user knows it.
std::string join(const std::string& folder, const char* name);

// Reads and decodes the PNG at path into asset_files[i].buffer: the picture's
// pixels as blue, green, red bytes, rows top to bottom, then zeros up to
// asset_files[i].bytes. On failure reports it in one line and returns false;
// the buffer is then undefined.
bool png_to_raw(const std::string& path, int i);

// Reads the start of the raw file at path into asset_files[i].buffer as the
// demo reads it (at most asset_files[i].bytes; zeros past a short file),
// warning when the file is shorter or longer than that, and encodes the
// picture as a PNG for the file out: *png and *png_size then hold its bytes
// until the next call. On failure reports it and returns false.
bool raw_to_png(const std::string& path, const std::string& out, int i, const unsigned char** png,
                std::size_t* png_size);

// A byte count with thousands separated by commas: 230400 -> "230,400".
std::string grouped(std::size_t n);

// The three asset files, raw bytes with no header, and the one table that
// names them. The core reads no file: the platform's demo_start
// (platform/asset_loading.h) or the page fills the buffers.
#pragma once

#include <cstddef>

inline constexpr const char* end_file = "end.raw";       // end_pic, 230,400 bytes
inline constexpr const char* mask_file = "vorpa2.raw";   // mask_pic, 230,400 bytes
inline constexpr const char* spark_file = "newfire.raw"; // spark_sprite, 1,200 bytes

// One asset file: its name in the asset folder, the buffer it fills and how
// many bytes of the file are read into it.
struct asset_file {
    const char* name;
    unsigned char* buffer;
    std::size_t bytes;
};

// The asset files in the order they are read: end.raw, vorpa2.raw,
// newfire.raw. Every program and test that lists the files reads this table.
inline constexpr int asset_count = 3;
extern const asset_file asset_files[asset_count];

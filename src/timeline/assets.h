// The three asset files, raw bytes with no header, read once at start-up,
// and the one table that names them.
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

// Loads "end.raw", "vorpa2.raw" and "newfire.raw", in that order, into
// end_pic, mask_pic and spark_sprite from the given folder (nullptr: the
// current folder, by the plain file names), each through
// read_regular_file. A missing, unreadable or non-regular file reads nothing
// and a short one fills only the start of its buffer; nothing is reported,
// and bytes not read keep their values.
void load_assets(const char* folder);

// Provided by the platform layer (src/platform/<system>/files.cpp; the page
// has its own). Reads up to count bytes of the named file into buffer, from
// its first byte, in binary mode. The file is opened read-only and never
// created, and only a regular file is read: a missing or unreadable file,
// a folder, a FIFO or a device reads nothing and never blocks. Returns the
// bytes read (fewer than count for a short file), or -1 when the file could
// not be read; bytes not read keep their values.
long read_regular_file(const char* path, unsigned char* buffer, std::size_t count);

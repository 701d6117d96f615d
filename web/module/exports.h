// What the WebAssembly module offers the page: the demo's start-up, one
// frame at a time, and where the pictures live in the module's memory. The
// page writes the asset files' bytes into the asset buffers itself, then
// calls web_rewind() and web_step() once per frame.
#pragma once

#include <cstdint>

#include "timeline/assets.h"

// Exported from the module; a plain C function where the page's code is
// compiled natively for its tests.
#if defined(__wasm__)
#define WEB_EXPORT(name) extern "C" __attribute__((export_name(#name)))
#else
#define WEB_EXPORT(name) extern "C"
#endif

// The asset buffers in the order the demo loads them (asset_files): 0
// end_pic ("end.raw"), 1 mask_pic ("vorpa2.raw"), 2 spark_sprite
// ("newfire.raw").
inline constexpr int web_asset_count = asset_count;

// Address of asset buffer i (0..2) in memory; 0 for any other i.
WEB_EXPORT(web_asset_buffer) unsigned char* web_asset_buffer(int i);

// Size in bytes of asset buffer i, which is how many bytes of its file are
// used; 0 for any other i.
WEB_EXPORT(web_asset_bytes) int web_asset_bytes(int i);

// The file name of asset buffer i as a NUL-terminated string; 0 for any
// other i.
WEB_EXPORT(web_asset_name) const char* web_asset_name(int i);

// Takes the demo back to before its first frame, keeping the asset buffers:
// screen_buf and fire_buf zeroed, the ring tables built, the random source
// seeded with demo_seed, the schedule reset.
WEB_EXPORT(web_rewind) void web_rewind();

// The last frame of the whole timeline as the tests and benchmarks play it
// (timeline_settled_frame).
WEB_EXPORT(web_settled_frame) std::int32_t web_settled_frame();

// Draws the next frame into screen_buf; returns its number (1 for the first).
WEB_EXPORT(web_step) std::int32_t web_step();

// Address of screen_buf: 320 x 240 pixels of blue, green, red.
WEB_EXPORT(web_screen) const unsigned char* web_screen();

// Size of screen_buf in bytes, 230,400.
WEB_EXPORT(web_screen_bytes) int web_screen_bytes();

// The CRC-32 of screen_buf's 230,400 bytes (the zlib polynomial), as
// afterglow-render --checksums prints it.
WEB_EXPORT(web_screen_crc32) std::uint32_t web_screen_crc32();

// Writes screen_buf into the module's RGBA picture (red, green, blue, 255 per
// pixel, 307,200 bytes, the layout of a canvas ImageData) and returns its
// address.
WEB_EXPORT(web_rgba) const unsigned char* web_rgba();

// The module's RGBA picture that web_rgba and the study's views write into
// (not exported).
unsigned char* web_rgba_buffer();

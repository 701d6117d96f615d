/*
 * Implements the page's exports as thin wrappers: the asset accessors check the index first,
 * rewinding and stepping pass straight to the demo and the schedule, and the checksum is zlib's
 * crc32 of screen_buf. web_rgba_of turns a BGR picture of at most picture_pixels pixels into
 * rgba_buf, four pixels at a time when built for WebAssembly SIMD.
 */
#include "exports.h"

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include <zlib.h>

#include "study.h"
#include "timeline/assets.h"
#include "timeline/demo.h"
#include "timeline/schedule.h"
#include "effects/fire.h"
#include "screen/screen.h"

namespace {
constexpr int rgba_bytes = picture_pixels * 4;
unsigned char rgba_buf[rgba_bytes];

bool is_asset(int i)
{
    return i >= 0 && i < web_asset_count;
}
} // namespace

unsigned char* web_asset_buffer(int i)
{
    return is_asset(i) ? asset_files[i].buffer : nullptr;
}

int web_asset_bytes(int i)
{
    return is_asset(i) ? static_cast<int>(asset_files[i].bytes) : 0;
}

const char* web_asset_name(int i)
{
    return is_asset(i) ? asset_files[i].name : nullptr;
}

void web_rewind()
{
    demo_rewind();
}

std::int32_t web_settled_frame()
{
    return timeline_settled_frame;
}

std::int32_t web_step()
{
    schedule_step();
    return schedule_state.frame_no;
}

const unsigned char* web_screen()
{
    return screen_buf;
}

int web_screen_bytes()
{
    return picture_bytes;
}

std::uint32_t web_screen_crc32()
{
    // zlib's start value is 0, the same value crc32(0L, Z_NULL, 0) gives, so this equals the
    // checksum afterglow-render prints.
    return crc32(0, screen_buf, picture_bytes);
}

unsigned char* web_rgba_buffer()
{
    return rgba_buf;
}

const unsigned char* web_rgba_of(const unsigned char* bgr, int w, int h)
{
    // A side that is not positive, or more pixels than rgba_buf holds, converts nothing, so
    // rgba_buf is never overrun; 320 x 240 gives 76,800 pixels.
    const int pixels = w > 0 && h > 0 && w * h <= picture_pixels ? w * h : 0;
    const unsigned char* src = bgr;
    unsigned char* dst = rgba_buf;
    int p = 0;
#ifdef __wasm_simd128__
    // Four pixels at a time: 16 bytes are loaded for 12, so the last four
    // pixels, whose load would pass the end of the picture, are left to the
    // loop below.
    const v128_t opaque = wasm_i8x16_splat(-1); // lane 16 of the shuffle: alpha 255
    for (; p + 4 < pixels; p += 4, src += 4 * pixel_bytes, dst += 16) {
        const v128_t bgr4 = wasm_v128_load(src);
        // Each group of three indices reverses one pixel's blue, green and red; index 16 is the
        // first byte of opaque, the alpha; bytes 12..15 of the load are dropped.
        wasm_v128_store(dst, wasm_i8x16_shuffle(bgr4, opaque, 2, 1, 0, 16, 5, 4, 3, 16, 8, 7, 6, 16, 11, 10, 9, 16));
    }
#endif
    for (; p < pixels; ++p, src += pixel_bytes, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
    }
    return rgba_buf;
}

const unsigned char* web_rgba()
{
    return web_rgba_of(screen_buf, screen_width, screen_height);
}

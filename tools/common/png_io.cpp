#include "tools/common/png_io.h"

#include <csetjmp>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <png.h>

namespace {
constexpr int rgba_bytes = 4;
constexpr std::size_t signature_bytes = 8;

// Where the first chunk, which must be IHDR, keeps its length, type, width
// and height.
constexpr std::size_t ihdr_length_at = 8;
constexpr std::size_t ihdr_type_at = 12;
constexpr std::size_t ihdr_width_at = 16;
constexpr std::size_t ihdr_height_at = 20;
constexpr std::size_t ihdr_end = 24;
constexpr std::uint32_t ihdr_length = 13;

// Decoded pixels as red, green, blue, alpha, before composing.
unsigned char rgba[png_max_width * png_max_height * rgba_bytes];
png_bytep rows[png_max_height];

// An encoded picture: 320 x 240 RGB with incompressible pixels deflates to
// about 231 KB; twice the raw size leaves room for any chunk overhead.
constexpr std::size_t encoded_limit = 2 * static_cast<std::size_t>(png_max_width) * png_max_height * 3;
constexpr int encode_level = 3; // zlib's compression level for encoding, 1..9
unsigned char encoded[encoded_limit];
std::size_t encoded_size = 0;

constexpr std::size_t message_bytes = 200;
char message[message_bytes];

// The encoder's libpng and zlib take their memory from this arena, which is
// reset for every picture, so that encoding (a frame after a frame in the
// renderer) allocates nothing. One encoder needs about 300 KiB, mostly zlib's
// window and hash tables; a larger request than the arena holds falls back
// to the heap rather than failing.
constexpr std::size_t arena_bytes = 1u << 20;
constexpr std::size_t arena_align = alignof(std::max_align_t);
alignas(std::max_align_t) unsigned char arena[arena_bytes];
std::size_t arena_used = 0;

// Hands out the next aligned piece of the arena (libpng's malloc hook).
png_voidp arena_alloc(png_structp, png_alloc_size_t size)
{
    const std::size_t start = (arena_used + arena_align - 1) & ~(arena_align - 1);
    if (start <= arena_bytes && size <= arena_bytes - start) {
        arena_used = start + size;
        return arena + start;
    }
    return std::malloc(size);
}

// Arena pieces are released all at once by the next picture; only heap
// fallbacks are freed here (libpng's free hook).
void arena_free(png_structp, png_voidp p)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto base = reinterpret_cast<std::uintptr_t>(arena);
    if (at >= base && at < base + arena_bytes)
        return;
    std::free(p);
}

struct byte_source {
    const unsigned char* at;
    std::size_t left;
};

std::uint32_t big_endian_32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
        static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Keeps libpng's text for the caller and returns to the setjmp point. This
// replaces libpng's default, which would print "libpng error" lines.
[[noreturn]] void on_error(png_structp png, png_const_charp text)
{
    std::snprintf(message, sizeof message, "%s", text);
    png_longjmp(png, 1);
}

// Warnings (unknown chunks, bad gamma or colour-profile data, which are not
// used) change nothing in the pixels: dropped.
void on_warning(png_structp, png_const_charp) { }

// Hands libpng the next bytes of the file held in memory.
void on_read(png_structp png, png_bytep data, std::size_t length)
{
    auto* source = static_cast<byte_source*>(png_get_io_ptr(png));
    if (length > source->left)
        png_error(png, "the file ends too early");
    std::memcpy(data, source->at, length);
    source->at += length;
    source->left -= length;
}

// Appends encoded bytes to the static buffer.
void on_write(png_structp png, png_bytep data, std::size_t length)
{
    if (length > encoded_limit - encoded_size)
        png_error(png, "the encoded picture is too large");
    std::memcpy(encoded + encoded_size, data, length);
    encoded_size += length;
}

void on_flush(png_structp) { }

// Asks libpng for 8-bit red, green, blue, alpha rows, whatever the file holds.
void request_rgba(png_structp png, png_infop info)
{
    const int colour = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (has_trns)
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png); // rounds to nearest: (v * 255 + 32895) >> 16
    if ((colour & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && !has_trns)
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != rgba_bytes ||
        png_get_rowbytes(png, info) != png_get_image_width(png, info) * rgba_bytes)
        png_error(png, "unexpected pixel layout after conversion");
}

// Composes the decoded pixels over black into blue, green, red bytes.
void compose_over_black(int width, int height, unsigned char* bgr)
{
    const unsigned char* src = rgba;
    const int pixels = width * height;
    for (int i = 0; i < pixels; ++i, src += rgba_bytes, bgr += 3) {
        const unsigned a = src[3];
        for (int c = 0; c < 3; ++c)
            bgr[c] = static_cast<unsigned char>((src[2 - c] * a + 127) / 255);
    }
}

// Runs libpng over the file into rgba. Kept apart from png_decode so that
// nothing that lives across its setjmp changes after it.
png_decoded decode_to_rgba(const unsigned char* bytes, std::size_t size, int width, int height)
{
    if (size < signature_bytes || png_sig_cmp(bytes, 0, signature_bytes) != 0)
        return {png_fault::not_png, 0, 0, nullptr};
    // The size comes from the header before libpng sees the file, so that a
    // wrong size is reported as such; libpng's limits then refuse any other
    // size, and no row is allocated before them.
    if (size >= ihdr_end && big_endian_32(bytes + ihdr_length_at) == ihdr_length &&
        std::memcmp(bytes + ihdr_type_at, "IHDR", 4) == 0) {
        const std::uint32_t w = big_endian_32(bytes + ihdr_width_at);
        const std::uint32_t h = big_endian_32(bytes + ihdr_height_at);
        if (w != static_cast<std::uint32_t>(width) || h != static_cast<std::uint32_t>(height))
            return {png_fault::wrong_size, w, h, nullptr};
    }

    std::strcpy(message, "out of memory");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png == nullptr)
        return {png_fault::damaged, 0, 0, message};
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {png_fault::damaged, 0, 0, message};
    }
    byte_source source = {bytes, size};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {png_fault::damaged, 0, 0, message};
    }
    png_set_read_fn(png, &source, on_read);
    png_set_user_limits(png, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height));
    // Every ancillary chunk but tRNS is skipped unread: no text, profile or
    // other chunk is inflated or kept, whatever its size.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != static_cast<png_uint_32>(width) ||
        png_get_image_height(png, info) != static_cast<png_uint_32>(height))
        png_error(png, "image size differs from the header's");
    request_rgba(png, info);
    for (int y = 0; y < height; ++y)
        rows[y] = rgba + static_cast<std::size_t>(y) * width * rgba_bytes;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return {png_fault::none, static_cast<unsigned>(width), static_cast<unsigned>(height), nullptr};
}
} // namespace

png_decoded png_decode(const unsigned char* bytes, std::size_t size, int width, int height, unsigned char* bgr)
{
    if (width <= 0 || height <= 0 || width > png_max_width || height > png_max_height)
        return {png_fault::damaged, 0, 0, "picture size out of range"};
    const png_decoded d = decode_to_rgba(bytes, size, width, height);
    if (d.fault == png_fault::none)
        compose_over_black(width, height, bgr);
    return d;
}

bool png_encode(const unsigned char* bgr, int width, int height, const unsigned char** out, std::size_t* out_size,
                const char** reason)
{
    *out = nullptr;
    *out_size = 0;
    *reason = message;
    if (width <= 0 || height <= 0 || width > png_max_width || height > png_max_height) {
        *reason = "picture size out of range";
        return false;
    }
    std::strcpy(message, "out of memory");
    encoded_size = 0;
    arena_used = 0;
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning, nullptr,
                                                arena_alloc, arena_free);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, nullptr, on_write, on_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Each row as its difference from the row above, deflated at a low
    // level: about twice as fast as the default (every filter tried on every
    // row, level 6) for files about a quarter larger.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(png, encode_level);
    png_write_info(png, info);
    png_set_bgr(png); // the rows are blue, green, red
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        png_write_row(png, bgr + y * row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    *out = encoded;
    *out_size = encoded_size;
    return true;
}

#include "png_read.h"

#include <cstdint>
#include <cstring>

#include "crc32.h"
#include "effects/fire.h"
#include "inflate.h"
#include "screen/screen.h"
#include "timeline/assets.h"

namespace {
constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t chunk_head = 8; // length and type
constexpr std::size_t chunk_tail = 4; // CRC
constexpr std::uint32_t largest_chunk = 0x7fffffffu;
constexpr int palette_limit = 256;
constexpr int channels_out = 4; // red, green, blue, alpha before composing

// The filtered rows at most: 240 rows of 320 pixels of four 16-bit
// channels, each row after its filter byte, twice over: ample room for the
// seven passes of an interlaced picture.
constexpr std::size_t raw_limit = 2 * (screen_height * (1 + static_cast<std::size_t>(screen_width) * 8));
unsigned char raw[raw_limit];
unsigned char idat[png_read_file_limit]; // the image data chunks, joined
unsigned char rgba[picture_pixels * channels_out];

std::uint32_t be32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
        static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

bool is_chunk(const unsigned char* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

// The picture as its header and the chunks before the data describe it.
struct picture {
    unsigned width, height;
    int depth, colour, interlace;
    int channels; // samples per pixel
    unsigned char palette[palette_limit][3];
    int palette_entries; // 0: no PLTE seen
    unsigned char palette_alpha[palette_limit];
    int palette_alphas;
    bool has_key; // a tRNS colour for grey or RGB pictures
    unsigned key[3];
};

constexpr int channels_of(int colour)
{
    return colour == 0 ? 1 : colour == 2 ? 3 : colour == 3 ? 1 : colour == 4 ? 2 : 4;
}

bool valid_depth(int colour, int depth)
{
    switch (colour) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// Reads the tRNS chunk's data as libpng would keep it; a chunk that does not
// fit the picture is ignored.
void read_transparency(picture& p, const unsigned char* data, std::uint32_t length)
{
    if (p.colour == 3) {
        if (p.palette_entries == 0 || length == 0 || length > static_cast<std::uint32_t>(p.palette_entries))
            return;
        std::memcpy(p.palette_alpha, data, length);
        p.palette_alphas = static_cast<int>(length);
    } else if (p.colour == 0 && length == 2) {
        p.has_key = true;
        p.key[0] = static_cast<unsigned>(data[0]) << 8 | data[1];
    } else if (p.colour == 2 && length == 6) {
        p.has_key = true;
        for (int c = 0; c < 3; ++c)
            p.key[c] = static_cast<unsigned>(data[2 * c]) << 8 | data[2 * c + 1];
    }
}

int paeth(int a, int b, int c)
{
    const int q = a + b - c;
    const int pa = q > a ? q - a : a - q;
    const int pb = q > b ? q - b : b - q;
    const int pc = q > c ? q - c : c - q;
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the filters of rows rows of row_bytes bytes (each after its filter
// byte) in place; false for an unknown filter.
bool unfilter(unsigned char* at, unsigned rows, std::size_t row_bytes, int pixel_bytes)
{
    const unsigned char* previous = nullptr;
    for (unsigned y = 0; y < rows; ++y, at += row_bytes + 1) {
        const int filter = at[0];
        unsigned char* row = at + 1;
        for (std::size_t i = 0; i < row_bytes; ++i) {
            const int a = i >= static_cast<std::size_t>(pixel_bytes) ? row[i - pixel_bytes] : 0;
            const int b = previous ? previous[i] : 0;
            const int c = previous && i >= static_cast<std::size_t>(pixel_bytes) ? previous[i - pixel_bytes] : 0;
            int predicted;
            switch (filter) {
            case 0:
                predicted = 0;
                break;
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                predicted = (a + b) >> 1;
                break;
            case 4:
                predicted = paeth(a, b, c);
                break;
            default:
                return false;
            }
            row[i] = static_cast<unsigned char>(row[i] + predicted);
        }
        previous = row;
    }
    return true;
}

// Sample k (0-based) of a row of samples of the given depth.
unsigned sample(const unsigned char* row, std::size_t k, int depth)
{
    if (depth == 16)
        return static_cast<unsigned>(row[2 * k]) << 8 | row[2 * k + 1];
    if (depth == 8)
        return row[k];
    const std::size_t bit = k * depth;
    const int shift = 8 - depth - static_cast<int>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << depth) - 1u);
}

// To 8 bits: low depths scaled to 0..255, 16 bits rounded to the nearest.
unsigned to_8(unsigned v, int depth)
{
    switch (depth) {
    case 1:
        return v * 0xff;
    case 2:
        return v * 0x55;
    case 4:
        return v * 0x11;
    case 16:
        return (v * 255 + 32895) >> 16;
    default:
        return v;
    }
}

// Writes the pixel at (x, y) of rgba from sample index k of the row.
void put_pixel_rgba(const picture& p, const unsigned char* row, unsigned x, unsigned y, std::size_t first)
{
    unsigned char* out = rgba + (static_cast<std::size_t>(y) * p.width + x) * channels_out;
    const int d = p.depth;
    const unsigned key_mask = d == 16 ? 0xffffu : d == 8 ? 0xffu : (1u << d) - 1u;
    unsigned r, g, b, a = 255;
    switch (p.colour) {
    case 0: {
        const unsigned v = sample(row, first, d);
        r = g = b = to_8(v, d);
        if (p.has_key && v == (p.key[0] & key_mask))
            a = 0;
        break;
    }
    case 2: {
        const unsigned vr = sample(row, first, d), vg = sample(row, first + 1, d), vb = sample(row, first + 2, d);
        r = to_8(vr, d);
        g = to_8(vg, d);
        b = to_8(vb, d);
        if (p.has_key && vr == (p.key[0] & key_mask) && vg == (p.key[1] & key_mask) && vb == (p.key[2] & key_mask))
            a = 0;
        break;
    }
    case 3: {
        // Indices past the palette are black, as libpng's zeroed palette
        // gives them.
        const unsigned i = sample(row, first, d);
        const bool listed = i < static_cast<unsigned>(p.palette_entries);
        r = listed ? p.palette[i][0] : 0;
        g = listed ? p.palette[i][1] : 0;
        b = listed ? p.palette[i][2] : 0;
        if (i < static_cast<unsigned>(p.palette_alphas))
            a = p.palette_alpha[i];
        break;
    }
    case 4:
        r = g = b = to_8(sample(row, first, d), d);
        a = to_8(sample(row, first + 1, d), d);
        break;
    default:
        r = to_8(sample(row, first, d), d);
        g = to_8(sample(row, first + 1, d), d);
        b = to_8(sample(row, first + 2, d), d);
        a = to_8(sample(row, first + 3, d), d);
        break;
    }
    out[0] = static_cast<unsigned char>(r);
    out[1] = static_cast<unsigned char>(g);
    out[2] = static_cast<unsigned char>(b);
    out[3] = static_cast<unsigned char>(a);
}

// One pass of the picture: every col_step-th column from col_first, every
// row_step-th row from row_first (the whole picture when not interlaced).
struct pass {
    unsigned col_first, row_first, col_step, row_step;
};
constexpr pass whole_picture = {0, 0, 1, 1};
constexpr pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

unsigned pass_size(unsigned size, unsigned first, unsigned step)
{
    return size > first ? (size - first + step - 1) / step : 0;
}

std::size_t row_bytes_of(const picture& p, unsigned columns)
{
    return (static_cast<std::size_t>(columns) * p.channels * p.depth + 7) / 8;
}

// The filtered data's size for the whole picture.
std::size_t raw_size(const picture& p)
{
    std::size_t total = 0;
    const int passes = p.interlace ? 7 : 1;
    for (int k = 0; k < passes; ++k) {
        const pass& s = p.interlace ? adam7[k] : whole_picture;
        const unsigned w = pass_size(p.width, s.col_first, s.col_step);
        const unsigned h = pass_size(p.height, s.row_first, s.row_step);
        if (w > 0 && h > 0)
            total += h * (1 + row_bytes_of(p, w));
    }
    return total;
}

// Unfilters the inflated data pass by pass into rgba; false for an unknown
// filter.
bool decode_pixels(const picture& p)
{
    const int pixel_bytes = (p.channels * p.depth + 7) / 8;
    unsigned char* at = raw;
    const int passes = p.interlace ? 7 : 1;
    for (int k = 0; k < passes; ++k) {
        const pass& s = p.interlace ? adam7[k] : whole_picture;
        const unsigned w = pass_size(p.width, s.col_first, s.col_step);
        const unsigned h = pass_size(p.height, s.row_first, s.row_step);
        if (w == 0 || h == 0)
            continue;
        const std::size_t row_bytes = row_bytes_of(p, w);
        if (!unfilter(at, h, row_bytes, pixel_bytes))
            return false;
        for (unsigned y = 0; y < h; ++y) {
            const unsigned char* row = at + y * (row_bytes + 1) + 1;
            for (unsigned x = 0; x < w; ++x)
                put_pixel_rgba(p, row, s.col_first + x * s.col_step, s.row_first + y * s.row_step,
                               static_cast<std::size_t>(x) * p.channels);
        }
        at += h * (row_bytes + 1);
    }
    return true;
}

png_read_result damaged(const char* reason)
{
    return {png_read_fault::damaged, 0, 0, reason};
}
} // namespace

png_read_result png_read(const unsigned char* bytes, std::size_t size, int width, int height, unsigned char* bgr)
{
    if (width <= 0 || height <= 0 || width > screen_width || height > screen_height)
        return damaged("picture size out of range");
    if (size < sizeof signature || std::memcmp(bytes, signature, sizeof signature) != 0)
        return {png_read_fault::not_png, 0, 0, nullptr};
    // The size from the header first, so that a wrong size is reported as
    // such whatever else is wrong.
    constexpr std::size_t ihdr_end = sizeof signature + chunk_head + 8;
    if (size >= ihdr_end && be32(bytes + 8) == 13 && is_chunk(bytes + 12, "IHDR")) {
        const std::uint32_t w = be32(bytes + 16), h = be32(bytes + 20);
        if (w != static_cast<std::uint32_t>(width) || h != static_cast<std::uint32_t>(height))
            return {png_read_fault::wrong_size, w, h, nullptr};
    }

    static picture p;
    std::memset(&p, 0, sizeof p);
    bool have_header = false, in_data = false, after_data = false, have_trns = false;
    std::size_t idat_size = 0;
    std::size_t pos = sizeof signature;
    for (;;) {
        if (size - pos < chunk_head)
            return damaged("the file ends too early");
        const std::uint32_t length = be32(bytes + pos);
        const unsigned char* type = bytes + pos + 4;
        if (length > largest_chunk)
            return damaged("a chunk's length is invalid");
        for (int k = 0; k < 4; ++k)
            if (!((type[k] >= 'A' && type[k] <= 'Z') || (type[k] >= 'a' && type[k] <= 'z')))
                return damaged("a chunk's type is invalid");
        if (size - pos - chunk_head < static_cast<std::size_t>(length) + chunk_tail)
            return damaged("the file ends too early");
        const unsigned char* data = type + 4;
        const bool critical = (type[0] & 0x20) == 0;
        const bool crc_ok = crc32_of(type, length + 4) == be32(data + length);
        pos += chunk_head + length + chunk_tail;
        if (critical && !crc_ok)
            return damaged("a chunk's checksum (CRC) is wrong");
        const bool is_idat = is_chunk(type, "IDAT");
        if (in_data && !is_idat)
            after_data = true;
        if (!have_header && !is_chunk(type, "IHDR"))
            return damaged("the file does not start with its header chunk (IHDR)");

        if (is_chunk(type, "IHDR")) {
            if (have_header)
                return damaged("the file has two header chunks (IHDR)");
            if (length != 13)
                return damaged("the header chunk (IHDR) has the wrong length");
            p.width = be32(data);
            p.height = be32(data + 4);
            p.depth = data[8];
            p.colour = data[9];
            p.interlace = data[12];
            if (!valid_depth(p.colour, p.depth))
                return damaged("the colour type and bit depth are invalid");
            if (data[10] != 0 || data[11] != 0 || p.interlace > 1)
                return damaged("the compression, filter or interlace method is invalid");
            if (p.width != static_cast<unsigned>(width) || p.height != static_cast<unsigned>(height))
                return damaged("the picture's size is not the one asked for");
            p.channels = channels_of(p.colour);
            have_header = true;
        } else if (is_chunk(type, "PLTE")) {
            if (in_data)
                return damaged("the palette (PLTE) comes after the picture's data");
            if (p.colour == 3) {
                if (p.palette_entries != 0)
                    return damaged("the file has two palettes (PLTE)");
                if (length == 0 || length % 3 != 0 || length > 3 * palette_limit)
                    return damaged("the palette (PLTE) has an invalid length");
                int entries = static_cast<int>(length / 3);
                if (entries > 1 << p.depth)
                    entries = 1 << p.depth;
                std::memcpy(p.palette, data, 3 * static_cast<std::size_t>(entries));
                p.palette_entries = entries;
            }
        } else if (is_idat) {
            if (after_data)
                continue; // image data after other chunks: past the picture, unread
            if (p.colour == 3 && p.palette_entries == 0)
                return damaged("the palette (PLTE) is missing");
            in_data = true;
            std::memcpy(idat + idat_size, data, length);
            idat_size += length;
        } else if (is_chunk(type, "IEND")) {
            break;
        } else if (critical) {
            return damaged("the file has a critical chunk of an unknown kind");
        } else if (is_chunk(type, "tRNS")) {
            if (crc_ok && !have_trns && !in_data && (p.colour != 3 || p.palette_entries != 0))
                read_transparency(p, data, length);
            have_trns = true;
        }
    }
    if (!in_data)
        return damaged("the picture's data (IDAT) is missing");

    const std::size_t need = raw_size(p);
    const inflate_result z = zlib_inflate(idat, idat_size, raw, need);
    if (!z.ok)
        return damaged(z.reason);
    if (z.produced < need)
        return damaged("the picture's data ends too early");
    if (!decode_pixels(p))
        return damaged("a row has an unknown filter type");

    // Over black, as blue, green, red.
    const unsigned char* src = rgba;
    const int pixels = width * height;
    for (int i = 0; i < pixels; ++i, src += channels_out, bgr += 3) {
        const unsigned a = src[3];
        for (int c = 0; c < 3; ++c)
            bgr[c] = static_cast<unsigned char>((src[2 - c] * a + 127) / 255);
    }
    return {png_read_fault::none, static_cast<unsigned>(width), static_cast<unsigned>(height), nullptr};
}

namespace {
unsigned char png_input[png_read_file_limit];
unsigned char png_output[picture_bytes];
png_read_result last_result;
} // namespace

unsigned char* web_png_input()
{
    return png_input;
}

int web_png_input_bytes()
{
    return static_cast<int>(png_read_file_limit);
}

// The pictures' sizes as afterglow-assets has them: the spark sprite (the
// last asset) is 10 x 5, the others fill the screen.
int web_artwork_width(int i)
{
    return i < 0 || i >= asset_count ? 0 : i == asset_count - 1 ? spark_width : screen_width;
}

int web_artwork_height(int i)
{
    return i < 0 || i >= asset_count ? 0 : i == asset_count - 1 ? spark_height : screen_height;
}

int web_png_decode(int i, int size)
{
    if (i < 0 || i >= asset_count || size < 0 || static_cast<std::size_t>(size) > png_read_file_limit) {
        last_result = damaged("no such picture");
        return static_cast<int>(last_result.fault);
    }
    std::memset(png_output, 0, sizeof png_output);
    last_result = png_read(png_input, static_cast<std::size_t>(size), web_artwork_width(i), web_artwork_height(i),
                           png_output);
    return static_cast<int>(last_result.fault);
}

const unsigned char* web_png_output()
{
    return png_output;
}

unsigned web_png_width()
{
    return last_result.width;
}

unsigned web_png_height()
{
    return last_result.height;
}

const char* web_png_reason()
{
    return last_result.reason ? last_result.reason : "";
}

#include "png_read.h"

#include <cstdint>
#include <cstring>

#include <zlib.h>

#include "effects/fire.h"
#include "screen/screen.h"
#include "timeline/assets.h"

namespace {
constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t chunk_head = 8; // length and type
constexpr std::size_t chunk_tail = 4; // CRC
constexpr std::uint32_t largest_chunk = 0x7fffffffu;
constexpr int palette_limit = 256;
constexpr int channels_out = 4; // red, green, blue, alpha before composing

// Two filtered rows at most: 320 pixels of four 16-bit channels after the
// filter byte, the row read and the row above it.
constexpr std::size_t raw_limit = 2 * (1 + static_cast<std::size_t>(screen_width) * 8);
unsigned char raw[raw_limit];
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

// Undoes the filter of one row of row_bytes bytes (after its filter byte)
// in place, given the row above it in its pass (nullptr for the first).
// The filter byte is known to be 0..4.
void unfilter_row(unsigned char* at, const unsigned char* previous, std::size_t row_bytes, int pixel_bytes)
{
    const int filter = at[0];
    unsigned char* row = at + 1;
    for (std::size_t i = 0; i < row_bytes; ++i) {
        const int a = i >= static_cast<std::size_t>(pixel_bytes) ? row[i - pixel_bytes] : 0;
        const int b = previous ? previous[i] : 0;
        const int c = previous && i >= static_cast<std::size_t>(pixel_bytes) ? previous[i - pixel_bytes] : 0;
        int predicted = 0;
        switch (filter) {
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
            break;
        }
        row[i] = static_cast<unsigned char>(row[i] + predicted);
    }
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

// libpng's words for a fault in a chunk: the chunk's type, each byte that is
// no letter written as [hex], then ": " and the text.
char chunk_message[64];
const char* chunk_error(const unsigned char* type, const char* text)
{
    constexpr char hex[] = "0123456789ABCDEF";
    char* out = chunk_message;
    for (int k = 0; k < 4; ++k) {
        const unsigned char c = type[k];
        if (c < 'A' || c > 'z' || (c > 'Z' && c < 'a')) {
            *out++ = '[';
            *out++ = hex[c >> 4];
            *out++ = hex[c & 15];
            *out++ = ']';
        } else {
            *out++ = static_cast<char>(c);
        }
    }
    *out++ = ':';
    *out++ = ' ';
    const std::size_t room = sizeof chunk_message - static_cast<std::size_t>(out - chunk_message) - 1;
    std::strncpy(out, text, room);
    out[room] = '\0';
    return chunk_message;
}

png_read_result damaged(const char* reason)
{
    return {png_read_fault::damaged, 0, 0, reason};
}

bool crc_matches(const unsigned char* chunk)
{
    const std::uint32_t length = be32(chunk);
    return crc32(0, chunk + 4, length + 4) == be32(chunk + chunk_head + length);
}

// The file being read, as libpng meets it: one chunk after the other.
struct png_file {
    const unsigned char* bytes;
    std::size_t size;
};

// What is wrong with the chunk header at pos, in libpng's words: cut
// short, a length past 2^31 - 1, a type of other bytes than letters.
const char* header_fault(const png_file& f, std::size_t pos)
{
    if (f.size - pos < chunk_head)
        return "the file ends too early";
    if (be32(f.bytes + pos) > largest_chunk)
        return "PNG unsigned integer out of range";
    const unsigned char* type = f.bytes + pos + 4;
    for (int k = 0; k < 4; ++k)
        if (!((type[k] >= 'A' && type[k] <= 'Z') || (type[k] >= 'a' && type[k] <= 'z')))
            return chunk_error(type, "invalid chunk type");
    return nullptr;
}

// What is wrong with the rest of the chunk at pos once it is read: cut
// short, or a critical chunk's CRC (an ancillary chunk's is not checked).
const char* body_fault(const png_file& f, std::size_t pos)
{
    const std::uint32_t length = be32(f.bytes + pos);
    if (f.size - pos - chunk_head < static_cast<std::size_t>(length) + chunk_tail)
        return "the file ends too early";
    const unsigned char* type = f.bytes + pos + 4;
    if ((type[0] & 0x20) == 0 && !crc_matches(f.bytes + pos))
        return chunk_error(type, "CRC error");
    return nullptr;
}

std::size_t next_chunk(const png_file& f, std::size_t pos)
{
    return pos + chunk_head + be32(f.bytes + pos) + chunk_tail;
}

// zlib's memory, from a static arena emptied before each picture: its state
// and a window of at most 32 KiB.
constexpr std::size_t zlib_arena_bytes = 64u << 10;
alignas(16) unsigned char zlib_arena[zlib_arena_bytes];
std::size_t zlib_arena_used;

voidpf arena_alloc(voidpf, uInt items, uInt size)
{
    const std::size_t bytes = (static_cast<std::size_t>(items) * size + 15) & ~static_cast<std::size_t>(15);
    if (bytes > zlib_arena_bytes - zlib_arena_used)
        return Z_NULL;
    void* at = zlib_arena + zlib_arena_used;
    zlib_arena_used += bytes;
    return at;
}

void arena_free(voidpf, voidpf) { }

// The image data inflated as libpng's sequential reader inflates it, so that
// zlib meets every fault at the same point and the verdict is the same: the
// data chunks are handed over in pieces of at most idat_piece bytes, one
// chunk after the other, and the output asked for one row at a time.
constexpr std::uint32_t idat_piece = 8192;
constexpr std::size_t after_picture_bytes = 1024; // what is inflated at a time past the picture

struct data_reader {
    z_stream z;
    png_file file;
    std::size_t chunk;  // where the data chunk being read starts
    std::uint32_t left; // its bytes not handed to zlib yet
    bool first_byte;    // the stream's first byte not yet seen
    bool ended;         // zlib found the end of the stream
};

// Hands zlib the next piece of data when it has used the last one. Moving
// on from a data chunk checks its CRC, and the next chunk must be image
// data too.
const char* feed(data_reader& r)
{
    if (r.z.avail_in > 0)
        return nullptr;
    while (r.left == 0) {
        if (const char* fault = body_fault(r.file, r.chunk))
            return fault;
        r.chunk = next_chunk(r.file, r.chunk);
        if (const char* fault = header_fault(r.file, r.chunk))
            return fault;
        if (!is_chunk(r.file.bytes + r.chunk + 4, "IDAT"))
            return "Not enough image data";
        r.left = be32(r.file.bytes + r.chunk);
    }
    const std::uint32_t n = r.left < idat_piece ? r.left : idat_piece;
    const std::size_t at = r.chunk + chunk_head + (be32(r.file.bytes + r.chunk) - r.left);
    if (r.file.size - at < n)
        return "the file ends too early";
    r.z.next_in = const_cast<unsigned char*>(r.file.bytes + at);
    r.z.avail_in = n;
    r.left -= n;
    return nullptr;
}

// One call of inflate, with libpng's own look at the window size in the
// stream's first byte.
int inflate_step(data_reader& r)
{
    if (r.first_byte && r.z.avail_in > 0) {
        if ((r.z.next_in[0] >> 4) > 7) {
            r.z.msg = const_cast<char*>("invalid window size (libpng)");
            return Z_DATA_ERROR;
        }
        r.first_byte = false;
    }
    return inflate(&r.z, Z_NO_FLUSH);
}

// libpng's words for what zlib returned: zlib's own text when it gave one.
char stream_message[64];
const char* stream_error(const data_reader& r, int ret)
{
    const char* text = r.z.msg;
    if (text == nullptr)
        text = ret == Z_NEED_DICT ? "missing LZ dictionary"
            : ret == Z_BUF_ERROR  ? "truncated"
            : ret == Z_MEM_ERROR  ? "insufficient memory"
                                  : "damaged LZ stream";
    std::strcpy(stream_message, "IDAT: ");
    std::strncat(stream_message, text, sizeof stream_message - 7);
    return stream_message;
}

// Inflates exactly bytes bytes into out; the reason when that fails.
const char* read_data(data_reader& r, unsigned char* out, std::size_t bytes)
{
    r.z.next_out = out;
    r.z.avail_out = static_cast<uInt>(bytes);
    while (r.z.avail_out > 0) {
        if (r.ended)
            return "Not enough image data";
        if (const char* fault = feed(r))
            return fault;
        const int ret = inflate_step(r);
        if (ret == Z_STREAM_END)
            r.ended = true;
        else if (ret != Z_OK)
            return stream_error(r, ret);
    }
    return nullptr;
}

// After the last row: the rest of the stream up to its end, as libpng reads
// it. Data past the picture and faults zlib meets here are let pass, as
// libpng does; a stream whose end is missing is not, since libpng then reads
// the chunk after the data where it wants more. libpng goes on while the
// stream gives bytes past the picture, and stops at a step that gives none.
const char* finish_data(data_reader& r)
{
    unsigned char scratch[after_picture_bytes];
    bool past_picture = false;
    while (!r.ended) {
        if (const char* fault = feed(r))
            return fault;
        r.z.next_out = scratch;
        r.z.avail_out = sizeof scratch;
        const int ret = inflate_step(r);
        if (ret == Z_STREAM_END)
            r.ended = true;
        past_picture = past_picture || r.z.avail_out < sizeof scratch;
        if (ret != Z_OK || !past_picture)
            break;
    }
    return body_fault(r.file, r.chunk);
}

// Inflates, checks and unfilters the picture's data pass by pass and row by
// row into rgba, from the first data chunk (at first_data) on; the reason
// when it fails. Returns where the chunk after the last one read starts.
const char* decode_pixels(const picture& p, const png_file& file, std::size_t& pos)
{
    static data_reader r;
    std::memset(&r, 0, sizeof r);
    // One picture's memory at a time, whatever the last one left.
    zlib_arena_used = 0;
    r.z.zalloc = arena_alloc;
    r.z.zfree = arena_free;
    // A window size of 0: the one the stream's header gives.
    if (inflateInit2(&r.z, 0) != Z_OK)
        return "IDAT: insufficient memory";
    r.file = file;
    r.chunk = pos;
    r.left = be32(file.bytes + pos);
    r.first_byte = true;

    const int pixel_bytes = (p.channels * p.depth + 7) / 8;
    const int passes = p.interlace ? 7 : 1;
    for (int k = 0; k < passes; ++k) {
        const pass& s = p.interlace ? adam7[k] : whole_picture;
        const unsigned w = pass_size(p.width, s.col_first, s.col_step);
        const unsigned h = pass_size(p.height, s.row_first, s.row_step);
        if (w == 0 || h == 0)
            continue;
        const std::size_t row_bytes = row_bytes_of(p, w);
        // Two rows of the pass: the one read and the one above it.
        unsigned char* rows[2] = {raw, raw + row_bytes + 1};
        for (unsigned y = 0; y < h; ++y) {
            unsigned char* at = rows[y & 1];
            if (const char* fault = read_data(r, at, row_bytes + 1))
                return fault;
            if (at[0] > 4)
                return "bad adaptive filter value";
            unfilter_row(at, y > 0 ? rows[(y + 1) & 1] + 1 : nullptr, row_bytes, pixel_bytes);
            for (unsigned x = 0; x < w; ++x)
                put_pixel_rgba(p, at + 1, s.col_first + x * s.col_step, s.row_first + y * s.row_step,
                               static_cast<std::size_t>(x) * p.channels);
        }
    }
    const char* fault = finish_data(r);
    pos = next_chunk(file, r.chunk);
    return fault;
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

    // The chunks before the picture's data, checked as libpng checks them
    // and in its words.
    static picture p;
    std::memset(&p, 0, sizeof p);
    const png_file file = {bytes, size};
    bool have_header = false, have_trns = false;
    std::size_t pos = sizeof signature;
    for (;; pos = next_chunk(file, pos)) {
        if (const char* fault = header_fault(file, pos))
            return damaged(fault);
        const std::uint32_t length = be32(bytes + pos);
        const unsigned char* type = bytes + pos + 4;
        const unsigned char* data = type + 4;
        const bool critical = (type[0] & 0x20) == 0;
        if (is_chunk(type, "IDAT")) {
            if (!have_header)
                return damaged(chunk_error(type, "Missing IHDR before IDAT"));
            if (p.colour == 3 && p.palette_entries == 0)
                return damaged(chunk_error(type, "Missing PLTE before IDAT"));
            break;
        }
        if (is_chunk(type, "IHDR")) {
            if (have_header)
                return damaged(chunk_error(type, "out of place"));
            if (length != 13)
                return damaged(chunk_error(type, "invalid"));
            if (const char* fault = body_fault(file, pos))
                return damaged(fault);
            p.width = be32(data);
            p.height = be32(data + 4);
            p.depth = data[8];
            p.colour = data[9];
            p.interlace = data[12];
            if (!valid_depth(p.colour, p.depth) || data[10] != 0 || data[11] != 0 || p.interlace > 1)
                return damaged("Invalid IHDR data");
            if (p.width != static_cast<unsigned>(width) || p.height != static_cast<unsigned>(height))
                return damaged("image size differs from the header's");
            p.channels = channels_of(p.colour);
            have_header = true;
            continue;
        }
        if (is_chunk(type, "IEND"))
            return damaged(chunk_error(type, "out of place"));
        if (!have_header && is_chunk(type, "PLTE"))
            return damaged(chunk_error(type, "missing IHDR"));
        if (p.colour == 3 && is_chunk(type, "PLTE") && p.palette_entries != 0)
            return damaged(chunk_error(type, "duplicate"));
        if (const char* fault = body_fault(file, pos))
            return damaged(fault);
        if (is_chunk(type, "PLTE")) {
            if (p.colour == 3) {
                if (length == 0 || length % 3 != 0 || length > 3 * palette_limit)
                    return damaged(chunk_error(type, "invalid"));
                int entries = static_cast<int>(length / 3);
                if (entries > 1 << p.depth)
                    entries = 1 << p.depth;
                std::memcpy(p.palette, data, 3 * static_cast<std::size_t>(entries));
                p.palette_entries = entries;
            }
        } else if (critical) {
            return damaged(chunk_error(type, "unhandled critical chunk"));
        } else if (is_chunk(type, "tRNS")) {
            if (crc_matches(bytes + pos) && !have_trns && (p.colour != 3 || p.palette_entries != 0))
                read_transparency(p, data, length);
            have_trns = true;
        }
    }

    if (const char* fault = decode_pixels(p, file, pos))
        return damaged(fault);

    // The chunks after the data up to the end chunk: read, their CRCs
    // checked, nothing else used; a second header is refused.
    for (;; pos = next_chunk(file, pos)) {
        if (const char* fault = header_fault(file, pos))
            return damaged(fault);
        const unsigned char* type = bytes + pos + 4;
        if (is_chunk(type, "IHDR"))
            return damaged(chunk_error(type, "out of place"));
        if (const char* fault = body_fault(file, pos))
            return damaged(fault);
        if (is_chunk(type, "IEND"))
            break;
    }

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

namespace {
// The pictures as afterglow-assets has them, in the order of asset_files.
struct artwork_picture {
    const char* png;
    const char* what;
    int width, height;
};
constexpr artwork_picture artwork_pictures[asset_count] = {
    {"end.png", "the end picture", screen_width, screen_height},
    {"logo.png", "the logo mask", screen_width, screen_height},
    {"spark.png", "the spark sprite", spark_width, spark_height},
};

bool is_artwork(int i)
{
    return i >= 0 && i < asset_count;
}
} // namespace

const char* web_artwork_png_name(int i)
{
    return is_artwork(i) ? artwork_pictures[i].png : nullptr;
}

const char* web_artwork_what(int i)
{
    return is_artwork(i) ? artwork_pictures[i].what : nullptr;
}

int web_artwork_width(int i)
{
    return is_artwork(i) ? artwork_pictures[i].width : 0;
}

int web_artwork_height(int i)
{
    return is_artwork(i) ? artwork_pictures[i].height : 0;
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

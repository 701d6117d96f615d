/*
 * Decodes a zlib stream with a canonical Huffman decoder that reads one bit at a time.
 * zlib_inflate checks the two-byte header and then reads block headers, handing each block to
 * stored_block, fixed_block or dynamic_block; the last two finish in codes, which writes literals
 * and copies back-references. Every step shares one stream and reads through bits(), lowest bit
 * first. A failure is recorded in stream::failed, which each caller checks before it goes on.
 * Output stops once out is full, even in the middle of a block.
 */
#include "inflate.h"

#include <cstdint>
#include <cstring>

namespace {
constexpr int max_bits = 15;       // longest code
constexpr int max_lengths = 286;   // literal/length symbols a block may declare
constexpr int max_distances = 30;  // distance symbols a block may declare
constexpr int fixed_lengths = 288; // the fixed code's literal/length symbols
constexpr int code_length_codes = 19;
constexpr int end_of_block = 256;

// The state of one inflation; a failure unwinds by `failed` set, checked by
// every loop, so nothing is read or written after it.
struct stream {
    const unsigned char* in;
    std::size_t in_size;
    std::size_t in_pos;
    // Bits fetched but not yet used, lowest first; bit_count says how many are valid, and it stays
    // below 8 between calls.
    std::uint32_t bit_buffer;
    int bit_count;
    unsigned char* out;
    std::size_t out_size;
    std::size_t out_pos;
    const char* failed;
};

// A canonical Huffman code: how many codes of each length, and the symbols
// ordered by code.
struct huffman {
    // count[len] is how many symbols have a code of len bits; count[0] counts the unused symbols.
    short count[max_bits + 1];
    // Sized for the largest code built, the fixed literal/length code.
    short symbol[fixed_lengths];
};

// Fetches whole bytes until need bits are held, then takes them from the low end. When the input
// runs out it sets failed, returns 0 and leaves the buffer as it was, so a caller may check failed
// once after several calls. need is never more than 13 here, so at most 20 bits are held.
int bits(stream& s, int need)
{
    std::uint32_t value = s.bit_buffer;
    while (s.bit_count < need) {
        if (s.in_pos == s.in_size) {
            s.failed = "the compressed data ends too early";
            return 0;
        }
        value |= static_cast<std::uint32_t>(s.in[s.in_pos++]) << s.bit_count;
        s.bit_count += 8;
    }
    s.bit_buffer = value >> need;
    s.bit_count -= need;
    return static_cast<int>(value & ((1u << need) - 1u));
}

// Builds the code from the lengths of n symbols. Returns false for an
// over-subscribed set, and for an incomplete one unless it is a single code
// of one bit (which deflate allows); a set of no codes is allowed, and any
// attempt to decode with it fails.
bool build(huffman& h, const short* length, int n)
{
    std::memset(h.count, 0, sizeof h.count);
    for (int i = 0; i < n; ++i)
        ++h.count[length[i]];
    // Every length is zero: an empty code, which decode can never match.
    if (h.count[0] == n)
        return true;
    // left is how many codes of length len are still free. For example, lengths {1,2,2,2} leave 2
    // - 1 = 1, then 2 - 3 = -1, which is over-subscribed; lengths {2,2} end with free codes and a
    // longest length of 2, so they are refused.
    int left = 1;
    int longest = 0;
    for (int len = 1; len <= max_bits; ++len) {
        left <<= 1;
        left -= h.count[len];
        if (left < 0)
            return false;
        if (h.count[len] != 0)
            longest = len;
    }
    if (left > 0 && longest != 1)
        return false;
    // offset[len] is where the symbols of length len begin in symbol, which orders them by length
    // and, within a length, by symbol number: the canonical order.
    short offset[max_bits + 1];
    offset[1] = 0;
    for (int len = 1; len < max_bits; ++len)
        offset[len + 1] = static_cast<short>(offset[len] + h.count[len]);
    for (int i = 0; i < n; ++i)
        if (length[i] != 0)
            h.symbol[offset[length[i]]++] = static_cast<short>(i);
    return true;
}

// The next symbol of the code, bit by bit; -1 on failure.
int decode(stream& s, const huffman& h)
{
    // code holds the bits read so far, most significant first; first is the first code of length
    // len, and index is where that length's symbols begin. For example, with lengths {1,2,2} for
    // A, B and C, the bits 1 then 0 give code 2, which equals first at length 2, so B.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= max_bits; ++len) {
        code |= bits(s, 1);
        if (s.failed)
            return -1;
        const int count = h.count[len];
        if (code - count < first)
            return h.symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    s.failed = "a code in the compressed data is not in its table";
    return -1;
}

bool full(const stream& s)
{
    return s.out_pos == s.out_size;
}

void stored_block(stream& s)
{
    // Drops the rest of the partial byte, since a stored block's lengths start on a byte boundary;
    // because bit_count is always below 8, no whole byte is lost.
    s.bit_buffer = 0;
    s.bit_count = 0;
    if (s.in_size - s.in_pos < 4) {
        s.failed = "the compressed data ends too early";
        return;
    }
    const unsigned len = s.in[s.in_pos] | s.in[s.in_pos + 1] << 8;
    const unsigned nlen = s.in[s.in_pos + 2] | s.in[s.in_pos + 3] << 8;
    s.in_pos += 4;
    if (len != (~nlen & 0xffffu)) {
        s.failed = "a stored block's length is damaged";
        return;
    }
    // A block longer than the room left in out is cut to fit, and only those bytes need to be in
    // the input.
    std::size_t n = len;
    if (n > s.out_size - s.out_pos)
        n = s.out_size - s.out_pos;
    if (n > s.in_size - s.in_pos) {
        s.failed = "the compressed data ends too early";
        return;
    }
    std::memcpy(s.out + s.out_pos, s.in + s.in_pos, n);
    s.out_pos += n;
    s.in_pos += n;
}

// The symbols of a block with these codes, up to its end-of-block symbol.
void codes(stream& s, const huffman& lengths, const huffman& distances)
{
    // Length symbols 257..285 index these tables as a base plus that many extra bits; for example,
    // symbol 266 is index 9, base 13 with 1 extra bit, so a length of 13 or 14.
    static constexpr short length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr short length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr short distance_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr short distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    while (!s.failed && !full(s)) {
        int symbol = decode(s, lengths);
        if (s.failed)
            return;
        if (symbol < end_of_block) {
            s.out[s.out_pos++] = static_cast<unsigned char>(symbol);
            continue;
        }
        if (symbol == end_of_block)
            return;
        symbol -= end_of_block + 1;
        // Symbols 286 and 287 exist only in the fixed code, and they are refused here.
        if (symbol >= 29) {
            s.failed = "a length code in the compressed data is invalid";
            return;
        }
        const int len = length_base[symbol] + bits(s, length_extra[symbol]);
        // If reading the length's extra bits failed, decode sees failed after its first bit and
        // returns -1.
        const int d = decode(s, distances);
        if (s.failed)
            return;
        // Only the fixed distance code holds 30 and 31.
        if (d >= 30) {
            s.failed = "a distance code in the compressed data is invalid";
            return;
        }
        const std::size_t dist = static_cast<std::size_t>(distance_base[d]) + bits(s, distance_extra[d]);
        if (s.failed)
            return;
        if (dist > s.out_pos) {
            s.failed = "a distance in the compressed data reaches before its start";
            return;
        }
        // dist may be shorter than len, so the copy goes byte by byte and repeats bytes it has
        // just written; for example, dist 1 with len 5 repeats the previous byte five times. The
        // copy also stops when out fills.
        for (int i = 0; i < len && !full(s); ++i, ++s.out_pos)
            s.out[s.out_pos] = s.out[s.out_pos - dist];
    }
}

void fixed_block(stream& s)
{
    // Built on the first fixed block and kept for every later one.
    static huffman lengths, distances;
    static bool built = false;
    if (!built) {
        short length[fixed_lengths];
        int i = 0;
        // Lengths 8, 9, 7 and 8 for symbols 0-143, 144-255, 256-279 and 280-287.
        for (; i < 144; ++i)
            length[i] = 8;
        for (; i < 256; ++i)
            length[i] = 9;
        for (; i < 280; ++i)
            length[i] = 7;
        for (; i < fixed_lengths; ++i)
            length[i] = 8;
        build(lengths, length, fixed_lengths);
        for (i = 0; i < max_distances; ++i)
            length[i] = 5;
        // The fixed distance code has 32 codes of 5 bits; 30 and 31 never
        // occur in valid data and are refused when decoded.
        length[30] = length[31] = 5;
        build(distances, length, 32);
        built = true;
    }
    codes(s, lengths, distances);
}

void dynamic_block(stream& s)
{
    static constexpr short order[code_length_codes] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
    // Each count is stored minus its least value; a 5-bit 29 means 286 literal/length codes, and
    // 30 or 31 are refused below.
    const int nlen = bits(s, 5) + 257;
    const int ndist = bits(s, 5) + 1;
    const int ncode = bits(s, 4) + 4;
    if (s.failed)
        return;
    if (nlen > max_lengths || ndist > max_distances) {
        s.failed = "a block declares too many codes";
        return;
    }
    // Holds the 19 lengths of the code-length code first; these are then overwritten by the nlen +
    // ndist lengths, which are read as one run, so a repeat may cross from the literal/length
    // lengths into the distance lengths.
    short length[max_lengths + max_distances];
    for (int i = 0; i < ncode; ++i)
        length[order[i]] = static_cast<short>(bits(s, 3));
    for (int i = ncode; i < code_length_codes; ++i)
        length[order[i]] = 0;
    if (s.failed)
        return;
    huffman lencode, distcode;
    // A code-length code with no codes could decode nothing.
    if (!build(lencode, length, code_length_codes) || lencode.count[0] == code_length_codes) {
        s.failed = "a block's code lengths are invalid";
        return;
    }
    int index = 0;
    while (index < nlen + ndist) {
        int symbol = decode(s, lencode);
        if (s.failed)
            return;
        if (symbol < 16) {
            length[index++] = static_cast<short>(symbol);
            continue;
        }
        short value = 0;
        int repeat;
        // 16 repeats the previous length 3-6 times, 17 writes 3-10 zeros and 18 writes 11-138
        // zeros, since value stays 0.
        if (symbol == 16) {
            if (index == 0) {
                s.failed = "a block repeats a code length before the first";
                return;
            }
            value = length[index - 1];
            repeat = 3 + bits(s, 2);
        } else if (symbol == 17) {
            repeat = 3 + bits(s, 3);
        } else {
            repeat = 11 + bits(s, 7);
        }
        if (s.failed)
            return;
        if (index + repeat > nlen + ndist) {
            s.failed = "a block's code lengths run past their end";
            return;
        }
        while (repeat-- > 0)
            length[index++] = value;
    }
    // Without a code for symbol 256 the block could never end.
    if (length[end_of_block] == 0) {
        s.failed = "a block has no end-of-block code";
        return;
    }
    // lencode, used above for the code lengths, is rebuilt here as the literal/length code.
    if (!build(lencode, length, nlen) || !build(distcode, length + nlen, ndist)) {
        s.failed = "a block's codes are invalid";
        return;
    }
    codes(s, lencode, distcode);
}
} // namespace

inflate_result zlib_inflate(const unsigned char* in, std::size_t in_size, unsigned char* out, std::size_t out_size)
{
    if (in_size < 2)
        return {false, 0, "the compressed data ends too early"};
    const unsigned cmf = in[0], flg = in[1];
    // Requires compression method 8, a window field of at most 7, the two bytes as a big-endian
    // number divisible by 31, and no preset dictionary. For example, 0x78 0x9c is 30876 = 31 x
    // 996.
    if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0)
        return {false, 0, "the compressed data has an invalid header"};
    stream s = {in, in_size, 2, 0, 0, out, out_size, 0, nullptr};
    bool last = false;
    // Ends after the block flagged as last, on failure, or as soon as out is full, so input past
    // the picture is never read.
    while (!last && !s.failed && !full(s)) {
        last = bits(s, 1) != 0;
        const int type = bits(s, 2);
        if (s.failed)
            break;
        switch (type) {
        case 0:
            stored_block(s);
            break;
        case 1:
            fixed_block(s);
            break;
        case 2:
            dynamic_block(s);
            break;
        default:
            s.failed = "a block of the compressed data has an invalid type";
            break;
        }
    }
    // Even on failure, produced reports how many bytes were written.
    if (s.failed)
        return {false, s.out_pos, s.failed};
    return {true, s.out_pos, nullptr};
}

/*
 * Computes the reflected CRC-32 with tables built at compile time: crc32_of starts from all ones,
 * folds sixteen bytes per step through the sixteen tables, finishes any tail byte by byte with
 * table 0, and inverts the result.
 */
#include "crc32.h"

#include <array>
#include <cstring>

// Slicing by 16: sixteen bytes per step through sixteen tables, each the CRC
// of one byte followed by 0 .. 15 zero bytes. The steps take their bytes as
// four little-endian words, which is how WebAssembly loads them.
namespace {
constexpr std::uint32_t polynomial = 0xedb88320u; // reflected 0x04c11db7
constexpr int slices = 16;

using crc_tables = std::array<std::array<std::uint32_t, 256>, slices>;

constexpr crc_tables make_tables()
{
    crc_tables t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? polynomial ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    // Table s is table s - 1 advanced by one more zero byte: each entry is shifted right a byte
    // and its low byte is looked up again in table 0.
    for (int s = 1; s < slices; ++s)
        for (int n = 0; n < 256; ++n)
            t[s][n] = (t[s - 1][n] >> 8) ^ t[0][t[s - 1][n] & 0xff];
    return t;
}

constexpr crc_tables tables = make_tables();

// Built byte by byte, so p need not be aligned and the result does not depend on the machine's
// byte order.
std::uint32_t load_le32(const unsigned char* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint32_t byte_of(std::uint32_t w, int k)
{
    return (w >> (8 * k)) & 0xff;
}
} // namespace

std::uint32_t crc32_of(const unsigned char* bytes, std::size_t count)
{
    std::uint32_t c = 0xffffffffu;
    const auto& t = tables;
    for (; count >= slices; count -= slices, bytes += slices) {
        // Only the first word takes the running CRC, whose four bytes line up with the first four
        // input bytes; byte 0 of w0 lies fifteen bytes before the end of the step, so it goes
        // through t[15].
        const std::uint32_t w0 = load_le32(bytes) ^ c;
        const std::uint32_t w1 = load_le32(bytes + 4);
        const std::uint32_t w2 = load_le32(bytes + 8);
        const std::uint32_t w3 = load_le32(bytes + 12);
        c = t[15][byte_of(w0, 0)] ^ t[14][byte_of(w0, 1)] ^ t[13][byte_of(w0, 2)] ^ t[12][byte_of(w0, 3)] ^
            t[11][byte_of(w1, 0)] ^ t[10][byte_of(w1, 1)] ^ t[9][byte_of(w1, 2)] ^ t[8][byte_of(w1, 3)] ^
            t[7][byte_of(w2, 0)] ^ t[6][byte_of(w2, 1)] ^ t[5][byte_of(w2, 2)] ^ t[4][byte_of(w2, 3)] ^
            t[3][byte_of(w3, 0)] ^ t[2][byte_of(w3, 1)] ^ t[1][byte_of(w3, 2)] ^ t[0][byte_of(w3, 3)];
    }
    // The last 0 .. 15 bytes, one table lookup each.
    for (; count > 0; --count, ++bytes)
        c = t[0][(c ^ *bytes) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

#include "screen/diffuse_chain.h"
#include "screen/screen.h"

// The diffusion's row recurrence as one long addition per block, on x86-64
// processors with AVX-512 byte permutes and dot products (VBMI and VNNI).
//
// Per channel, the sweep through a block of 320 pixels (see diffuse.cpp) is
// x[k] = floor((x[k-1] + a[k]) / 4), with a[k] the sum of the three fixed
// neighbours and x[-1] the value carried in. Nested floors fold:
//   x[k] = floor(S[k] / 4^(k+1)),  S[k] = x[-1] + sum over i <= k of 4^i a[i].
// With S the whole block's S[319] and T[k] = sum over i > k of 4^(i-k-1) a[i],
// S[k] = S - 4^(k+1) T[k], so x[k] = floor(S / 4^(k+1)) - T[k]. As x[k] is a
// byte, only both sides modulo 256 matter:
//   x[k] = (bits 2k+2 .. 2k+9 of S) - (a[k+1] + 4 a[k+2] + 16 a[k+3] + 64 a[k+4])
// modulo 256, with a = 0 past the block. The serial chain thus becomes one
// 648-bit addition per channel and block:
//   S = x[-1] + sum over m of 256^m c[m],  c[m] = a[4m] + 4 a[4m+1] + 16 a[4m+2] + 64 a[4m+3],
// each c[m] <= 65,025: their low bytes form one number, their high bytes one
// byte up (with x[-1] in byte 0) another. The sum of the two takes eleven
// 64-bit additions, done side by side; the carries between the words follow
// from one integer addition over the masks of the words that carry out and of
// those that pass a carry on.
//
// The work is planar: each block's old bytes are split into one 320-byte
// plane per channel, the new bytes are computed per plane and woven back into
// the picture. The planes of the block above stay in registers.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// GCC 12's AVX-512 headers start some results from a deliberately
// undefined register and warn about it where they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#define DIFFUSE_WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni")))

namespace {
constexpr int diffuse_blocks = screen_height - 2;     // 238 blocks of 960 bytes
constexpr int block_pixels = row_bytes / pixel_bytes; // 320 per channel
constexpr int chunk = 64;                             // bytes per register
constexpr int chunks = block_pixels / chunk;          // 5 per plane
constexpr int plane_bytes = block_pixels + chunk;     // room for reads past the end
constexpr int group_bytes = pixel_bytes * chunk;      // 192 picture bytes: 64 pixels
constexpr std::uint32_t dot_weights = 0x40100401;     // bytes 1, 4, 16, 64

// Byte indexes for the permutes, built once at compile time.
struct permute_tables {
    // Splitting 192 picture bytes into three planes: plane c takes byte
    // 3 k + c, from the first two registers, or with `split_high` set from the third.
    alignas(64) unsigned char split_low[pixel_bytes][chunk];
    alignas(64) unsigned char split_high[pixel_bytes][chunk];
    std::uint64_t split_mask[pixel_bytes];
    // Weaving three planes back: output register j of a group takes byte e
    // = 64 j + i from plane e % 3, pixel e / 3.
    alignas(64) unsigned char weave_low[pixel_bytes][chunk];
    alignas(64) unsigned char weave_high[pixel_bytes][chunk];
    std::uint64_t weave_mask[pixel_bytes];
    // The low bytes of the group sums of registers 0..3 (bytes 0..63 of the
    // first number) and 4; the high bytes one byte up (the second number).
    alignas(64) unsigned char low_01[chunk], low_23[chunk], low_4[chunk];
    alignas(64) unsigned char high_01[chunk], high_23[chunk], high_34[chunk];
    // Bytes one and two further on, across two registers.
    alignas(64) unsigned char next_1[chunk], next_2[chunk];
    // For output byte 8 q + i: the eight sum bytes from 2 q (the group
    // sums are dwords, so byte 4 (2 q + i)), and the bit 2 i + 2 to start at.
    alignas(64) unsigned char window[chunk], window_shift[chunk];
};

constexpr permute_tables make_permute_tables()
{
    permute_tables t{};
    for (int c = 0; c < pixel_bytes; ++c) {
        for (int k = 0; k < chunk; ++k) {
            const int e = pixel_bytes * k + c;
            if (e < 2 * chunk) {
                t.split_low[c][k] = static_cast<unsigned char>(e);
            } else {
                t.split_high[c][k] = static_cast<unsigned char>(e - 2 * chunk);
                t.split_mask[c] |= std::uint64_t{1} << k;
            }
        }
        for (int i = 0; i < chunk; ++i) {
            const int e = chunk * c + i;
            const int plane = e % pixel_bytes;
            const int pixel = e / pixel_bytes;
            if (plane < 2) {
                t.weave_low[c][i] = static_cast<unsigned char>(pixel + chunk * plane);
            } else {
                t.weave_high[c][i] = static_cast<unsigned char>(pixel);
                t.weave_mask[c] |= std::uint64_t{1} << i;
            }
        }
    }
    // Group sums are dwords below 65,536: byte 4 m is the low byte, 4 m + 1
    // the high byte, and 4 m + 2 a zero.
    for (int i = 0; i < chunk; ++i) {
        t.low_01[i] = static_cast<unsigned char>(i < 16 ? 4 * i : i < 32 ? chunk + 4 * (i - 16) : 2);
        t.low_23[i] = static_cast<unsigned char>(i < 32 ? 2 : i < 48 ? 4 * (i - 32) : chunk + 4 * (i - 48));
        t.low_4[i] = static_cast<unsigned char>(i < 16 ? 4 * i : 2);
        const int h = i - 1; // byte i of the second number is the high byte of group i - 1
        t.high_01[i] = static_cast<unsigned char>(h < 0        ? 2
                                                      : h < 16 ? 4 * h + 1
                                                      : h < 32 ? chunk + 4 * (h - 16) + 1
                                                               : 2);
        t.high_23[i] = static_cast<unsigned char>(h < 32 ? 2 : h < 48 ? 4 * (h - 32) + 1 : chunk + 4 * (h - 48) + 1);
        t.high_34[i] = static_cast<unsigned char>(i == 0 ? 4 * 15 + 1 : i <= 16 ? chunk + 4 * (i - 1) + 1 : chunk + 2);
        t.next_1[i] = static_cast<unsigned char>(i + 1);
        t.next_2[i] = static_cast<unsigned char>(i + 2);
        const int q = i / 8;
        const int j = i % 8;
        t.window[i] = static_cast<unsigned char>(2 * q + j);
        t.window_shift[i] = static_cast<unsigned char>(2 * j + 2);
    }
    return t;
}

constexpr permute_tables tables = make_permute_tables();

// The old bytes of the block being swept and of the one below it, as planes;
// byte 320 of a plane is the first byte of its channel in the block after.
alignas(64) unsigned char old_planes[2][pixel_bytes][plane_bytes];
// The last block's neighbours below: the picture's last 959 bytes and a 0.
alignas(64) unsigned char last_row[row_bytes];

DIFFUSE_WIDE inline __m512i table(const unsigned char (&t)[chunk])
{
    return _mm512_load_si512(t);
}

// The three planes of the 960 picture bytes at `from`.
DIFFUSE_WIDE inline void split_to_registers(const unsigned char* from, __m512i (&planes)[pixel_bytes][chunks])
{
#pragma GCC unroll 8
    for (int g = 0; g < chunks; ++g) {
        const __m512i b0 = _mm512_loadu_si512(from + group_bytes * g);
        const __m512i b1 = _mm512_loadu_si512(from + group_bytes * g + chunk);
        const __m512i b2 = _mm512_loadu_si512(from + group_bytes * g + 2 * chunk);
#pragma GCC unroll 3
        for (int c = 0; c < pixel_bytes; ++c) {
            const __m512i p = _mm512_permutex2var_epi8(b0, table(tables.split_low[c]), b1);
            planes[c][g] = _mm512_mask_permutexvar_epi8(p, tables.split_mask[c], table(tables.split_high[c]), b2);
        }
    }
}

// The same planes stored, with byte 320 of each taken from the three bytes
// that follow them (`after`).
DIFFUSE_WIDE void split_block(const unsigned char* from, const unsigned char* after,
                              unsigned char (&planes)[pixel_bytes][plane_bytes])
{
    __m512i p[pixel_bytes][chunks];
    split_to_registers(from, p);
#pragma GCC unroll 3
    for (int c = 0; c < pixel_bytes; ++c) {
#pragma GCC unroll 8
        for (int g = 0; g < chunks; ++g)
            _mm512_store_si512(planes[c] + chunk * g, p[c][g]);
        planes[c][block_pixels] = after[c];
    }
}

// Writes the three planes back as 960 picture bytes at `to`.
DIFFUSE_WIDE void weave_block(const __m512i (&planes)[pixel_bytes][chunks], unsigned char* to)
{
#pragma GCC unroll 8
    for (int g = 0; g < chunks; ++g) {
#pragma GCC unroll 3
        for (int j = 0; j < pixel_bytes; ++j) {
            __m512i b = _mm512_permutex2var_epi8(planes[0][g], table(tables.weave_low[j]), planes[1][g]);
            b = _mm512_mask_permutexvar_epi8(b, tables.weave_mask[j], table(tables.weave_high[j]), planes[2][g]);
            _mm512_storeu_si512(to + group_bytes * g + chunk * j, b);
        }
    }
}

// 4 v and 16 v in each byte, modulo 256.
DIFFUSE_WIDE inline __m512i times_4(__m512i v)
{
    const __m512i v2 = _mm512_add_epi8(v, v);
    return _mm512_add_epi8(v2, v2);
}

DIFFUSE_WIDE inline __m512i times_16(__m512i v)
{
    return _mm512_and_si512(_mm512_slli_epi16(v, 4), _mm512_set1_epi8(static_cast<char>(0xf0)));
}

// One channel of one block: `above` holds the channel's new bytes in the
// block above and receives those of this block; `carried` is x[-1] and
// becomes this block's last new byte.
DIFFUSE_WIDE void sweep_plane(__m512i (&above)[chunks], const unsigned char* old, const unsigned char* below,
                              unsigned& carried)
{
    const __m512i weights = _mm512_set1_epi32(static_cast<int>(dot_weights));
    __m512i sums[chunks];      // c[m] for m = 16 z .. 16 z + 15
    __m512i bytes[chunks + 1]; // a[k] modulo 256, then 0
#pragma GCC unroll 8
    for (int z = 0; z < chunks; ++z) {
        const __m512i right = _mm512_loadu_si512(old + chunk * z + 1);
        const __m512i down = _mm512_load_si512(below + chunk * z);
        // The new bytes above arrive last: one dot product after them.
        __m512i s = _mm512_dpbusd_epi32(_mm512_setzero_si512(), right, weights);
        s = _mm512_dpbusd_epi32(s, down, weights);
        sums[z] = _mm512_dpbusd_epi32(s, above[z], weights);
        bytes[z] = _mm512_add_epi8(_mm512_add_epi8(right, down), above[z]);
    }
    bytes[chunks] = _mm512_setzero_si512();

    // S = low bytes + (high bytes one byte up, the carried value in byte 0),
    // as 88 bytes in two registers of 64-bit words.
    const __m512i low0 = _mm512_mask_blend_epi8(0xffffffff00000000ull,
                                                _mm512_permutex2var_epi8(sums[0], table(tables.low_01), sums[1]),
                                                _mm512_permutex2var_epi8(sums[2], table(tables.low_23), sums[3]));
    const __m512i low1 = _mm512_permutexvar_epi8(table(tables.low_4), sums[4]);
    __m512i high0 = _mm512_mask_blend_epi8(0xfffffffe00000000ull,
                                           _mm512_permutex2var_epi8(sums[0], table(tables.high_01), sums[1]),
                                           _mm512_permutex2var_epi8(sums[2], table(tables.high_23), sums[3]));
    high0 = _mm512_mask_set1_epi8(high0, 1, static_cast<char>(carried));
    const __m512i high1 = _mm512_permutex2var_epi8(sums[3], table(tables.high_34), sums[4]);
    __m512i total0 = _mm512_add_epi64(low0, high0);
    __m512i total1 = _mm512_add_epi64(low1, high1);
    // Words that carry out, and words of all ones that pass a carry on; the
    // integer sum of the first (one word up) and the second marks, where it
    // differs from the second, every word that receives a carry.
    const __m512i all_ones = _mm512_set1_epi64(-1);
    const unsigned out = _mm512_cmplt_epu64_mask(total0, low0) | (_mm512_cmplt_epu64_mask(total1, low1) << 8);
    const unsigned pass = _mm512_cmpeq_epi64_mask(total0, all_ones) | (_mm512_cmpeq_epi64_mask(total1, all_ones) << 8);
    const unsigned in = ((out << 1) + pass) ^ pass;
    const __m512i one = _mm512_set1_epi64(1);
    total0 = _mm512_mask_add_epi64(total0, static_cast<__mmask8>(in), total0, one);
    total1 = _mm512_mask_add_epi64(total1, static_cast<__mmask8>(in >> 8), total1, one);
    // x[319]: bits 640..647 of S.
    carried = static_cast<unsigned char>(_mm_extract_epi8(_mm512_extracti32x4_epi32(total1, 1), 0));

    // T[k] modulo 256 = u[k + 1], u[k] = v[k] + 16 v[k + 2], v[k] = a[k] + 4 a[k + 1].
    __m512i v[chunks + 1];
#pragma GCC unroll 8
    for (int z = 0; z < chunks; ++z)
        v[z] = _mm512_add_epi8(bytes[z],
                               times_4(_mm512_permutex2var_epi8(bytes[z], table(tables.next_1), bytes[z + 1])));
    v[chunks] = _mm512_setzero_si512();
    __m512i u[chunks + 1];
#pragma GCC unroll 8
    for (int z = 0; z < chunks; ++z)
        u[z] = _mm512_add_epi8(v[z], times_16(_mm512_permutex2var_epi8(v[z], table(tables.next_2), v[z + 1])));
    u[chunks] = _mm512_setzero_si512();

    // Pixels 64 z .. 64 z + 63 need bits 128 z + 2 .. 128 z + 137 of S.
    const __m512i window = table(tables.window);
    const __m512i window_shift = table(tables.window_shift);
#pragma GCC unroll 8
    for (int z = 0; z < chunks; ++z) {
        const __m512i from = _mm512_add_epi8(window, _mm512_set1_epi8(static_cast<char>(16 * z)));
        const __m512i span = _mm512_permutex2var_epi8(total0, from, total1);
        const __m512i bits = _mm512_multishift_epi64_epi8(window_shift, span);
        const __m512i rest = _mm512_permutex2var_epi8(u[z], table(tables.next_1), u[z + 1]);
        above[z] = _mm512_sub_epi8(bits, rest);
    }
}
} // namespace

bool diffuse_addition_supported()
{
    __builtin_cpu_init();
    static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
    return supported;
}

DIFFUSE_WIDE void diffuse_screen_addition()
{
    unsigned char* const s = screen_buf;
    __m512i above[pixel_bytes][chunks];
    // Above the first block: bytes 1..960, never changed.
    split_to_registers(s + diffuse_first - row_bytes, above);
    split_block(s + diffuse_first, s + diffuse_first + row_bytes, old_planes[0]);
    unsigned carried[pixel_bytes] = {s[diffuse_first - 3], s[diffuse_first - 2], s[diffuse_first - 1]};

    for (int block = 0; block < diffuse_blocks; ++block) {
        const int b = diffuse_first + block * row_bytes;
        auto& old = old_planes[block & 1];
        auto& below = old_planes[(block + 1) & 1];
        if (block + 1 < diffuse_blocks) {
            split_block(s + b + row_bytes, s + b + 2 * row_bytes, below);
        } else {
            // The byte below index 229,440 lies past the picture: 0.
            // Its byte 320 is never read: no block follows.
            std::memcpy(last_row, s + b + row_bytes, row_bytes - 1);
            last_row[row_bytes - 1] = 0;
            split_block(last_row, last_row, below);
        }
#pragma GCC unroll 3
        for (int c = 0; c < pixel_bytes; ++c)
            sweep_plane(above[c], old[c], below[c], carried[c]);
        weave_block(above, s + b);
    }
}

#pragma GCC diagnostic pop

#else

bool diffuse_addition_supported()
{
    return false;
}

void diffuse_screen_addition() { }

#endif

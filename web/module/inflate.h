// A zlib stream (RFC 1950 around RFC 1951 deflate) inflated into a buffer of
// fixed size, for the page's PNG reader. It never reads or writes outside
// the buffers it is given, whatever the input.
#pragma once

#include <cstddef>

struct inflate_result {
    bool ok;
    std::size_t produced; // bytes written to out
    const char* reason;   // when !ok: what is wrong, in words
};

// Inflates the zlib stream in[0..in_size) into out[0..out_size). Stops as
// soon as out_size bytes are written (what follows in the stream is not
// read, as a PNG reader ignores data past the picture) or at the end of the
// last block; the checksum after the last block is not checked. Fails on a
// bad header, a bad block, codes that do not form a valid set, a distance
// before the start of the output, or input that ends before either.
inflate_result zlib_inflate(const unsigned char* in, std::size_t in_size, unsigned char* out, std::size_t out_size);

// libFuzzer entry for the PNG reading of afterglow-assets: the input is the
// three PNG files. Bytes 0..2 and 3..5 are the lengths of "end.png" and
// "logo.png" (little-endian, cut to what is left); the rest is "spark.png".
// Each is decoded at its asset's size as pack decodes it; a picture that
// decodes is encoded as unpack writes it and must decode to the same bytes.
// Any mismatch aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "effects/fire.h"
#include "screen/picture.h"
#include "tools/common/png_io.h"

namespace {
constexpr std::size_t length_bytes = 3;

struct png_asset {
    const char* name;
    int width;
    int height;
};
constexpr png_asset assets[] = {
    {"end.png", screen_width, screen_height},
    {"logo.png", screen_width, screen_height},
    {"spark.png", spark_width, spark_height},
};

unsigned char decoded[picture_bytes];
unsigned char again[picture_bytes];

[[noreturn]] void fail(const char* name, const char* what)
{
    std::fprintf(stderr, "png fuzz: %s: %s\n", name, what);
    std::abort();
}

// Decodes one file and checks what came out.
void run_png(const png_asset& a, const unsigned char* bytes, std::size_t size)
{
    const png_decoded d = png_decode(bytes, size, a.width, a.height, decoded);
    if (d.fault == png_fault::damaged && (d.reason == nullptr || d.reason[0] == '\0'))
        fail(a.name, "damaged without a reason");
    if (d.fault == png_fault::wrong_size && d.width == static_cast<unsigned>(a.width) &&
        d.height == static_cast<unsigned>(a.height))
        fail(a.name, "wrong size reported for the right size");
    if (d.fault != png_fault::none)
        return;
    const unsigned char* png = nullptr;
    std::size_t png_size = 0;
    const char* reason = nullptr;
    if (!png_encode(decoded, a.width, a.height, &png, &png_size, &reason))
        fail(a.name, reason);
    const std::size_t bytes_decoded = static_cast<std::size_t>(a.width) * a.height * pixel_bytes;
    if (png_decode(png, png_size, a.width, a.height, again).fault != png_fault::none ||
        std::memcmp(decoded, again, bytes_decoded) != 0)
        fail(a.name, "the encoded picture does not decode to the same bytes");
}

std::size_t take_length(const unsigned char*& data, std::size_t& size)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < length_bytes; ++i)
        n |= static_cast<std::size_t>(i < size ? data[i] : 0) << (8 * i);
    const std::size_t used = size < length_bytes ? size : length_bytes;
    data += used;
    size -= used;
    return n;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    std::size_t lengths[2];
    for (std::size_t& n : lengths)
        n = take_length(data, size);
    for (std::size_t i = 0; i < std::size(assets); ++i) {
        std::size_t n = i < std::size(lengths) ? lengths[i] : size;
        if (n > size)
            n = size;
        run_png(assets[i], data, n);
        data += n;
        size -= n;
    }
    return 0;
}

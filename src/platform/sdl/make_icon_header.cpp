// Build-time helper: turns a square PNG into a C++ header holding its pixels
// as bytes of red, green, blue, alpha, so that the demo carries its icon
// without a PNG decoder. Usage: make_icon_header ICON.png OUT.h
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <png.h>

namespace {
constexpr int bytes_per_line = 16;

int fail(const char* what, const char* path)
{
    std::fprintf(stderr, "make_icon_header: %s: %s\n", path, what);
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icon_header ICON.png OUT.h\n");
        return 2;
    }
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1]))
        return fail(image.message, argv[1]);
    if (image.width != image.height) {
        png_image_free(&image);
        return fail("the icon is not square", argv[1]);
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return fail(image.message, argv[1]);

    FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr)
        return fail("cannot be written", argv[2]);
    std::fprintf(out,
                 "// Made at build time from %s: do not edit.\n"
                 "#pragma once\n\n"
                 "inline constexpr int window_icon_size = %u;\n"
                 "// Rows top to bottom, bytes red, green, blue, alpha.\n"
                 "inline constexpr unsigned char window_icon_rgba[] = {",
                 argv[1], image.width);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        std::fprintf(out, "%s%u,", i % bytes_per_line == 0 ? "\n    " : " ", pixels[i]);
    std::fprintf(out, "\n};\n");
    const bool written = std::ferror(out) == 0;
    if (std::fclose(out) != 0 || !written) {
        std::remove(argv[2]);
        return fail("cannot be written", argv[2]);
    }
    return 0;
}

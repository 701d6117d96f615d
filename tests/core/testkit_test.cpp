// The pictures that failing tests leave behind must show what was drawn:
// the PNG holds the picture's colours in the right order, and the difference
// picture marks exactly the pixels that differ.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <png.h>
#include <unistd.h>

#include "screen/picture.h"
#include "testkit.h"

namespace {

unsigned char picture_a[picture_bytes], picture_b[picture_bytes], picture_out[picture_bytes];

TEST(TestKit, PngHoldsThePictureAsRgb)
{
    std::uint32_t s = 7;
    for (unsigned char& b : picture_a)
        b = static_cast<unsigned char>(fixture_next(s) >> 24);
    const std::string path = std::string(test_output_dir()) + "/testkit-" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(write_test_png(path.c_str(), picture_a));

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0) << image.message;
    EXPECT_EQ(image.width, static_cast<unsigned>(screen_width));
    EXPECT_EQ(image.height, static_cast<unsigned>(screen_height));
    image.format = PNG_FORMAT_RGB;
    ASSERT_NE(png_image_finish_read(&image, nullptr, picture_b, row_bytes, nullptr), 0) << image.message;
    std::remove(path.c_str());
    for (int i = 0; i < picture_bytes; i += pixel_bytes) {
        ASSERT_EQ(picture_b[i], picture_a[i + 2]) << "red of pixel " << i / pixel_bytes;
        ASSERT_EQ(picture_b[i + 1], picture_a[i + 1]) << "green of pixel " << i / pixel_bytes;
        ASSERT_EQ(picture_b[i + 2], picture_a[i]) << "blue of pixel " << i / pixel_bytes;
    }
}

TEST(TestKit, PngToAFolderThatIsMissingFails)
{
    const std::string path = std::string(test_output_dir()) + "/no-such-folder/picture.png";
    EXPECT_FALSE(write_test_png(path.c_str(), picture_a));
}

TEST(TestKit, DifferencePictureMarksEveryDifferingByte)
{
    // One byte changed in each case: every channel, the first and last pixel.
    const int changed_bytes[] = {0, 1, 2, picture_bytes / 2 + 1, picture_bytes - 1};
    for (int changed : changed_bytes) {
        std::memset(picture_a, 40, picture_bytes);
        std::memcpy(picture_b, picture_a, picture_bytes);
        picture_b[changed] ^= 1;
        EXPECT_EQ(make_difference_picture(picture_a, picture_b, picture_out), 1) << changed;
        const int marked = changed - changed % pixel_bytes;
        EXPECT_EQ(picture_out[marked], 255) << changed;
        EXPECT_EQ(picture_out[marked + 1], 0) << changed;
        EXPECT_EQ(picture_out[marked + 2], 255) << changed;
        const int other = (marked == 0) ? pixel_bytes : 0;
        EXPECT_EQ(picture_out[other], 10) << changed; // a quarter of the grey 40
    }
    EXPECT_EQ(make_difference_picture(picture_a, picture_a, picture_out), 0);
}

} // namespace

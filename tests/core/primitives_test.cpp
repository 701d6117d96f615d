/*
 * Checks the screen drawing primitives by their effect on screen_buf: a pixel's bytes land blue,
 * green, red, and x past 319 runs on into the next row. Each test draws on a reset screen, then
 * checks the bytes it expects and counts the nonzero bytes elsewhere, so no stray write goes
 * unnoticed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "screen/screen.h"
#include "testkit.h"

namespace {

struct Primitives : ::testing::Test {
    void SetUp() override
    {
        reset_demo_state();
    }
};

// Counts bytes that differ from 0 outside [first, last).
int nonzero_outside(int first, int last)
{
    int n = 0;
    // With first == last, as in nonzero_outside(0, 0), the range is empty and every nonzero byte
    // of the picture counts.
    for (int i = 0; i < picture_bytes; ++i)
        if ((i < first || i >= last) && screen_buf[i] != 0)
            ++n;
    return n;
}

TEST_F(Primitives, PutPixelAddressesRowAboveItsY)
{
    struct Case {
        int x, y;
        int first_byte;
    };
    // put_pixel writes row y - 1: (5, 10) starts at 3 * (320 * 9 + 5) = 8655, and (319, 240) at
    // 230397 is the picture's last pixel.
    const Case cases[] = {
        {5, 10, 8655},
        {0, 1, 0},
        {319, 240, 230397},
        {320, 21, 21 * row_bytes},     // column 0 of row 21
        {321, 21, 21 * row_bytes + 3}, // column 1 of row 21
    };
    for (const Case& c : cases) {
        // Resets per case, so the last case's pixel is not counted as a stray byte in this one.
        reset_demo_state();
        put_pixel(c.x, c.y, 1, 2, 3);
        EXPECT_EQ(screen_buf[c.first_byte], 3) << c.x << "," << c.y;
        EXPECT_EQ(screen_buf[c.first_byte + 1], 2);
        EXPECT_EQ(screen_buf[c.first_byte + 2], 1);
        EXPECT_EQ(nonzero_outside(c.first_byte, c.first_byte + 3), 0);
    }
}

TEST_F(Primitives, ColoursKeepTheirLowEightBits)
{
    // Only the low eight bits are kept: 260 gives 4, -1 gives 255 and 256 gives 0, stored blue
    // first.
    put_pixel(10, 10, 260, -1, 256);
    const unsigned char* p = screen_buf + 3 * (320 * 9 + 10);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 4);
}

TEST_F(Primitives, BandAndSegmentCoverTheSameRows)
{
    // Unlike put_pixel, fill_band and draw_vsegment start at row y itself, so both cover rows 20
    // to 24.
    fill_band(20, 5, 10, 20, 30);
    for (int i = 0; i < picture_bytes; i += 3) {
        const int row = i / row_bytes;
        const bool inside = row >= 20 && row <= 24;
        EXPECT_EQ(screen_buf[i], inside ? 30 : 0) << i;
        EXPECT_EQ(screen_buf[i + 1], inside ? 20 : 0) << i;
        EXPECT_EQ(screen_buf[i + 2], inside ? 10 : 0) << i;
    }
    reset_demo_state();
    draw_vsegment(7, 20, 5, 255, 255, 255);
    for (int row = 0; row < screen_height; ++row)
        EXPECT_EQ(screen_buf[row * row_bytes + 21], (row >= 20 && row <= 24) ? 255 : 0) << row;
    // Five pixels of three bytes each.
    EXPECT_EQ(nonzero_outside(0, 0), 5 * 3);
}

TEST_F(Primitives, SegmentPastTheRightEdgeLandsOneRowLower)
{
    draw_vsegment(320, 20, 5, 255, 255, 255);
    for (int row = 0; row < screen_height; ++row)
        EXPECT_EQ(screen_buf[row * row_bytes], (row >= 21 && row <= 25) ? 255 : 0) << row;
    EXPECT_EQ(nonzero_outside(0, 0), 5 * 3);
}

TEST_F(Primitives, CountsOfZeroAndBelowDrawNothing)
{
    for (int n : {0, -1, -1000}) {
        fill_band(20, n, 255, 255, 255);
        draw_vsegment(5, 20, n, 255, 255, 255);
        draw_bars(64, n, 255, 255, 255);
    }
    EXPECT_EQ(nonzero_outside(0, 0), 0);
}

TEST_F(Primitives, BarsLeaveTheTopAndBottomRows)
{
    // A fill of 7 tells untouched bytes apart from written ones.
    std::memset(screen_buf, 7, picture_bytes);
    draw_bars(64, 5, 1, 2, 3);
    int changed = 0;
    for (int row = 0; row < screen_height; ++row) {
        for (int c = 0; c < screen_width; ++c) {
            const unsigned char* p = screen_buf + row * row_bytes + 3 * c;
            const bool inside = row >= 1 && row <= 238 && c >= 64 && c <= 68;
            if (inside) {
                EXPECT_EQ(p[0], 3) << row << "," << c;
                EXPECT_EQ(p[1], 2) << row << "," << c;
                EXPECT_EQ(p[2], 1) << row << "," << c;
                ++changed;
            } else {
                EXPECT_EQ(p[0], 7) << row << "," << c;
                EXPECT_EQ(p[1], 7) << row << "," << c;
                EXPECT_EQ(p[2], 7) << row << "," << c;
            }
        }
    }
    // Rows 1 to 238 times columns 64 to 68: 238 * 5 = 1190 pixels.
    EXPECT_EQ(changed, 1190);
}

TEST_F(Primitives, ClearZeroesEveryByte)
{
    std::memset(screen_buf, 0xab, picture_bytes);
    clear_screen();
    EXPECT_EQ(nonzero_outside(0, 0), 0);
}

} // namespace

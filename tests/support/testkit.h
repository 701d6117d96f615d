// Test support: a clean demo state, deterministic asset fixtures, and
// pictures written out for a person to look at when a test fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "timeline/schedule.h"
#include "screen/picture.h"

// Zeroes the four pictures and the spark sprite, puts the random source back
// to its unseeded state 1 and the schedule to its first frame.
void reset_demo_state();

// The fixture seed of the golden frames.
inline constexpr std::uint32_t golden_fixture_seed = 2026;

// The demo as start-up leaves it (demo_rewind), with the fixture assets of
// the given seed in place of the files.
void start_with_test_assets(std::uint32_t seed);

// Fills end_pic, mask_pic and spark_sprite from a fixed seed: a random end
// picture, a mask with many 255 bytes (and some 254s, which keep their byte),
// a spark sprite of hot colours with transparent pixels. The same seed always
// gives the same bytes.
void make_test_assets(std::uint32_t seed);

// Everything a frame can change: the two working pictures, the random source
// and the schedule's record, so that frames can be drawn again from one state.
struct demo_snapshot {
    unsigned char screen[picture_bytes];
    unsigned char fire[picture_bytes];
    std::uint32_t rng;
    schedule_record schedule;
};
void save_demo_state(demo_snapshot& s);
void restore_demo_state(const demo_snapshot& s);

// The fixtures' own generator (xorshift32), independent of the demo's.
std::uint32_t fixture_next(std::uint32_t& state);

// CRC-32 (the zlib polynomial) of a byte range, for golden frame checksums.
std::uint32_t crc32_of(const unsigned char* bytes, std::size_t count);

// The folder for pictures that a failing test leaves behind: "test-output"
// in the build tree, created on first use; where that cannot be made,
// $TMPDIR (or /tmp). The text stays valid until the program ends.
const char* test_output_dir();

// Writes a picture of screen_width x screen_height pixels (blue, green, red
// bytes) to path as an 8-bit RGB PNG, replacing any file there. False, with
// the reason on standard error, when the file cannot be written.
bool write_test_png(const char* path, const unsigned char* picture);

// A picture of where two pictures differ: every pixel with any byte unlike
// in b is magenta (255, 0, 255) in out, every other pixel is a's pixel as a
// dim grey (a quarter of its mean). Returns the number of differing pixels.
int make_difference_picture(const unsigned char* a, const unsigned char* b, unsigned char* out);

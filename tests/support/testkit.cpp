/*
 * Sets up and inspects the demo's global pictures for tests. reset_demo_state and
 * start_with_test_assets must run before a test draws: the first zeroes the buffers and restarts
 * the random generator and schedule, and the second then fills the asset pictures from a seeded
 * xorshift stream. save_demo_state and restore_demo_state copy the screen, fire, random and
 * schedule state so that two runs can share the globals in turn. The remaining helpers checksum
 * frames, choose an output folder, write PNGs and mark the pixels where two frames differ.
 */
#include "testkit.h"

#include "tools/common/png_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <zlib.h>

#include "timeline/demo.h"
#include "timeline/schedule.h"
#include "effects/fire.h"
#include "effects/random.h"
#include "screen/picture.h"

void reset_demo_state()
{
    std::memset(screen_buf, 0, sizeof screen_buf);
    std::memset(fire_buf, 0, sizeof fire_buf);
    std::memset(mask_pic, 0, sizeof mask_pic);
    std::memset(end_pic, 0, sizeof end_pic);
    std::memset(spark_sprite, 0, sizeof spark_sprite);
    rng_seed(1);
    schedule_reset();
}

void start_with_test_assets(std::uint32_t seed)
{
    // The reset has to come first because it zeroes end_pic, mask_pic and spark_sprite, which
    // make_test_assets then fills. demo_rewind runs last, after the assets exist.
    reset_demo_state();
    make_test_assets(seed);
    demo_rewind();
}

// Only the screen, fire, random and schedule state are copied. A restore leaves the asset pictures
// as they are.
void save_demo_state(demo_snapshot& s)
{
    std::memcpy(s.screen, screen_buf, picture_bytes);
    std::memcpy(s.fire, fire_buf, picture_bytes);
    s.rng = rng_state;
    s.schedule = schedule_state;
}

void restore_demo_state(const demo_snapshot& s)
{
    std::memcpy(screen_buf, s.screen, picture_bytes);
    std::memcpy(fire_buf, s.fire, picture_bytes);
    rng_state = s.rng;
    schedule_state = s.schedule;
}

std::uint32_t fixture_next(std::uint32_t& state)
{
    // A xorshift state of zero stays zero forever, so zero is replaced by a fixed nonzero value.
    // As a result, seed 0 yields the same stream as that value.
    if (state == 0)
        state = 0x9e3779b9u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void make_test_assets(std::uint32_t seed)
{
    std::uint32_t s = seed;
    for (unsigned char& b : end_pic)
        b = static_cast<unsigned char>(fixture_next(s) >> 24);
    // A mask of blocks: whole 8 x 8 pixel cells of 255, some of 254, the
    // rest random below 254, so per-byte and per-cell effects both show.
    for (int r = 0; r < screen_height; ++r) {
        for (int c = 0; c < screen_width; ++c) {
            // All pixels of an 8 x 8 cell share this value, so its top bits choose one kind for
            // the whole cell. For example, row 9, column 17 gives cell 1 * 40 + 2 = 42.
            std::uint32_t cell = static_cast<std::uint32_t>((r / 8) * 40 + c / 8) * 2654435761u;
            for (int k = 0; k < pixel_bytes; ++k) {
                unsigned char v;
                switch ((cell >> 28) % 4) {
                case 0:
                    v = 255;
                    break;
                case 1:
                    v = (k == 1) ? 255 : 254;
                    break;
                default:
                    // Random cells draw from s, so the number of random cells shifts the stream
                    // that the sparks below receive.
                    v = static_cast<unsigned char>(fixture_next(s) % 254);
                    break;
                }
                mask_pic[r * row_bytes + c * pixel_bytes + k] = v;
            }
        }
    }
    // Sparks: hot colours, every third pixel transparent, one pixel with a
    // zero blue byte only (opaque), and random bytes past the first 150.
    for (int i = 0; i < spark_width * spark_height; ++i) {
        unsigned char* p = spark_sprite + 3 * i;
        if (i % 3 == 2) {
            p[0] = p[1] = p[2] = 0;
        } else {
            p[0] = static_cast<unsigned char>(fixture_next(s) % 64);
            p[1] = static_cast<unsigned char>(128 + fixture_next(s) % 128);
            p[2] = 255;
        }
    }
    // These bytes are set after the loop, so they override pixel 4, which the loop had made a hot
    // colour.
    spark_sprite[3 * 4 + 0] = 0;
    spark_sprite[3 * 4 + 1] = 0;
    spark_sprite[3 * 4 + 2] = 7;
    for (int i = spark_width * spark_height * 3; i < spark_sprite_bytes; ++i)
        spark_sprite[i] = static_cast<unsigned char>(fixture_next(s));
}

std::uint32_t crc32_of(const unsigned char* bytes, std::size_t count)
{
    // crc32(0, Z_NULL, 0) yields zlib's starting value, so the result is the plain CRC-32 of the
    // bytes.
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(count)));
}

const char* test_output_dir()
{
    // The folder is chosen on the first call and kept for all later calls, including the fallback.
    static const char* dir = nullptr;
    if (dir != nullptr)
        return dir;
    // EEXIST may mean a file of that name exists, so stat confirms it is a directory.
    if (mkdir(AFTERGLOW_TEST_OUTPUT_DIR, 0777) == 0 || errno == EEXIST) {
        struct stat st;
        if (stat(AFTERGLOW_TEST_OUTPUT_DIR, &st) == 0 && S_ISDIR(st.st_mode)) {
            dir = AFTERGLOW_TEST_OUTPUT_DIR;
            return dir;
        }
    }
    const char* tmp = std::getenv("TMPDIR");
    dir = (tmp != nullptr && tmp[0] != '\0') ? tmp : "/tmp";
    return dir;
}

bool write_test_png(const char* path, const unsigned char* picture)
{
    const unsigned char* png = nullptr;
    std::size_t png_size = 0;
    const char* reason = nullptr;
    if (!png_encode(picture, screen_width, screen_height, &png, &png_size, &reason)) {
        std::fprintf(stderr, "cannot encode %s: %s\n", path, reason);
        return false;
    }
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(png, 1, png_size, f) == png_size;
    // errno is saved right after fwrite because fclose may change it.
    const int saved = errno;
    if (std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s: %s\n", path, std::strerror(written ? errno : saved));
        std::remove(path);
        return false;
    }
    return true;
}

int make_difference_picture(const unsigned char* a, const unsigned char* b, unsigned char* out)
{
    int differing = 0;
    for (int i = 0; i < screen_width * screen_height; ++i) {
        const unsigned char* pa = a + i * pixel_bytes;
        const unsigned char* pb = b + i * pixel_bytes;
        unsigned char* po = out + i * pixel_bytes;
        if (pa[0] != pb[0] || pa[1] != pb[1] || pa[2] != pb[2]) {
            po[0] = 255;
            po[1] = 0;
            po[2] = 255;
            ++differing;
        } else {
            // Equal pixels become dim grey, a quarter of their mean: for example, (30, 60, 90)
            // gives 180 / 12 = 15.
            const unsigned char grey = static_cast<unsigned char>((pa[0] + pa[1] + pa[2]) / 12);
            po[0] = po[1] = po[2] = grey;
        }
    }
    return differing;
}

#include "golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "timeline/schedule.h"
#include "reference.h"
#include "screen/picture.h"
#include "testkit.h"

namespace {
// Set (to anything but 0) to rewrite golden_frames.inc with the checksums of
// the frames it lists instead of checking them.
constexpr char golden_update_variable[] = "AFTERGLOW_UPDATE_GOLDEN";

bool golden_update_mode_on()
{
    const char* v = std::getenv(golden_update_variable);
    return v != nullptr && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

// Reads the frames and checksums of the golden list file as it is in the
// source tree now, which may be newer than the list compiled in: lines of the
// form {N, CRC}, or {N}, for a frame not yet pinned; comments and blank lines
// are skipped. False, with a failure naming the line, on anything else.
bool read_golden_list(const char* path, std::vector<golden_frame>& list)
{
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path << ": " << std::strerror(errno);
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const char* p = line.c_str();
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0' || (p[0] == '/' && p[1] == '/'))
            continue;
        char* end = nullptr;
        golden_frame g;
        bool ok = *p == '{';
        if (ok) {
            errno = 0;
            const long frame = std::strtol(p + 1, &end, 10);
            ok = end != p + 1 && errno == 0 && frame >= 1 && frame <= std::numeric_limits<std::int32_t>::max();
            g.frame = static_cast<int>(frame);
        }
        if (ok) {
            p = end;
            while (*p == ' ')
                ++p;
            if (*p == ',') {
                const unsigned long crc = std::strtoul(p + 1, &end, 0);
                ok = end != p + 1 && crc <= 0xffffffffu;
                g.crc = static_cast<std::uint32_t>(crc);
                p = end;
                if (*p == 'u')
                    ++p;
            }
            while (*p == ' ')
                ++p;
            ok = ok && *p == '}';
        }
        if (!ok) {
            ADD_FAILURE() << path << ":" << number << ": not a line {frame, crc}, or {frame}, : " << line;
            return false;
        }
        list.push_back(g);
    }
    return true;
}

// Writes the list to the golden list file in the source tree, through a
// temporary file renamed over it, so that a failed write leaves the old list.
bool rewrite_golden_list(const char* list_path, const std::vector<golden_frame>& list)
{
    const std::string path = list_path;
    const std::string temp = path + ".new";
    std::FILE* f = std::fopen(temp.c_str(), "w");
    if (f == nullptr) {
        ADD_FAILURE() << "cannot write " << temp << ": " << std::strerror(errno);
        return false;
    }
    std::fprintf(f,
                 "// Frames of the golden run (the fixture assets of golden_fixture_seed) and\n"
                 "// the CRC-32 of screen_buf after each. To pin another frame, add a line\n"
                 "// {N}, and run\n"
                 "//   %s=1 build/bin/core_tests --gtest_filter=Schedule.golden_frameFrames\n"
                 "// which rewrites this file with the checksums of the frames it lists.\n",
                 golden_update_variable);
    for (const golden_frame& g : list)
        std::fprintf(f, "    {%d, 0x%08xu},\n", g.frame, g.crc);
    const bool written = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// The timeline drawn by the reference routines, kept beside the run under
// test, to show where a failing frame differs from the straightforward code.
demo_snapshot under_test_state, reference_state;
bool reference_started = false;
unsigned char actual_frame[picture_bytes], reference_frame[picture_bytes], difference_frame[picture_bytes];

// Copies into reference_frame the frame the reference routines draw as the
// given one (at or after any frame asked for before), and leaves the run
// under test as it was.
void draw_reference_frame(int frame)
{
    save_demo_state(under_test_state);
    if (reference_started) {
        restore_demo_state(reference_state);
    } else {
        start_with_test_assets(golden_fixture_seed);
        reference_started = true;
    }
    while (schedule_state.frame_no < frame)
        schedule_step_with(reference_routines);
    std::memcpy(reference_frame, screen_buf, picture_bytes);
    save_demo_state(reference_state);
    restore_demo_state(under_test_state);
}

// Reports a golden frame whose checksum differs. For the first such frame of
// each phase it writes the frame drawn, the reference routines' frame and the
// picture of where the two differ as PNGs, and names them.
void report_golden_failure(const golden_frame& expected, std::uint32_t crc, bool with_pictures)
{
    std::ostringstream message;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%08x, listed 0x%08x", crc, expected.crc);
    message << "frame " << expected.frame << " (" << phase_of_frame(expected.frame).name << "): CRC-32 " << hex;
    if (with_pictures) {
        std::memcpy(actual_frame, screen_buf, picture_bytes);
        draw_reference_frame(expected.frame);
        const int differing = make_difference_picture(actual_frame, reference_frame, difference_frame);
        char stem[64];
        std::snprintf(stem, sizeof stem, "golden-%05d", expected.frame);
        const std::string base = std::string(test_output_dir()) + "/" + stem;
        const struct {
            const char* what;
            const unsigned char* picture;
        } pictures[] = {
            {"actual", actual_frame},
            {"reference", reference_frame},
            {"difference", difference_frame},
        };
        for (const auto& p : pictures) {
            const std::string path = base + "-" + p.what + ".png";
            if (write_test_png(path.c_str(), p.picture))
                message << "\n  " << p.what << ": " << path;
        }
        if (differing == 0)
            message << "\n  The reference routines draw the same frame: the change is in what both share (the"
                       " schedule, the primitives, the fixture assets), or the list is out of date ("
                    << golden_update_variable << "=1 rewrites it).";
        else
            message << "\n  " << differing << " pixels differ from the reference routines' frame (magenta in the"
                    << " difference picture): an optimised routine draws them differently.";
    }
    ADD_FAILURE() << message.str();
}
} // namespace

void check_golden_frames(const golden_frame* compiled, std::size_t count, const char* list_path)
{
    const bool update = golden_update_mode_on();
    std::vector<golden_frame> list;
    if (update)
        ASSERT_TRUE(read_golden_list(list_path, list));
    else
        list.assign(compiled, compiled + count);
    const auto by_frame = [](const golden_frame& a, const golden_frame& b) { return a.frame < b.frame; };
    const bool ascending = std::adjacent_find(list.begin(), list.end(),
                                              [](const golden_frame& a, const golden_frame& b) {
                                                  return a.frame >= b.frame;
                                              }) == list.end();
    std::stable_sort(list.begin(), list.end(), by_frame);
    list.erase(std::unique(list.begin(), list.end(),
                           [](const golden_frame& a, const golden_frame& b) { return a.frame == b.frame; }),
               list.end());
    ASSERT_FALSE(list.empty());
    ASSERT_GE(list.front().frame, 1) << "golden_frames.inc lists a frame before the first";

    if (!update) {
        EXPECT_TRUE(ascending) << "golden_frames.inc lists frames out of order or twice; " << golden_update_variable
                               << "=1 rewrites it in order";
    }

    bool pictures_written[timeline_phase_count] = {};
    std::vector<int> changed;
    for (golden_frame& g : list) {
        while (schedule_state.frame_no < g.frame)
            schedule_step();
        const std::uint32_t crc = crc32_of(screen_buf, picture_bytes);
        if (crc == g.crc)
            continue;
        if (update) {
            changed.push_back(g.frame);
            g.crc = crc;
            continue;
        }
        const int phase = static_cast<int>(&phase_of_frame(g.frame) - timeline_phases);
        report_golden_failure(g, crc, !pictures_written[phase]);
        pictures_written[phase] = true;
    }

    if (update && rewrite_golden_list(list_path, list)) {
        std::printf("rewrote %s: %zu frames, checksums changed for %zu:", list_path, list.size(), changed.size());
        for (int f : changed)
            std::printf(" %d", f);
        if (changed.empty())
            std::printf(" none");
        std::printf("\nrebuild core_tests to check against it\n");
    }
}

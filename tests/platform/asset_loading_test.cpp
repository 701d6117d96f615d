#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "timeline/assets.h"
#include "timeline/demo.h"
#include "timeline/schedule.h"
#include "effects/random.h"
#include "effects/fire.h"
#include "screen/picture.h"
#include "platform/asset_loading.h"
#include "platform/system.h"
#include "testkit.h"

namespace {

// A scratch folder of its own for each case, removed afterwards.
struct Assets : ::testing::Test {
    std::string folder;

    void SetUp() override
    {
        reset_demo_state();
        char name[] = "/tmp/afterglow-assets-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override
    {
        std::system(("rm -rf '" + folder + "'").c_str());
    }

    std::string path(const char* name) const
    {
        return folder + "/" + name;
    }

    void write(const char* name, const std::vector<unsigned char>& bytes) const
    {
        FILE* f = std::fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
    }

    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        DIR* d = opendir(folder.c_str());
        while (dirent* e = readdir(d))
            names.push_back(e->d_name);
        closedir(d);
        return names;
    }
};

std::vector<unsigned char> pattern(std::size_t n)
{
    std::vector<unsigned char> bytes(n);
    std::uint32_t s = static_cast<std::uint32_t>(n);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(fixture_next(s) | 1); // never 0
    return bytes;
}

TEST_F(Assets, MissingFilesLeaveTheBuffersZeroAndCreateNothing)
{
    load_assets(folder.c_str());
    for (int i = 0; i < picture_bytes; ++i)
        ASSERT_EQ(end_pic[i] | mask_pic[i], 0) << i;
    for (unsigned char b : spark_sprite)
        ASSERT_EQ(b, 0);
    EXPECT_EQ(listing().size(), 2u); // "." and ".."
}

TEST_F(Assets, ShortAndLongFilesFillOnlyWhatTheyHaveOrWhatIsRead)
{
    const auto end_bytes = pattern(1000);
    const auto spark_bytes = pattern(2000);
    write(end_file, end_bytes);
    write(spark_file, spark_bytes);
    load_assets(folder.c_str());
    EXPECT_EQ(std::memcmp(end_pic, end_bytes.data(), 1000), 0);
    for (int i = 1000; i < picture_bytes; ++i)
        ASSERT_EQ(end_pic[i], 0) << i;
    EXPECT_EQ(std::memcmp(spark_sprite, spark_bytes.data(), spark_sprite_bytes), 0);
    EXPECT_EQ(listing().size(), 4u);
}

TEST_F(Assets, LineEndBytesAreReadUnchanged)
{
    std::vector<unsigned char> bytes(picture_bytes);
    for (int i = 0; i < picture_bytes; ++i)
        bytes[i] = (i % 3 == 0) ? 13 : (i % 3 == 1) ? 10 : static_cast<unsigned char>(i);
    write(mask_file, bytes);
    load_assets(folder.c_str());
    EXPECT_EQ(std::memcmp(mask_pic, bytes.data(), picture_bytes), 0);
}

TEST_F(Assets, AnythingButARegularFileCountsAsMissing)
{
    std::memset(end_pic, 7, picture_bytes);
    ASSERT_EQ(mkdir(path(end_file).c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path(mask_file).c_str(), 0644), 0); // no writer: must not block
    ASSERT_EQ(symlink("gone", path(spark_file).c_str()), 0);
    load_assets(folder.c_str());
    EXPECT_EQ(end_pic[0], 7); // bytes not read keep their values
    EXPECT_EQ(end_pic[picture_bytes - 1], 7);
    for (int i = 0; i < picture_bytes; ++i)
        ASSERT_EQ(mask_pic[i], 0) << i;
}

// Files that do give bytes, but are not regular files: a device and a FIFO
// with a writer and bytes waiting. Reading them would change the frames
// (random end pictures) or take another program's data.
TEST_F(Assets, DevicesAndFifosWithAWriterReadNothing)
{
    ASSERT_EQ(symlink("/dev/urandom", path(end_file).c_str()), 0);
    ASSERT_EQ(mkfifo(path(mask_file).c_str(), 0644), 0);
    const int fifo = open(path(mask_file).c_str(), O_RDWR | O_NONBLOCK); // a writer, and a reader so it opens
    ASSERT_GE(fifo, 0);
    const std::vector<unsigned char> waiting = pattern(4096);
    ASSERT_EQ(::write(fifo, waiting.data(), waiting.size()), static_cast<ssize_t>(waiting.size()));
    std::memset(end_pic, 7, picture_bytes);
    std::memset(mask_pic, 7, picture_bytes);

    load_assets(folder.c_str());
    for (int i = 0; i < picture_bytes; ++i) {
        ASSERT_EQ(end_pic[i], 7) << i;
        ASSERT_EQ(mask_pic[i], 7) << i;
    }
    unsigned char buffer[16] = {};
    EXPECT_EQ(read_regular_file(path(end_file).c_str(), buffer, sizeof buffer), -1);
    EXPECT_EQ(read_regular_file(path(mask_file).c_str(), buffer, sizeof buffer), -1);
    // The FIFO's bytes are still there for their reader.
    std::vector<unsigned char> left(waiting.size());
    EXPECT_EQ(::read(fifo, left.data(), left.size()), static_cast<ssize_t>(left.size()));
    EXPECT_EQ(left, waiting);
    close(fifo);
}

// A second start in one process leaves the state a fresh process would have:
// asset bytes past a now shorter file are zero again, and the pictures, the
// random source and the schedule are back at their start.
TEST_F(Assets, StartingAgainLeavesNothingOfTheLastRun)
{
    write(end_file, pattern(picture_bytes));
    write(spark_file, pattern(spark_sprite_bytes));
    demo_start(folder.c_str());
    for (int f = 0; f < 50; ++f)
        schedule_step();

    write(end_file, pattern(1000));
    ASSERT_EQ(unlink(path(spark_file).c_str()), 0);
    demo_start(folder.c_str());
    const std::vector<unsigned char> end = pattern(1000);
    EXPECT_EQ(std::memcmp(end_pic, end.data(), end.size()), 0);
    for (int i = 1000; i < picture_bytes; ++i)
        ASSERT_EQ(end_pic[i], 0) << "end_pic byte " << i;
    for (int i = 0; i < spark_sprite_bytes; ++i)
        ASSERT_EQ(spark_sprite[i], 0) << "spark byte " << i;
    for (int i = 0; i < picture_bytes; ++i)
        ASSERT_EQ(screen_buf[i] | fire_buf[i], 0) << "byte " << i;
    EXPECT_EQ(rng_state, demo_seed);
    EXPECT_EQ(schedule_state.frame_no, 0);
    EXPECT_EQ(schedule_state.seg_x, schedule_initial.seg_x);
}

} // namespace

// The folders looked in for each kind of program folder: the data folder is
// share/afterglow one level up, whatever the program's folder is called;
// a root (of the file system, a drive, a share) is its own parent; a name
// that cannot fit is left out.
TEST(AssetFolders, SearchedFromTheProgramsFolder)
{
    const std::string long_name = "/" + std::string(asset_folder_bytes, 'x');
    struct {
        const char* program_folder;
        std::vector<std::string> searched;
    } cases[] = {
        {nullptr, {"."}},
        {"/usr/games", {".", "/usr/share/afterglow", "/usr/games"}},
        {"/opt/afterglow/bin//", {".", "/opt/afterglow/share/afterglow", "/opt/afterglow/bin"}},
        {"/games", {".", "/share/afterglow", "/games"}},
        {"/", {".", "/share/afterglow", "/"}},
        // Windows gives its folders with '/': a drive's root and a share's
        // are their own parents, never a relative "share/afterglow".
        {"C:/", {".", "C:/share/afterglow", "C:/"}},
        {"C:/games", {".", "C:/share/afterglow", "C:/games"}},
        {"//server/share/", {".", "//server/share/share/afterglow", "//server/share/"}},
        {"//server/share/bin", {".", "//server/share/share/afterglow", "//server/share/bin"}},
        {long_name.c_str(), {".", "/share/afterglow"}},
    };
    for (const auto& c : cases) {
        asset_folder_search search;
        search_asset_folders(c.program_folder, search);
        std::vector<std::string> searched(search.searched, search.searched + search.count);
        EXPECT_EQ(searched, c.searched) << (c.program_folder ? c.program_folder : "(none)");
    }
}

// The line that says none was found names every folder searched, the
// current one in words, and is cut short, still terminated, in a small buffer.
TEST(AssetFolders, MissingArtworkLine)
{
    asset_folder_search search;
    search_asset_folders("/nonexistent/games", search);
    ASSERT_EQ(search.chosen, -1);
    EXPECT_EQ(chosen_asset_folder(search), nullptr);
    char line[asset_folder_candidates * asset_folder_bytes + 128];
    describe_missing_artwork(search, line, sizeof line);
    EXPECT_STREQ(line,
                 "no artwork (end.raw, vorpa2.raw, newfire.raw) in the current folder, "
                 "/nonexistent/share/afterglow or /nonexistent/games; playing without it");
    char small[16];
    describe_missing_artwork(search, small, sizeof small);
    EXPECT_STREQ(small, "no artwork (end");
}

// A folder the user names is searched alone, as the search judges any
// folder: chosen once it holds one readable file, named in the one line
// otherwise.
TEST(AssetFolders, GivenFolderSearchedAlone)
{
    char name[] = "/tmp/afterglow-given-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    asset_folder_search search;
    search_given_asset_folder(name, search);
    EXPECT_EQ(search.count, 1);
    EXPECT_EQ(search.chosen, -1);
    char line[asset_folder_bytes + 128];
    describe_missing_artwork(search, line, sizeof line);
    EXPECT_EQ(std::string(line),
              std::string("no artwork (end.raw, vorpa2.raw, newfire.raw) in ") + name + "; playing without it");

    const std::string spark = std::string(name) + "/" + spark_file;
    FILE* f = std::fopen(spark.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f); // empty, but a regular file that reads
    search_given_asset_folder(name, search);
    EXPECT_EQ(search.chosen, 0);
    EXPECT_STREQ(chosen_asset_folder(search), name);
    std::remove(spark.c_str());
    rmdir(name);
}

// Finding the program's file from argv[0] and a PATH, as a shell does: what
// the programs fall back on where /proc is not mounted.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/program_search.h"

namespace {

struct ProgramSearch : ::testing::Test {
    std::string top;

    void SetUp() override
    {
        char name[] = "/tmp/afterglow-search-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        char resolved[PATH_MAX];
        ASSERT_NE(realpath(name, resolved), nullptr);
        top = resolved;
        // plain/: a file that may not be run; folder/: a folder by that
        // name; run/ and later/: the program, the first one taken.
        for (const char* dir : {"/plain", "/folder", "/run", "/later", "/folder/prog", "/cwd"})
            ASSERT_EQ(mkdir((top + dir).c_str(), 0755), 0);
        make_file("/plain/prog", 0644);
        make_file("/run/prog", 0755);
        make_file("/later/prog", 0755);
        make_file("/cwd/prog", 0755);
        ASSERT_EQ(symlink((top + "/run/prog").c_str(), (top + "/linked").c_str()), 0);
    }
    void TearDown() override
    {
        std::system(("rm -rf '" + top + "'").c_str());
    }
    void make_file(const char* name, mode_t mode)
    {
        FILE* f = std::fopen((top + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        ASSERT_EQ(chmod((top + name).c_str(), mode), 0);
    }
};

TEST_F(ProgramSearch, FindsWhatAShellRuns)
{
    char start[PATH_MAX];
    ASSERT_NE(getcwd(start, sizeof start), nullptr);
    ASSERT_EQ(chdir((top + "/cwd").c_str()), 0);
    struct search_case {
        std::string argv0;
        std::string path;  // "-" for no PATH at all
        std::string found; // "" when nothing is found
    };
    const std::string plain = top + "/plain", folder = top + "/folder", run = top + "/run", later = top + "/later";
    const search_case cases[] = {
        // A bare name: the first executable regular file along PATH.
        {"prog", plain + ":" + folder + ":" + run + ":" + later, run + "/prog"},
        {"prog", later + ":" + run, later + "/prog"},
        {"prog", "/nonexistent:" + run + "/", run + "/prog"},
        // An empty entry, at either end or between, is the current folder.
        {"prog", plain + "::" + run, top + "/cwd/prog"},
        {"prog", ":" + run, top + "/cwd/prog"},
        {"prog", plain + ":", top + "/cwd/prog"},
        {"prog", plain + ":" + folder, ""},
        {"prog", "", top + "/cwd/prog"},
        {"prog", "-", ""},
        {"other", run, ""},
        {"", run, ""},
        // A name with a '/' is the path itself, PATH aside; links resolved.
        {top + "/linked", plain, run + "/prog"},
        {"../later/prog", plain, later + "/prog"},
        {"./prog", run, top + "/cwd/prog"},
        {top + "/plain/prog", run, ""},
    };
    for (const search_case& c : cases) {
        char out[PATH_MAX] = "unchanged";
        const bool found = find_program_file(c.argv0.c_str(), c.path == "-" ? nullptr : c.path.c_str(), out,
                                             sizeof out);
        EXPECT_EQ(found, !c.found.empty()) << c.argv0 << " in " << c.path;
        EXPECT_EQ(std::string(out), found ? c.found : "unchanged") << c.argv0 << " in " << c.path;
    }
    char small[8] = "small";
    EXPECT_FALSE(find_program_file("prog", run.c_str(), small, sizeof small));
    EXPECT_STREQ(small, "small");
    ASSERT_EQ(chdir(start), 0);
}

// The folder of a program's file, a root's included; out is left as it was
// when the path is not absolute or the folder does not fit.
TEST(ProgramFileFolder, IsThePathUpToItsLastSlash)
{
    struct {
        const char* path;
        std::size_t size;
        const char* folder; // null: false, out unchanged
    } cases[] = {
        {"/usr/games/afterglow", 64, "/usr/games"},
        {"/afterglow", 64, "/"},
        {"/opt/afterglow/bin/afterglow", 64, "/opt/afterglow/bin"},
        {"//afterglow", 64, "/"},
        {"/usr/games/afterglow", 11, "/usr/games"},
        {"/usr/games/afterglow", 10, nullptr},
        {"/afterglow", 2, "/"},
        {"/afterglow", 1, nullptr},
        {"games/afterglow", 64, nullptr},
        {"afterglow", 64, nullptr},
        {"", 64, nullptr},
    };
    for (const auto& c : cases) {
        char out[64] = "unchanged";
        const bool found = program_file_folder(c.path, out, c.size);
        EXPECT_EQ(found, c.folder != nullptr) << c.path << " in " << c.size;
        EXPECT_STREQ(out, c.folder != nullptr ? c.folder : "unchanged") << c.path << " in " << c.size;
    }
}
} // namespace

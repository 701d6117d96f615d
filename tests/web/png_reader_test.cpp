// The page's PNG reader (web/module/png_read.cpp) compiled natively beside
// afterglow-assets' reader (libpng, tools/common/png_io.cpp): on the PNG
// fuzzer's seed inputs, our artwork and thousands of mutations of them, both
// must come to the same verdict, the same bytes for a picture they read and
// the same size for a picture of the wrong size. Built in the sanitizer
// build too, so that the reader and its inflate run under ASan and UBSan.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <gtest/gtest.h>

#include "effects/fire.h"
#include "tools/common/file_io.h"
#include "tools/common/png_io.h"
#include "png_read.h"
#include "screen/screen.h"

namespace {
struct picture_size {
    const char* name;
    int width, height;
};
constexpr picture_size sizes[] = {
    {"end.png", screen_width, screen_height},
    {"logo.png", screen_width, screen_height},
    {"spark.png", spark_width, spark_height},
};

std::vector<unsigned char> read_file(const std::string& path)
{
    std::vector<unsigned char> bytes;
    EXPECT_EQ(read_whole(path.c_str(), 64u << 20, bytes).fault, read_fault::none) << path;
    return bytes;
}

// The regular files of a folder, by name.
std::vector<std::string> files_in(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(folder + "/" + e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A PNG fuzzer input split into its three pictures as the fuzzer splits it:
// 3-byte little-endian lengths of the first two, the rest the third.
std::vector<std::vector<unsigned char>> split_fuzz_input(const std::vector<unsigned char>& in)
{
    std::vector<std::vector<unsigned char>> out;
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t n = in.size() - at;
        if (i < 2) {
            std::size_t len = 0;
            if (in.size() - at >= 3) {
                len = in[at] | in[at + 1] << 8 | static_cast<std::size_t>(in[at + 2]) << 16;
                at += 3;
            } else {
                at = in.size();
            }
            n = std::min(len, in.size() - at);
        }
        out.emplace_back(in.begin() + static_cast<std::ptrdiff_t>(at),
                         in.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    }
    return out;
}

unsigned char by_libpng[picture_bytes];
unsigned char by_page[picture_bytes];

// Both readers over the same bytes; the first disagreement fails the test.
void expect_same_verdict(const std::vector<unsigned char>& bytes, const picture_size& s, const std::string& what)
{
    std::memset(by_libpng, 0, sizeof by_libpng);
    std::memset(by_page, 0, sizeof by_page);
    const png_decoded native = png_decode(bytes.data(), bytes.size(), s.width, s.height, by_libpng);
    const png_read_result page = png_read(bytes.data(), bytes.size(), s.width, s.height, by_page);
    const int native_fault = static_cast<int>(native.fault);
    const int page_fault = static_cast<int>(page.fault);
    ASSERT_EQ(page_fault, native_fault) << what << " (" << s.name << "): libpng says "
                                        << (native.reason ? native.reason : "-") << ", the page's reader says "
                                        << (page.reason ? page.reason : "-");
    if (native.fault == png_fault::wrong_size) {
        ASSERT_EQ(page.width, native.width) << what;
        ASSERT_EQ(page.height, native.height) << what;
    }
    if (native.fault == png_fault::none) {
        ASSERT_EQ(std::memcmp(by_page, by_libpng, static_cast<std::size_t>(s.width) * s.height * 3), 0) << what;
    }
    if (page.fault == png_read_fault::damaged) {
        ASSERT_TRUE(page.reason != nullptr && page.reason[0] != '\0') << what;
        EXPECT_STREQ(page.reason, native.reason) << what;
    }
}

// Seeded mutations: bits flipped, bytes set, a run cut out or repeated, the
// file cut short.
std::vector<unsigned char> mutated(const std::vector<unsigned char>& in, std::uint32_t& seed)
{
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    std::vector<unsigned char> out = in;
    if (out.empty())
        return out;
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits && !out.empty(); ++e) {
        const std::size_t at = next() % out.size();
        switch (next() % 5) {
        case 0:
            out[at] ^= static_cast<unsigned char>(1u << (next() % 8));
            break;
        case 1:
            out[at] = static_cast<unsigned char>(next());
            break;
        case 2:
            out.resize(at);
            break;
        case 3: {
            const std::size_t n = std::min<std::size_t>(1 + next() % 16, out.size() - at);
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
        default: {
            const std::size_t n = std::min<std::size_t>(1 + next() % 16, out.size() - at);
            std::vector<unsigned char> run(out.begin() + static_cast<std::ptrdiff_t>(at),
                                           out.begin() + static_cast<std::ptrdiff_t>(at + n));
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
            break;
        }
        }
    }
    return out;
}

// Every picture of the seed inputs and of our artwork, in its slot.
struct sample {
    std::vector<unsigned char> bytes;
    const picture_size* size;
    std::string what;
};
std::vector<sample> samples()
{
    std::vector<sample> out;
    for (const std::string& path : files_in(AFTERGLOW_PNG_CORPUS)) {
        const auto parts = split_fuzz_input(read_file(path));
        for (int i = 0; i < 3; ++i)
            out.push_back({parts[i], &sizes[i], path});
    }
    for (const picture_size& s : sizes)
        out.push_back({read_file(std::string(AFTERGLOW_PICTURES) + "/" + s.name), &s, s.name});
    return out;
}
} // namespace

TEST(PageReader, ReadsTheFuzzSeedsAndOurArtworkAsLibpngDoes)
{
    for (const sample& s : samples())
        expect_same_verdict(s.bytes, *s.size, s.what);
}

TEST(PageReader, ReadsMutatedFilesAsLibpngDoes)
{
    std::uint32_t seed = 0x5eed;
    for (const sample& s : samples()) {
        // Fewer mutations of the large pictures: each read costs more.
        const int rounds = s.size->width == spark_width ? 3000 : 300;
        for (int r = 0; r < rounds; ++r) {
            const std::uint32_t at_seed = seed;
            expect_same_verdict(mutated(s.bytes, seed), *s.size, s.what + ", mutation seed " + std::to_string(at_seed));
            if (HasFatalFailure())
                return;
        }
    }
}

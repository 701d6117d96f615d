// Runs a fuzzer's entry points over files and folders of inputs, without
// libFuzzer: the suite replays the seeds and every input that once crashed.
// Linked with one harness (assets_fuzz.cpp, png_fuzz.cpp).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "tools/common/file_io.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size);

namespace {
int replayed = 0;

// Inputs larger than this are not fuzz inputs.
constexpr std::size_t input_limit = 64u << 20;

bool replay_file(const char* path)
{
    std::vector<unsigned char> bytes;
    if (read_whole(path, input_limit, bytes).fault != read_fault::none) {
        std::fprintf(stderr, "replay: cannot read %s\n", path);
        return false;
    }
    std::printf("%s (%zu bytes)\n", path, bytes.size());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++replayed;
    return true;
}

// A folder's regular files in name order, so that runs are repeatable.
bool replay_path(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return true; // an absent folder of regressions holds nothing to replay
    if (!S_ISDIR(st.st_mode))
        return replay_file(path);
    struct dirent** entries = nullptr;
    const int n = scandir(path, &entries, nullptr, alphasort);
    bool ok = n >= 0;
    for (int i = 0; i < n; ++i) {
        if (entries[i]->d_name[0] != '.' && std::strcmp(entries[i]->d_name, "README") != 0) {
            std::string full = std::string(path) + "/" + entries[i]->d_name;
            if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ok = replay_file(full.c_str()) && ok;
        }
        std::free(entries[i]);
    }
    std::free(entries);
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    bool ok = true;
    for (int i = 1; i < argc; ++i)
        ok = replay_path(argv[i]) && ok;
    std::printf("%d inputs replayed\n", replayed);
    return ok && replayed > 0 ? 0 : 1;
}

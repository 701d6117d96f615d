#include "output_checks.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "inputs.h"
#include "options.h"
#include "report.h"
#include "timeline/assets.h"

namespace {
// What tells two names of one file apart or together: the file itself when
// it exists, and the folder it is in (by inode when the folder exists, else
// by how it is written) with the name in it.
struct file_key {
    bool exists = false;
    bool device = false; // a character device: it may take any number of outputs
    dev_t dev = 0;
    ino_t ino = 0;
    bool folder_exists = false;
    dev_t folder_dev = 0;
    ino_t folder_ino = 0;
    char folder[PATH_MAX] = "";
    char name[PATH_MAX] = "";
};

// The key of path; folder_of_png is true when path is a folder (--png)
// whose frames are compared by their names in it.
void key_of(const char* path, file_key& key, bool whole_is_folder = false)
{
    key = file_key{};
    struct stat st;
    if (!whole_is_folder && stat(path, &st) == 0) {
        key.exists = true;
        key.device = S_ISCHR(st.st_mode);
        key.dev = st.st_dev;
        key.ino = st.st_ino;
    }
    const char* slash = std::strrchr(path, '/');
    if (whole_is_folder)
        std::snprintf(key.folder, sizeof key.folder, "%s", path);
    else if (slash == nullptr)
        std::snprintf(key.folder, sizeof key.folder, ".");
    else
        std::snprintf(key.folder, sizeof key.folder, "%.*s", static_cast<int>(slash - path + 1), path);
    if (!whole_is_folder)
        std::snprintf(key.name, sizeof key.name, "%s", slash == nullptr ? path : slash + 1);
    if (stat(key.folder, &st) == 0) {
        key.folder_exists = true;
        key.folder_dev = st.st_dev;
        key.folder_ino = st.st_ino;
    }
}

bool same_folder(const file_key& a, const file_key& b)
{
    if (a.folder_exists || b.folder_exists)
        return a.folder_exists && b.folder_exists && a.folder_dev == b.folder_dev && a.folder_ino == b.folder_ino;
    // Neither exists yet: compare them as written, trailing slashes aside.
    std::size_t la = std::strlen(a.folder), lb = std::strlen(b.folder);
    while (la > 1 && a.folder[la - 1] == '/')
        --la;
    while (lb > 1 && b.folder[lb - 1] == '/')
        --lb;
    return la == lb && std::strncmp(a.folder, b.folder, la) == 0;
}

bool same_file(const file_key& a, const file_key& b)
{
    if (a.device || b.device)
        return false;
    if (a.exists && b.exists && a.dev == b.dev && a.ino == b.ino)
        return true;
    return std::strcmp(a.name, b.name) == 0 && same_folder(a, b);
}

// The frame number that name is the PNG of ("frame-00042.png": 42), or 0.
long long png_frame_of(const char* name)
{
    long long frame = 0;
    int used = 0;
    if (std::sscanf(name, "frame-%lld.png%n", &frame, &used) != 1 || name[used] != '\0' || frame < 1)
        return 0;
    char expected[PATH_MAX];
    std::snprintf(expected, sizeof expected, "frame-%05lld.png", frame);
    return std::strcmp(expected, name) == 0 ? frame : 0;
}

// True if path names the file that standard output writes to, when that is
// a regular file, a pipe or a socket, where text and video would mix.
// Terminals and /dev/null may well be both.
bool is_standard_output(const char* path)
{
    struct stat out, st;
    if (fstat(STDOUT_FILENO, &out) != 0 || stat(path, &st) != 0)
        return false;
    if (!S_ISREG(out.st_mode) && !S_ISFIFO(out.st_mode) && !S_ISSOCK(out.st_mode))
        return false;
    return st.st_dev == out.st_dev && st.st_ino == out.st_ino;
}

// The option that writes to standard output, or nullptr.
const char* standard_output_user()
{
    if (options.checksums)
        return "--checksums";
    if (options.bench)
        return "--bench";
    if (options.raw_path != nullptr && std::strcmp(options.raw_path, "-") == 0)
        return "--raw -";
    return nullptr;
}

// Refuses the output file path of option when it clashes with another
// output or an input; false after reporting.
bool check_file(const char* option, const char* path)
{
    const char* text = standard_output_user();
    if (text != nullptr && is_standard_output(path)) {
        usage_error("'%s' '%s' is the file that standard output goes to, where '%s' writes; give them different "
                    "files",
                    option, path, text);
        return false;
    }
    file_key key, other;
    key_of(path, key);
    if (options.png_dir != nullptr) {
        key_of(options.png_dir, other, true);
        const long long frame = png_frame_of(key.name);
        if (!key.device && frame >= options.from && frame <= options.to && same_folder(key, other)) {
            usage_error("'%s' '%s' is the same file as frame %lld of '--png' '%s'; give them different files", option,
                        path, frame, options.png_dir);
            return false;
        }
    }
    for (const asset_file& a : asset_files) {
        char asset[PATH_MAX];
        if (!asset_path(asset_folder(), a.name, asset, sizeof asset))
            continue;
        key_of(asset, other);
        if (same_file(key, other)) {
            usage_error("'%s' '%s' is the same file as the asset file '%s' that the run reads; give another file",
                        option, path, asset);
            return false;
        }
    }
    return true;
}
} // namespace

int check_output_files()
{
    const char* raw = options.raw_path != nullptr && std::strcmp(options.raw_path, "-") != 0 ? options.raw_path
                                                                                             : nullptr;
    const char* video = options.video_path;
    if (raw != nullptr && !check_file("--raw", raw))
        return status_usage;
    if (video != nullptr && !check_file("--video", video))
        return status_usage;
    if (raw != nullptr && video != nullptr) {
        file_key a, b;
        key_of(raw, a);
        key_of(video, b);
        if (same_file(a, b))
            return usage_error("'--raw' '%s' and '--video' '%s' name the same file; give them different files", raw,
                               video);
    }
    return status_ok;
}

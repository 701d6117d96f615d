#include "tools/render/output_checks.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "timeline/assets.h"
#include "tools/common/report.h"
#include "tools/common/system_files.h"
#include "tools/common/tool_start.h"
#include "tools/render/inputs.h"
#include "tools/render/options.h"

namespace {
// What tells two names of one file apart or together: the file itself when
// it exists, and the folder it is in (by its identity when the folder
// exists, else by how it is written) with the name in it.
struct file_key {
    file_identity file;
    file_identity folder_id;
    char folder[PATH_MAX] = "";
    char name[PATH_MAX] = "";
};

// The key of path; whole_is_folder is true when path is a folder (--png)
// whose frames are compared by their names in it.
void key_of(const char* path, file_key& key, bool whole_is_folder = false)
{
    key = file_key{};
    if (!whole_is_folder)
        key.file = identify_path(path);
    const char* separator = last_path_separator(path);
    if (whole_is_folder)
        std::snprintf(key.folder, sizeof key.folder, "%s", path);
    else if (separator == nullptr)
        std::snprintf(key.folder, sizeof key.folder, ".");
    else
        std::snprintf(key.folder, sizeof key.folder, "%.*s", static_cast<int>(separator - path + 1), path);
    if (!whole_is_folder)
        std::snprintf(key.name, sizeof key.name, "%s", separator == nullptr ? path : separator + 1);
    key.folder_id = identify_path(key.folder);
}

bool same_identity(const file_identity& a, const file_identity& b)
{
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

// The length of folder as written, trailing separators aside.
std::size_t folder_length(const char* folder)
{
    std::size_t n = std::strlen(folder);
    while (n > 1 && is_path_separator(folder[n - 1]))
        --n;
    return n;
}

bool same_folder(const file_key& a, const file_key& b)
{
    if (a.folder_id.known || b.folder_id.known)
        return same_identity(a.folder_id, b.folder_id);
    // Neither exists yet: compare them as written.
    const std::size_t la = folder_length(a.folder), lb = folder_length(b.folder);
    return la == lb && std::strncmp(a.folder, b.folder, la) == 0;
}

bool is_device(const file_key& key)
{
    return key.file.kind == file_kind::device;
}

bool same_file(const file_key& a, const file_key& b)
{
    if (is_device(a) || is_device(b))
        return false;
    if (same_identity(a.file, b.file))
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
// a regular file or a pipe, where text and video would mix. Terminals and
// /dev/null (NUL) may well be both.
bool is_standard_output(const char* path)
{
    const file_identity out = identify_open_file(standard_output);
    if (out.kind != file_kind::regular && out.kind != file_kind::pipe)
        return false;
    return same_identity(out, identify_path(path));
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
        if (!is_device(key) && frame >= options.from && frame <= options.to && same_folder(key, other)) {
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

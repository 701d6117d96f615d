#include "tools/render/outputs.h"

#include <cstdio>
#include <cstring>

#include "timeline/assets.h"
#include "tools/common/file_io.h"
#include "tools/common/report.h"
#include "platform/system_files.h"
#include "tools/common/tool_start.h"
#include "tools/render/options.h"
#include "tools/render/run.h"

namespace {
// Where a path leads, for telling two names of one file apart or together:
// the file itself when it exists, and its resolved location (resolve_location)
// split into the folder and the name in it, with the folder's identity when
// it exists.
struct file_key {
    file_identity file;
    file_identity folder_id;
    char folder[path_bytes] = "";
    char name[path_bytes] = "";
};

// Whether the names a and b, n characters each, name one file: letter case
// aside where the system ignores it, and any separator equal to any other.
bool names_equal(const char* a, const char* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (is_path_separator(x) && is_path_separator(y))
            continue;
        if (file_names_ignore_case) {
            x = x >= 'A' && x <= 'Z' ? static_cast<char>(x - 'A' + 'a') : x;
            y = y >= 'A' && y <= 'Z' ? static_cast<char>(y - 'A' + 'a') : y;
        }
        if (x != y)
            return false;
    }
    return true;
}

// Writes into out the place path names once the outputs are made: the
// longest leading part of path that exists, resolved by the system (its
// links, "." and ".."), followed by the rest, whose "." and ".." are applied
// as written, since those folders are made as written ("x/../p" makes x,
// then p beside it), and whose names are cut as the system cuts them. Falls back to path itself when that does not fit.
void resolve_location(const char* path, char* out, std::size_t size)
{
    std::snprintf(out, size, "%s", path);
    char prefix[path_bytes];
    const std::size_t length = std::strlen(path);
    if (length >= sizeof prefix)
        return;
    const std::size_t root = static_cast<std::size_t>(path_root_length(path));
    // The ends of the leading parts, longest first: the whole path, then
    // each separator back to the root.
    std::size_t end = length;
    for (;;) {
        if (end == 0)
            std::snprintf(prefix, sizeof prefix, ".");
        else
            std::snprintf(prefix, sizeof prefix, "%.*s", static_cast<int>(end), path);
        if (resolve_existing_path(prefix, out, size))
            break;
        if (end <= root) {
            std::snprintf(out, size, "%s", path);
            return;
        }
        do
            --end;
        while (end > root && !is_path_separator(path[end]));
    }
    // The rest, a name at a time.
    std::size_t n = std::strlen(out);
    const std::size_t out_root = static_cast<std::size_t>(path_root_length(out));
    for (const char* p = path + end; *p != '\0';) {
        while (is_path_separator(*p))
            ++p;
        const char* word = p;
        while (*p != '\0' && !is_path_separator(*p))
            ++p;
        // Each name as the system will store it ("d." makes d on Windows).
        const std::size_t word_length = stored_name_length(word, static_cast<std::size_t>(p - word));
        if (word_length == 0 || (word_length == 1 && word[0] == '.'))
            continue;
        if (word_length == 2 && word[0] == '.' && word[1] == '.') {
            while (n > out_root && !is_path_separator(out[n - 1]))
                --n;
            while (n > out_root && is_path_separator(out[n - 1]))
                --n;
            out[n] = '\0';
            continue;
        }
        const bool separator = n > 0 && !is_path_separator(out[n - 1]);
        if (n + (separator ? 1 : 0) + word_length >= size) {
            std::snprintf(out, size, "%s", path);
            return;
        }
        if (separator)
            out[n++] = '/';
        std::memcpy(out + n, word, word_length);
        n += word_length;
        out[n] = '\0';
    }
}

// The key of path; whole_is_folder is true when path is a folder (--png)
// whose frames are compared by their names in it.
void key_of(const char* path, file_key& key, bool whole_is_folder = false)
{
    key = file_key{};
    char location[path_bytes];
    resolve_location(path, location, sizeof location);
    if (whole_is_folder) {
        std::snprintf(key.folder, sizeof key.folder, "%s", location);
    } else {
        key.file = identify_path(path);
        const char* separator = last_path_separator(location);
        const std::size_t root = static_cast<std::size_t>(path_root_length(location));
        if (separator == nullptr) {
            std::snprintf(key.folder, sizeof key.folder, ".");
            std::snprintf(key.name, sizeof key.name, "%s", location);
        } else {
            // The folder without its last separator, unless that is the root.
            std::size_t folder_length = static_cast<std::size_t>(separator - location);
            if (folder_length < root)
                folder_length = root;
            std::snprintf(key.folder, sizeof key.folder, "%.*s", static_cast<int>(folder_length), location);
            std::snprintf(key.name, sizeof key.name, "%s", separator + 1);
        }
    }
    key.folder_id = identify_path(key.folder);
}

bool same_identity(const file_identity& a, const file_identity& b)
{
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

bool same_name(const char* a, const char* b)
{
    const std::size_t n = std::strlen(a);
    return n == std::strlen(b) && names_equal(a, b, n);
}

bool same_folder(const file_key& a, const file_key& b)
{
    return same_identity(a.folder_id, b.folder_id) || same_name(a.folder, b.folder);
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
    return same_name(a.name, b.name) && same_folder(a, b);
}

// The frame number that name is the PNG of ("frame-00042.png": 42), or 0;
// letter case aside where the system ignores it.
long long png_frame_of(const char* name)
{
    char lower[path_bytes];
    const std::size_t length = std::strlen(name);
    if (length >= sizeof lower)
        return 0;
    for (std::size_t i = 0; i <= length; ++i)
        lower[i] = file_names_ignore_case && name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a')
                                                                              : name[i];
    long long frame = 0;
    int used = 0;
    if (std::sscanf(lower, "frame-%lld.png%n", &frame, &used) != 1 || lower[used] != '\0' || frame < 1)
        return 0;
    char expected[path_bytes];
    std::snprintf(expected, sizeof expected, "frame-%05lld.png", frame);
    return std::strcmp(expected, lower) == 0 ? frame : 0;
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
    if (identify_path(path).kind == file_kind::device && names_terminal(path)) {
        usage_error("'%s' '%s' is a terminal, which video would fill with binary; give a file, or '-' with "
                    "standard output redirected to a file or a pipe",
                    option, path);
        return false;
    }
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
        char asset[path_bytes];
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

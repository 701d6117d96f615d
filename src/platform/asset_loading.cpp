#include "platform/asset_loading.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "timeline/assets.h"
#include "timeline/demo.h"
#include "effects/fire.h"
#include "screen/picture.h"
#include "platform/system.h"

namespace {
constexpr const char current_folder[] = ".";
constexpr const char data_folder[] = "share/afterglow";
// The line of describe_missing_artwork at its longest.
constexpr std::size_t missing_artwork_bytes = asset_folder_candidates * asset_folder_bytes + 128;

// Appends the text made by format to out[0..size), keeping what is there;
// stops quietly at the end of the buffer.
void append(char* out, std::size_t size, const char* format, const char* value)
{
    const std::size_t used = std::strlen(out);
    if (used + 1 < size)
        std::snprintf(out + used, size - used, format, value);
}

// Adds folder to the search when its name fits.
void add_folder(asset_folder_search& search, const char* folder, std::size_t length)
{
    if (length + 1 > asset_folder_bytes)
        return;
    std::memcpy(search.searched[search.count], folder, length);
    search.searched[search.count][length] = '\0';
    search.entry_error[search.count] = 0;
    ++search.count;
}

// How many characters at the start of the absolute folder name its root,
// which has no parent: "/", a drive's "C:/", a share's "//server/share/"
// (program_folder writes '/' on every system).
std::size_t root_length(const char* folder)
{
    std::size_t n = 0;
    if (folder[0] != '\0' && folder[1] == ':')
        n = 2;
    else if (folder[0] == '/' && folder[1] == '/' && folder[2] != '/' && folder[2] != '\0') {
        // "//server/share/": the share is there or not.
        n = 2;
        for (int parts = 0; parts < 2; ++parts) {
            while (folder[n] != '\0' && folder[n] != '/')
                ++n;
            while (folder[n] == '/')
                ++n;
        }
        return n;
    }
    while (folder[n] == '/')
        ++n;
    return n;
}

// True when err, from read_regular_file, says that the file is there but
// could not be read; false for what reads as missing: no such file, a
// broken link, a folder, a FIFO or a device.
bool is_read_fault(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case EISDIR:
    case EINVAL:
    case ENXIO:
    case ENODEV:
        return false;
    default:
        return true;
    }
}

// True when folder holds at least one asset file, one that can be read as
// a regular file or one that is there but cannot be read (which the program
// then names).
bool holds_any_asset(const char* folder)
{
    for (const asset_file& a : asset_files) {
        char path[asset_path_bytes];
        const int n = std::snprintf(path, sizeof path, "%s/%s", folder, a.name);
        unsigned char unused = 0;
        if (n > 0 && static_cast<std::size_t>(n) < sizeof path &&
            (read_regular_file(path, &unused, 0) >= 0 || is_read_fault(errno)))
            return true;
    }
    return false;
}

// Whether the i-th folder of search holds any asset file; one that may not
// be entered holds none, and its entry_error says why.
bool search_holds_any_asset(asset_folder_search& search, int i)
{
    const int err = folder_entry_error(search.searched[i]);
    if (err == EACCES || err == EPERM) {
        search.entry_error[i] = err;
        return false;
    }
    return holds_any_asset(search.searched[i]);
}

// Zeroes the three buffers the asset files go into.
void clear_asset_buffers()
{
    std::memset(end_pic, 0, picture_bytes);
    std::memset(mask_pic, 0, picture_bytes);
    std::memset(spark_sprite, 0, spark_sprite_bytes);
}
} // namespace

void search_asset_folders(const char* program_folder, asset_folder_search& search)
{
    search.count = 0;
    search.chosen = -1;
    add_folder(search, current_folder, sizeof current_folder - 1);
    if (program_folder != nullptr) {
        // The parent is program_folder up to its last separator, trailing
        // separators aside; a root is its own parent: "/" and "/games" both
        // have "/", "C:/" and "C:/games" both "C:/".
        const std::size_t root = root_length(program_folder);
        std::size_t end = std::strlen(program_folder);
        while (end > root && program_folder[end - 1] == '/')
            --end;
        std::size_t parent = end;
        while (parent > root && program_folder[parent - 1] != '/')
            --parent;
        char data[asset_folder_bytes];
        const int n = std::snprintf(data, sizeof data, "%.*s%s", static_cast<int>(parent), program_folder, data_folder);
        if (n > 0 && static_cast<std::size_t>(n) < sizeof data)
            add_folder(search, data, static_cast<std::size_t>(n));
        add_folder(search, program_folder, end);
    }
    for (int i = 0; i < search.count; ++i) {
        if (search_holds_any_asset(search, i)) {
            search.chosen = i;
            return;
        }
    }
}

const char* chosen_asset_folder(const asset_folder_search& search)
{
    return search.chosen < 0 ? nullptr : search.searched[search.chosen];
}

void describe_missing_artwork(const asset_folder_search& search, char* out, std::size_t size)
{
    out[0] = '\0';
    append(out, size, "%s", "no artwork (");
    for (int i = 0; i < asset_count; ++i)
        append(out, size, i == 0 ? "%s" : ", %s", asset_files[i].name);
    append(out, size, "%s", ") in ");
    for (int i = 0; i < search.count; ++i) {
        const char* separator = i == 0 ? "" : i + 1 == search.count ? " or " : ", ";
        append(out, size, "%s", separator);
        const bool current = std::strcmp(search.searched[i], current_folder) == 0;
        append(out, size, "%s", current ? "the current folder" : search.searched[i]);
        if (search.entry_error[i] != 0)
            append(out, size, " (which cannot be entered: %s)", std::strerror(search.entry_error[i]));
    }
    append(out, size, "%s", "; playing without it");
}

void find_asset_folder(const char* argv0, asset_folder_search& search)
{
    char folder[asset_folder_bytes];
    search_asset_folders(program_folder(argv0, folder, sizeof folder) ? folder : nullptr, search);
}

void search_given_asset_folder(const char* folder, asset_folder_search& search)
{
    search.count = 0;
    search.chosen = -1;
    add_folder(search, folder, std::strlen(folder));
    if (search.count == 1 && search_holds_any_asset(search, 0))
        search.chosen = 0;
}

void report_missing_artwork(const char* program, const asset_folder_search& search)
{
    char line[missing_artwork_bytes];
    describe_missing_artwork(search, line, sizeof line);
    std::fprintf(stderr, "%s: %s\n", program, line);
}

void load_assets(const char* folder, asset_read_faults* faults)
{
    if (faults != nullptr)
        faults->count = 0;
    for (const asset_file& a : asset_files) {
        char path[asset_path_bytes];
        const int n = folder == nullptr ? std::snprintf(path, sizeof path, "%s", a.name)
                                        : std::snprintf(path, sizeof path, "%s/%s", folder, a.name);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path)
            continue;
        if (read_regular_file(path, a.buffer, a.bytes) >= 0 || faults == nullptr || !is_read_fault(errno))
            continue;
        const int err = errno;
        std::memcpy(faults->path[faults->count], path, static_cast<std::size_t>(n) + 1);
        faults->error[faults->count] = err;
        ++faults->count;
    }
}

void describe_unreadable_asset(const asset_read_faults& faults, int fault, char* out, std::size_t size)
{
    std::snprintf(out, size, "cannot read %s: %s", faults.path[fault], std::strerror(faults.error[fault]));
}

void report_unreadable_artwork(const char* program, const asset_read_faults& faults)
{
    for (int i = 0; i < faults.count; ++i) {
        char line[asset_path_bytes + 128];
        describe_unreadable_asset(faults, i, line, sizeof line);
        std::fprintf(stderr, "%s: %s; playing without it\n", program, line);
    }
}

void demo_start(const char* folder, asset_read_faults* faults)
{
    clear_asset_buffers();
    load_assets(folder, faults);
    demo_rewind();
}

void demo_start_carried(const carried_artwork& art)
{
    clear_asset_buffers();
    for (int i = 0; i < asset_count; ++i) {
        const asset_file& a = asset_files[i];
        std::memcpy(a.buffer, art.bytes[i], art.size[i] < a.bytes ? art.size[i] : a.bytes);
    }
    demo_rewind();
}

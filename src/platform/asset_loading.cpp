#include "platform/asset_loading.h"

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
// A folder's name, a separator and an asset file's name.
constexpr std::size_t asset_path_bytes = asset_folder_bytes + 32;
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
    ++search.count;
}

// True when folder holds at least one asset file that can be read as a
// regular file.
bool holds_any_asset(const char* folder)
{
    for (const asset_file& a : asset_files) {
        char path[asset_path_bytes];
        const int n = std::snprintf(path, sizeof path, "%s/%s", folder, a.name);
        unsigned char unused = 0;
        if (n > 0 && static_cast<std::size_t>(n) < sizeof path && read_regular_file(path, &unused, 0) >= 0)
            return true;
    }
    return false;
}
} // namespace

void search_asset_folders(const char* program_folder, asset_folder_search& search)
{
    search.count = 0;
    search.chosen = -1;
    add_folder(search, current_folder, sizeof current_folder - 1);
    if (program_folder != nullptr) {
        // The parent is program_folder up to its last separator, trailing
        // separators aside; "/" and "/games" both have the root as parent.
        std::size_t end = std::strlen(program_folder);
        while (end > 1 && program_folder[end - 1] == '/')
            --end;
        std::size_t parent = end;
        while (parent > 0 && program_folder[parent - 1] != '/')
            --parent;
        char data[asset_folder_bytes];
        const int n = std::snprintf(data, sizeof data, "%.*s%s", static_cast<int>(parent), program_folder, data_folder);
        if (n > 0 && static_cast<std::size_t>(n) < sizeof data)
            add_folder(search, data, static_cast<std::size_t>(n));
        add_folder(search, program_folder, end);
    }
    for (int i = 0; i < search.count; ++i) {
        if (holds_any_asset(search.searched[i])) {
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
    if (search.count == 1 && holds_any_asset(folder))
        search.chosen = 0;
}

void report_missing_artwork(const char* program, const asset_folder_search& search)
{
    char line[missing_artwork_bytes];
    describe_missing_artwork(search, line, sizeof line);
    std::fprintf(stderr, "%s: %s\n", program, line);
}

void load_assets(const char* folder)
{
    for (const asset_file& a : asset_files) {
        if (folder == nullptr) {
            read_regular_file(a.name, a.buffer, a.bytes);
        } else {
            char path[asset_path_bytes];
            const int n = std::snprintf(path, sizeof path, "%s/%s", folder, a.name);
            if (n > 0 && static_cast<std::size_t>(n) < sizeof path)
                read_regular_file(path, a.buffer, a.bytes);
        }
    }
}

void demo_start(const char* folder)
{
    std::memset(end_pic, 0, picture_bytes);
    std::memset(mask_pic, 0, picture_bytes);
    std::memset(spark_sprite, 0, spark_sprite_bytes);
    load_assets(folder);
    demo_rewind();
}

/*
 * Finds the folder the asset files are read from and builds the path of each file in it.
 * asset_folder fills found_folder on its first call unless --assets names a folder;
 * asset_folder_searched and report_if_no_artwork read the result back, and asset_path joins a
 * folder and a file name.
 */
#include <cstdio>

#include "inputs.h"
#include "options.h"
#include "platform/asset_loading.h"
#include "report.h"

namespace {
// Without --assets: the folders searched, once, and the one taken. With it:
// the folder given, searched alone.
asset_folder_search found_folder;
bool searched = false;
} // namespace

const char* asset_folder()
{
    if (options.assets != nullptr)
        return options.assets;
    if (!searched) {
        find_asset_folder(nullptr, found_folder);
        searched = true;
    }
    return chosen_asset_folder(found_folder);
}

const asset_folder_search& asset_folder_searched()
{
    if (options.assets != nullptr)
        search_given_asset_folder(options.assets, found_folder);
    else
        asset_folder();
    return found_folder;
}

void report_if_no_artwork()
{
    const asset_folder_search& search = asset_folder_searched();
    if (search.chosen < 0)
        report_missing_artwork(program_name, search);
}

bool asset_path(const char* folder, const char* name, char* path, std::size_t size)
{
    const int n = folder == nullptr ? std::snprintf(path, size, "%s", name)
                                    : std::snprintf(path, size, "%s/%s", folder, name);
    // snprintf returns the length it wanted, so a result of size or more means the path was cut
    // short: 10 characters into a size of 10 leaves no room for the terminating zero.
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

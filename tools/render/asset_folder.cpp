#include <cstdio>

#include "inputs.h"
#include "options.h"
#include "platform/asset_loading.h"

namespace {
// Without --assets: the folders searched, once, and the one taken.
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
    asset_folder();
    return found_folder;
}

bool asset_path(const char* folder, const char* name, char* path, std::size_t size)
{
    const int n = folder == nullptr ? std::snprintf(path, size, "%s", name)
                                    : std::snprintf(path, size, "%s/%s", folder, name);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

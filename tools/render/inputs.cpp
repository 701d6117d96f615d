#include "tools/render/inputs.h"

#include <cerrno>
#include <cstdio>

#include "platform/asset_loading.h"
#include "platform/default_artwork.h"
#include "timeline/assets.h"
#include "tools/common/file_io.h"
#include "tools/common/report.h"
#include "tools/common/system_files.h"
#include "tools/render/options.h"
#include "tools/render/run_end.h"

namespace {
// The folders searched, once, and the one taken: the demo's search, or the
// one folder --assets names.
asset_folder_search found_folder;
bool searched = false;

const asset_folder_search& asset_folder_searched()
{
    if (!searched) {
        if (options.assets != nullptr)
            search_given_asset_folder(options.assets, found_folder);
        else
            find_asset_folder(nullptr, found_folder);
        searched = true;
    }
    return found_folder;
}

// Why the folder --assets names cannot be read from: an errno value, or 0.
int assets_option_fault(const char* dir)
{
    const file_identity folder = identify_path(dir);
    if (folder.kind == file_kind::missing)
        return folder.error;
    if (folder.kind != file_kind::folder)
        return ENOTDIR;
    if (const int err = folder_access(dir); err != 0)
        return err;
    char path[path_bytes];
    for (const asset_file& a : asset_files)
        if (!asset_path(dir, a.name, path, sizeof path))
            return ENAMETOOLONG;
    return 0;
}
} // namespace

const char* asset_folder()
{
    if (options.assets != nullptr)
        return options.assets;
    return chosen_asset_folder(asset_folder_searched());
}

bool asset_path(const char* folder, const char* name, char* path, std::size_t size)
{
    const int n = folder == nullptr ? std::snprintf(path, size, "%s", name)
                                    : std::snprintf(path, size, "%s/%s", folder, name);
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

bool start_timeline()
{
    const char* dir = asset_folder();
    if (options.assets != nullptr) {
        if (const int err = assets_option_fault(dir); err != 0)
            return output_failed(err, "cannot read assets from '%s'", dir);
    }
    const asset_folder_search& search = asset_folder_searched();
    if (search.chosen < 0) {
        // --assets means that folder alone, black where its files are
        // missing; otherwise no folder found plays the artwork carried.
        if (options.assets == nullptr) {
            demo_start_carried(default_artwork);
            return true;
        }
        report_missing_artwork(program_name, search);
    }
    // A file that is there but cannot be read would leave its picture black
    // as if it were missing: the frames would not be the artwork's.
    static asset_read_faults faults;
    demo_start(dir, &faults);
    for (int i = 0; i < faults.count; ++i)
        output_failed(faults.error[i], "cannot read '%s'", faults.path[i]);
    return faults.count == 0;
}

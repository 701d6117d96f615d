#include "inputs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "options.h"
#include "platform/windows/files.h"
#include "platform/windows/program_location.h"
#include "report.h"
#include "run_end.h"
#include "timeline/asset_folder.h"
#include "timeline/demo.h"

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
        wchar_t wide[wide_path_capacity];
        int err = 0;
        DWORD attributes = INVALID_FILE_ATTRIBUTES;
        if (std::strlen(dir) + sizeof "/vorpa2.raw" > PATH_MAX || !widen_path(dir, wide, wide_path_capacity))
            err = ENAMETOOLONG;
        else if ((attributes = GetFileAttributesW(wide)) == INVALID_FILE_ATTRIBUTES)
            err = errno_from_last_error();
        else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            err = ENOTDIR;
        if (err != 0)
            return output_failed(err, "cannot read assets from '%s'", dir);
    } else if (dir == nullptr) {
        char line[1024];
        describe_missing_artwork(found_folder, line, sizeof line);
        report("%s", line);
    }
    demo_start(dir);
    return true;
}

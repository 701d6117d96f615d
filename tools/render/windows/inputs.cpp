/*
 * Checks, only when the assets option is set, that the folder asset_folder() gives exists and is a
 * directory, then starts the demo on that folder.
 */
#include "inputs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <windows.h>

#include "options.h"
#include "platform/windows/files.h"
#include "report.h"
#include "run_end.h"
#include "platform/asset_loading.h"

bool start_timeline()
{
    const char* dir = asset_folder();
    if (options.assets != nullptr) {
        wchar_t wide[wide_path_capacity];
        int err = 0;
        DWORD attributes = INVALID_FILE_ATTRIBUTES;
        // The longest name built from dir adds "/vorpa2.raw", and sizeof counts its NUL (12
        // bytes), so dir may have at most PATH_MAX - 12 characters.
        if (std::strlen(dir) + sizeof "/vorpa2.raw" > PATH_MAX || !widen_path(dir, wide, wide_path_capacity))
            err = ENAMETOOLONG;
        else if ((attributes = GetFileAttributesW(wide)) == INVALID_FILE_ATTRIBUTES)
            err = errno_from_last_error();
        else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            err = ENOTDIR;
        if (err != 0)
            return output_failed(err, "cannot read assets from '%s'", dir);
    }
    report_if_no_artwork();
    demo_start(dir);
    return true;
}

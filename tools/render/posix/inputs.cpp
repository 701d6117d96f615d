/*
 * When --assets names a folder, checks that it is a folder that can be entered and that every
 * asset's path fits PATH_MAX, then starts the demo from it.
 */
#include "inputs.h"

#include <cerrno>
#include <climits>

#include <sys/stat.h>
#include <unistd.h>

#include "options.h"
#include "run_end.h"
#include "timeline/assets.h"
#include "platform/asset_loading.h"

bool start_timeline()
{
    const char* dir = asset_folder();
    if (options.assets != nullptr) {
        struct stat st;
        int err = 0;
        if (stat(dir, &st) != 0)
            err = errno;
        else if (!S_ISDIR(st.st_mode))
            err = ENOTDIR;
        else if (access(dir, X_OK) != 0)
            err = errno;
        // Once err is set, the remaining assets are skipped, so the first failure is the one
        // reported.
        char path[PATH_MAX];
        for (const asset_file& a : asset_files)
            if (err == 0 && !asset_path(dir, a.name, path, sizeof path))
                err = ENAMETOOLONG;
        if (err != 0)
            return output_failed(err, "cannot read assets from '%s'", dir);
    }
    report_if_no_artwork();
    demo_start(dir);
    return true;
}

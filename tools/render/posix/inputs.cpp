#include "inputs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "options.h"
#include "run_end.h"
#include "timeline/assets.h"
#include "platform/asset_loading.h"

namespace {
// True if folder holds at least one of the asset files as a regular file.
bool any_asset_found(const char* folder)
{
    for (const asset_file& a : asset_files) {
        char path[PATH_MAX];
        struct stat st;
        if (asset_path(folder, a.name, path, sizeof path) && stat(path, &st) == 0 && S_ISREG(st.st_mode))
            return true;
    }
    return false;
}

// Prints one line saying that none of the asset files is in any of the
// folders searched (nullptr: the current folder, named by its full path).
void report_no_assets(const char* const* folders, int count)
{
    char names[PATH_MAX] = "";
    for (const asset_file& a : asset_files)
        std::snprintf(names + std::strlen(names), sizeof names - std::strlen(names), "%s%s", names[0] ? ", " : "",
                      a.name);
    char searched[PATH_MAX * asset_folder_candidates] = "";
    for (int i = 0; i < count; ++i) {
        char here[PATH_MAX];
        const char* folder = folders[i] != nullptr ? folders[i] : getcwd(here, sizeof here) ? here : ".";
        std::snprintf(searched + std::strlen(searched), sizeof searched - std::strlen(searched), "%s'%s'",
                      i > 0 ? ", " : "", folder);
    }
    report("none of the asset files (%s) is in %s; the pictures they hold stay black", names, searched);
}
} // namespace

bool start_timeline()
{
    const char* dir = asset_folder();
    if (options.assets == nullptr) {
        if (dir == nullptr) {
            // The current folder ("." in the search) is named by its full path.
            const asset_folder_search& search = asset_folder_searched();
            const char* folders[asset_folder_candidates];
            for (int i = 0; i < search.count; ++i)
                folders[i] = std::strcmp(search.searched[i], ".") == 0 ? nullptr : search.searched[i];
            report_no_assets(folders, search.count);
        }
    } else {
        struct stat st;
        int err = 0;
        if (stat(dir, &st) != 0)
            err = errno;
        else if (!S_ISDIR(st.st_mode))
            err = ENOTDIR;
        else if (access(dir, X_OK) != 0)
            err = errno;
        char path[PATH_MAX];
        for (const asset_file& a : asset_files)
            if (err == 0 && !asset_path(dir, a.name, path, sizeof path))
                err = ENAMETOOLONG;
        if (err != 0)
            return output_failed(err, "cannot read assets from '%s'", dir);
        if (!any_asset_found(dir))
            report_no_assets(&dir, 1);
    }
    demo_start(dir);
    return true;
}

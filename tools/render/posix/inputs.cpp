#include "inputs.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "options.h"
#include "platform/posix/program_location.h"
#include "report.h"
#include "run_end.h"
#include "timeline/demo.h"

bool start_timeline()
{
    const char* dir = options.assets;
    asset_folder_search search; // holds the folder dir may point to
    if (dir != nullptr) {
        struct stat st;
        int err = 0;
        if (stat(dir, &st) != 0)
            err = errno;
        else if (!S_ISDIR(st.st_mode))
            err = ENOTDIR;
        else if (access(dir, X_OK) != 0)
            err = errno;
        else if (std::strlen(dir) + sizeof "/vorpa2.raw" > PATH_MAX)
            err = ENAMETOOLONG;
        if (err != 0)
            return output_failed(err, "cannot read assets from '%s'", dir);
    } else {
        find_asset_folder(nullptr, search);
        dir = chosen_asset_folder(search);
        if (dir == nullptr) {
            char line[asset_folder_candidates * asset_folder_bytes + 128];
            describe_missing_artwork(search, line, sizeof line);
            report("%s", line);
        }
    }
    demo_start(dir);
    return true;
}

#include "output_checks.h"

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "options.h"
#include "report.h"

namespace {
// True if path names the file that standard output writes to, when that is
// a regular file, a pipe or a socket, where text and video would mix.
// Terminals and /dev/null may well be both.
bool is_standard_output(const char* path)
{
    struct stat out, st;
    if (fstat(STDOUT_FILENO, &out) != 0 || stat(path, &st) != 0)
        return false;
    if (!S_ISREG(out.st_mode) && !S_ISFIFO(out.st_mode) && !S_ISSOCK(out.st_mode))
        return false;
    return st.st_dev == out.st_dev && st.st_ino == out.st_ino;
}

// Refuses an output file that is the file where --checksums or --bench
// write their text.
bool shares_standard_output(const char* option, const char* path)
{
    if (!options.checksums && !options.bench)
        return false;
    if (!is_standard_output(path))
        return false;
    usage_error("'%s' '%s' is the file that standard output goes to, where '%s' writes; give them different files",
                option, path, options.checksums ? "--checksums" : "--bench");
    return true;
}
} // namespace

int check_output_files()
{
    if (options.raw_path != nullptr && std::strcmp(options.raw_path, "-") != 0 &&
        shares_standard_output("--raw", options.raw_path))
        return status_usage;
    if (options.video_path != nullptr && shares_standard_output("--video", options.video_path))
        return status_usage;
    return status_ok;
}

#include "output_checks.h"

#include <cstring>

#include <io.h>
#include <windows.h>

#include "options.h"
#include "platform/windows/files.h"
#include "report.h"

namespace {
// True if path names the disk file that standard output writes to, where
// text and video would mix. Consoles and NUL may well be both.
bool is_standard_output(const char* path)
{
    const auto out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    if (out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_DISK)
        return false;
    wchar_t wide[wide_path_capacity];
    if (!widen_path(path, wide, wide_path_capacity))
        return false;
    // Opened for no access at all: only to ask which file it is.
    const HANDLE named = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    const bool same = GetFileInformationByHandle(out, &a) && GetFileInformationByHandle(named, &b) &&
        a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
        a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(named);
    return same;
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

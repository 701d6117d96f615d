#include "outputs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <zlib.h>

#include "file_io.h"
#include "options.h"
#include "platform/windows/files.h"
#include "png_io.h"
#include "run_end.h"
#include "screen/screen.h"
#include "video_out.h"

namespace {
// The longest PNG name a frame number can give, and its temporary's.
constexpr const char longest_png_temp[] = "/.frame-2147483647.png.XXXXXX";

int raw_fd = -1;
HANDLE raw_handle = INVALID_HANDLE_VALUE; // a disk file opened by this run: removed if the run fails
const char* raw_name = "";
staged_file png_stage; // the PNG being written

bool is_separator(char c)
{
    return c == '/' || c == '\\';
}

// Creates the PNG folder and any missing parents, then checks that a frame
// can be written in it.
bool prepare_png_folder()
{
    const char* dir = options.png_dir;
    char path[PATH_MAX];
    const int n = std::snprintf(path, sizeof path, "%s", dir);
    if (n < 0 || static_cast<std::size_t>(n) + sizeof longest_png_temp > sizeof path)
        return output_failed(ENAMETOOLONG, "cannot use '%s' as PNG folder", dir);
    wchar_t wide[wide_path_capacity];
    for (int i = 1; i <= n; ++i) {
        if (!is_separator(path[i]) && path[i] != '\0')
            continue;
        // A drive ("C:") is there or not; it is never made.
        if (path[i - 1] == ':' || is_separator(path[i - 1]))
            continue;
        const char kept = path[i];
        path[i] = '\0';
        if (!widen_path(path, wide, wide_path_capacity))
            return output_failed(ENAMETOOLONG, "cannot create folder '%s'", path);
        if (_wmkdir(wide) != 0 && errno != EEXIST)
            return output_failed(errno, "cannot create folder '%s'", path);
        path[i] = kept;
    }
    if (!widen_path(dir, wide, wide_path_capacity))
        return output_failed(ENAMETOOLONG, "cannot use '%s' as PNG folder", dir);
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return output_failed(errno_from_last_error(), "cannot use '%s' as PNG folder", dir);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return output_failed(ENOTDIR, "cannot use '%s' as PNG folder", dir);
    std::snprintf(path, sizeof path, "%s/frame-%05d.png", dir, options.from);
    if (!stage_open(png_stage, path))
        return output_failed(errno, "cannot write in folder '%s'", dir);
    stage_discard(png_stage);
    return true;
}

// Opens the raw video output: standard output, or the named file, created
// or truncated, in binary mode. A disk file is opened with the right to
// delete it, so that a failed run removes exactly the file it wrote.
bool open_raw_output()
{
    if (std::strcmp(options.raw_path, "-") == 0) {
        raw_fd = 1;
        raw_name = "standard output";
        return true;
    }
    raw_name = options.raw_path;
    wchar_t wide[wide_path_capacity];
    if (!widen_path(options.raw_path, wide, wide_path_capacity))
        return output_failed(ENAMETOOLONG, "cannot open '%s' for writing", options.raw_path);
    const HANDLE h = CreateFileW(wide, GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return output_failed(errno_from_last_error(), "cannot open '%s' for writing", options.raw_path);
    raw_fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (raw_fd < 0) {
        CloseHandle(h);
        return output_failed(EMFILE, "cannot open '%s' for writing", options.raw_path);
    }
    if (GetFileType(h) == FILE_TYPE_DISK)
        raw_handle = h;
    return true;
}

// Writes screen_buf as DIR/frame-NNNNN.png: encoded into an exclusive
// temporary beside it, which is flushed to the disk and renamed into place.
bool write_png_frame(std::int64_t frame)
{
    char target[PATH_MAX];
    std::snprintf(target, sizeof target, "%s/frame-%05lld.png", options.png_dir, static_cast<long long>(frame));
    if (!stage_open(png_stage, target))
        return output_failed(errno, "cannot write '%s'", target);
    const unsigned char* png = nullptr;
    std::size_t png_size = 0;
    const char* reason = nullptr;
    if (!png_encode(screen_buf, screen_width, screen_height, &png, &png_size, &reason))
        return output_failed(0, "cannot write '%s': PNG encoder: %s", target, reason);
    if (!write_all(png_stage.fd, png, png_size) || !stage_commit(png_stage))
        return output_failed(errno, "cannot write '%s'", target);
    return true;
}

// Removes the raw file if this run opened it, through its own handle (the
// file is deleted when it is closed); if that is refused it is emptied.
void abandon_raw()
{
    if (raw_handle != INVALID_HANDLE_VALUE) {
        FILE_DISPOSITION_INFO remove = {};
        remove.DeleteFile = TRUE;
        if (!SetFileInformationByHandle(raw_handle, FileDispositionInfo, &remove, sizeof remove) &&
            _chsize_s(raw_fd, 0) != 0)
            report_error(errno, "cannot empty '%s'", options.raw_path);
        _close(raw_fd);
        raw_fd = -1;
    }
    raw_handle = INVALID_HANDLE_VALUE;
}
} // namespace

bool open_outputs()
{
    if (options.png_dir != nullptr && !prepare_png_folder())
        return false;
    if (options.raw_path != nullptr && !open_raw_output())
        return false;
    return options.video_path == nullptr || video_open(options.video_path, options.fps, options.scale);
}

bool write_frame(std::int64_t frame)
{
    if (options.checksums) {
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), screen_buf, picture_bytes);
        if (std::printf("%lld %08lx\n", static_cast<long long>(frame), crc) < 0)
            return output_failed(errno, "cannot write standard output");
    }
    if (options.png_dir != nullptr && !write_png_frame(frame))
        return false;
    if (options.raw_path != nullptr && !write_all(raw_fd, screen_buf, picture_bytes))
        return output_failed(errno, "cannot write '%s'", raw_name);
    return options.video_path == nullptr || video_write_frame();
}

bool finish_outputs()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return output_failed(errno, "cannot write standard output");
    if (options.video_path != nullptr && !video_finish())
        return false;
    if (raw_handle != INVALID_HANDLE_VALUE) {
        raw_handle = INVALID_HANDLE_VALUE;
        const int closed = _close(raw_fd);
        raw_fd = -1;
        if (closed != 0)
            return output_failed(errno, "cannot write '%s'", raw_name);
    } else if (raw_fd > 2) {
        _close(raw_fd);
    }
    raw_fd = -1;
    return true;
}

void abandon_outputs()
{
    stage_discard(png_stage);
    abandon_raw();
    video_abandon();
}

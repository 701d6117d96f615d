#include "outputs.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "file_io.h"
#include "options.h"
#include "png_io.h"
#include "run_end.h"
#include "screen/screen.h"
#include "tool_start.h"
#include "video_out.h"

namespace {
// The longest PNG name a frame number can give, and its temporary's.
constexpr const char longest_png_temp[] = "/.frame-2147483647.png.XXXXXX";

int raw_fd = -1;
bool raw_is_file = false; // a regular file opened by this run: removed if the run fails
struct stat raw_stat;     // that file, to make sure that the name removed is still it
const char* raw_name = "";
staged_file png_stage; // the PNG being written

// Creates the PNG folder and any missing parents, then checks that a frame
// can be written in it.
bool prepare_png_folder()
{
    const char* dir = options.png_dir;
    char path[PATH_MAX];
    const int n = std::snprintf(path, sizeof path, "%s", dir);
    if (n < 0 || static_cast<std::size_t>(n) + sizeof longest_png_temp > sizeof path)
        return output_failed(ENAMETOOLONG, "cannot use '%s' as PNG folder", dir);
    for (int i = 1; i <= n; ++i) {
        if (path[i] != '/' && path[i] != '\0')
            continue;
        const char kept = path[i];
        path[i] = '\0';
        if (mkdir(path, 0777) != 0 && errno != EEXIST)
            return output_failed(errno, "cannot create folder '%s'", path);
        path[i] = kept;
    }
    struct stat st;
    if (stat(dir, &st) != 0)
        return output_failed(errno, "cannot use '%s' as PNG folder", dir);
    if (!S_ISDIR(st.st_mode))
        return output_failed(ENOTDIR, "cannot use '%s' as PNG folder", dir);
    std::snprintf(path, sizeof path, "%s/frame-%05d.png", dir, options.from);
    if (!stage_open(png_stage, path))
        return output_failed(errno, "cannot write in folder '%s'", dir);
    stage_discard(png_stage);
    return true;
}

// Opens the raw video output: standard output, or the named file, created
// or truncated.
bool open_raw_output()
{
    if (std::strcmp(options.raw_path, "-") == 0) {
        raw_fd = STDOUT_FILENO;
        raw_name = "standard output";
        return true;
    }
    raw_name = options.raw_path;
    raw_fd = open(options.raw_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (raw_fd < 0)
        return output_failed(errno, "cannot open '%s' for writing", options.raw_path);
    raw_is_file = fstat(raw_fd, &raw_stat) == 0 && S_ISREG(raw_stat.st_mode);
    return true;
}

// Writes screen_buf as DIR/frame-NNNNN.png: encoded into an exclusive
// temporary beside it, which is renamed into place once complete. The
// frames reach the disk together, in one sync at the end of the run.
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
    if (!write_all(png_stage.fd, png, png_size) || !stage_commit(png_stage, stage_sync::later))
        return output_failed(errno, "cannot write '%s'", target);
    return true;
}

// Removes the raw file if this run opened it; a file reached through a link
// (say /dev/stdout) is emptied instead, as its open left it.
void abandon_raw()
{
    if (raw_is_file) {
        struct stat st;
        if (lstat(options.raw_path, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == raw_stat.st_dev &&
            st.st_ino == raw_stat.st_ino)
            unlink(options.raw_path);
        else if (raw_fd >= 0 && ftruncate(raw_fd, 0) != 0)
            report_error(errno, "cannot empty '%s'", options.raw_path);
        if (raw_fd >= 0)
            close(raw_fd);
        raw_fd = -1;
    }
    raw_is_file = false;
}
} // namespace

bool open_outputs()
{
    // Text for a closed standard output would be lost (it is /dev/null now).
    const bool text_out = options.checksums || options.bench ||
        (options.raw_path != nullptr && std::strcmp(options.raw_path, "-") == 0);
    if (text_out && standard_output_was_closed())
        return output_failed(0, "cannot write standard output: it is closed");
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
    if (options.png_dir != nullptr && !sync_folder(options.png_dir))
        return output_failed(errno, "cannot write the PNG frames in '%s'", options.png_dir);
    // The video first: its encoder is the likeliest to fail, and the raw
    // file is then still removed with it.
    if (options.video_path != nullptr && !video_finish())
        return false;
    if (raw_is_file && close(raw_fd) != 0) {
        raw_fd = -1;
        return output_failed(errno, "cannot write '%s'", raw_name);
    }
    raw_is_file = false;
    raw_fd = -1;
    return true;
}

void abandon_outputs()
{
    stage_discard(png_stage);
    abandon_raw();
    video_abandon();
}

#include "tools/render/outputs.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "screen/screen.h"
#include "tools/common/file_io.h"
#include "tools/common/png_io.h"
#include "platform/system_files.h"
#include "tools/common/tool_start.h"
#include "tools/render/options.h"
#include "tools/render/run.h"

namespace {
// The longest PNG name a frame number can give, and its temporary's.
constexpr const char longest_png_temp[] = "/.frame-2147483647.png.XXXXXX";
// "2147483647 ffffffff\n"
constexpr std::size_t checksum_line_bytes = 32;

int raw_fd = -1;
bool raw_is_file = false; // a regular file opened by this run: removed if the run fails
file_identity raw_file;   // which file that is
const char* raw_name = "";
staged_file png_stage; // the PNG being written
// The folders of --png that this run made: those whose paths are
// options.png_dir cut at this length or longer; 0 when it made none.
std::size_t png_made_from = 0;

// One output of a run: whether the command line asks for it, and its four
// steps, each of which reports its failure and returns false.
struct output {
    bool (*wanted)();
    bool (*open)();                          // before the first frame
    bool (*write_frame)(std::int64_t frame); // the frame in screen_buf
    bool (*finish)();                        // after the last frame
    void (*abandon)();                       // what a failed run leaves is removed
};

void nothing_to_abandon() { }

// Standard output: the checksum lines, the --bench table and raw video
// sent there. Text for a closed standard output would be lost (it is the
// null device now).
bool standard_output_wanted()
{
    return options.checksums || options.bench ||
        (options.raw_path != nullptr && std::strcmp(options.raw_path, "-") == 0);
}

bool open_standard_output()
{
    if (standard_output_was_closed())
        return output_failed(0, "cannot write standard output: it is closed");
    return true;
}

// Writes "FRAME CRC" as a line of its own; written straight to the
// descriptor, as raw video is, so that a reader that went away ends both
// the same way.
bool write_checksum(std::int64_t frame)
{
    if (!options.checksums)
        return true;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), screen_buf, picture_bytes);
    char line[checksum_line_bytes];
    const int n = std::snprintf(line, sizeof line, "%lld %08lx\n", static_cast<long long>(frame), crc);
    if (!write_all(standard_output, line, static_cast<std::size_t>(n)))
        return output_failed(errno, "cannot write standard output");
    return true;
}

// What --bench printed through the C library.
bool flush_standard_output()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return output_failed(errno, "cannot write standard output");
    return true;
}

bool png_wanted()
{
    return options.png_dir != nullptr;
}

// Creates the PNG folder and any missing parents, then checks that a frame
// can be written in it and that the frames can be carried to the disk at
// the end: a folder that cannot be read (mode 0733) takes frames but no
// sync, and is refused before any frame is written.
bool open_png_folder()
{
    const char* dir = options.png_dir;
    char path[path_bytes];
    const int n = std::snprintf(path, sizeof path, "%s", dir);
    if (n < 0 || static_cast<std::size_t>(n) + sizeof longest_png_temp > sizeof path)
        return output_failed(ENAMETOOLONG, "cannot use '%s' as PNG folder", dir);
    for (int i = path_root_length(path) + 1; i <= n; ++i) {
        if ((!is_path_separator(path[i]) && path[i] != '\0') || is_path_separator(path[i - 1]))
            continue;
        const char kept = path[i];
        path[i] = '\0';
        if (make_folder(path)) {
            if (png_made_from == 0)
                png_made_from = static_cast<std::size_t>(i);
        } else if (errno != EEXIST) {
            return output_failed(errno, "cannot create folder '%s'", path);
        }
        path[i] = kept;
    }
    const file_identity folder = identify_path(dir);
    if (folder.kind == file_kind::missing)
        return output_failed(folder.error, "cannot use '%s' as PNG folder", dir);
    if (folder.kind != file_kind::folder)
        return output_failed(ENOTDIR, "cannot use '%s' as PNG folder", dir);
    std::snprintf(path, sizeof path, "%s/frame-%05d.png", dir, options.from);
    if (!stage_open(png_stage, path))
        return output_failed(errno, "cannot write in folder '%s'", dir);
    stage_discard(png_stage);
    if (const int err = folder_sync_access(dir); err != 0)
        return output_failed(err, "cannot open folder '%s' to carry its frames to the disk", dir);
    return true;
}

// Writes screen_buf as DIR/frame-NNNNN.png: encoded into an exclusive
// temporary beside it, which is renamed into place once complete. The
// frames reach the disk together, in one sync at the end of the run (where
// the system can; else each as it is renamed).
bool write_png_frame(std::int64_t frame)
{
    char target[path_bytes];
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

bool sync_png_folder()
{
    if (!sync_folder(options.png_dir))
        return output_failed(errno, "cannot write the PNG frames in '%s'", options.png_dir);
    return true;
}

// The PNG being written; completed frames stay. The folders this run made
// for them go when they are left empty, the deepest first.
void discard_png()
{
    stage_discard(png_stage);
    if (png_made_from == 0)
        return;
    char path[path_bytes];
    std::snprintf(path, sizeof path, "%s", options.png_dir);
    std::size_t end = std::strlen(path);
    while (end > png_made_from && is_path_separator(path[end - 1]))
        --end;
    for (;;) {
        path[end] = '\0';
        if (!remove_empty_folder(path) || end <= png_made_from)
            break;
        while (end > png_made_from && !is_path_separator(path[end - 1]))
            --end;
        while (end > png_made_from && is_path_separator(path[end - 1]))
            --end;
    }
    png_made_from = 0;
}

bool video_wanted()
{
    return options.video_path != nullptr;
}

bool open_video()
{
    return video_open(options.video_path, options.fps, options.scale);
}

bool write_video_frame(std::int64_t)
{
    return video_write_frame();
}

bool raw_wanted()
{
    return options.raw_path != nullptr;
}

// Opens the raw video output: standard output, or the named file, created
// or truncated.
bool open_raw()
{
    if (std::strcmp(options.raw_path, "-") == 0) {
        raw_fd = standard_output;
        raw_name = "standard output";
        return true;
    }
    raw_name = options.raw_path;
    raw_fd = open_output_file(options.raw_path);
    if (raw_fd < 0)
        return output_failed(errno, "cannot open '%s' for writing", options.raw_path);
    raw_file = identify_open_file(raw_fd);
    raw_is_file = raw_file.kind == file_kind::regular;
    return true;
}

bool write_raw_frame(std::int64_t)
{
    if (!write_all(raw_fd, screen_buf, picture_bytes))
        return output_failed(errno, "cannot write '%s'", raw_name);
    return true;
}

// Closes a raw file this run opened. A failed close of a regular file may
// have lost frames: the file is removed, if its name is still that file.
bool finish_raw()
{
    const bool file = raw_is_file;
    raw_is_file = false;
    const int fd = raw_fd;
    raw_fd = -1;
    if (fd == standard_output || close_file(fd) == 0 || !file)
        return true;
    const int e = errno;
    const file_identity named = identify_link(options.raw_path);
    if (named.kind == file_kind::regular && named.volume == raw_file.volume && named.index == raw_file.index)
        remove_file(options.raw_path);
    return output_failed(e, "cannot write '%s'", raw_name);
}

// Removes the raw file if this run opened it; one that cannot be removed
// (say, reached through a link such as /dev/stdout) is emptied instead.
void abandon_raw()
{
    if (raw_is_file) {
        if (!remove_open_file(raw_fd, options.raw_path) && !empty_open_file(raw_fd))
            report_error(errno, "cannot empty '%s'", options.raw_path);
        close_file(raw_fd);
        raw_fd = -1;
    }
    raw_is_file = false;
}

// The outputs in the order they are opened, written and finished. The
// video is finished before the raw file is closed: its encoder is the
// likeliest to fail, and the raw file is then still removed with it.
constexpr output outputs[] = {
    {standard_output_wanted, open_standard_output, write_checksum, flush_standard_output, nothing_to_abandon},
    {png_wanted, open_png_folder, write_png_frame, sync_png_folder, discard_png},
    {video_wanted, open_video, write_video_frame, video_finish, video_abandon},
    {raw_wanted, open_raw, write_raw_frame, finish_raw, abandon_raw},
};
} // namespace

bool open_outputs()
{
    for (const output& o : outputs)
        if (o.wanted() && !o.open())
            return false;
    return true;
}

bool write_frame(std::int64_t frame)
{
    for (const output& o : outputs)
        if (o.wanted() && !o.write_frame(frame))
            return false;
    return true;
}

bool finish_outputs()
{
    for (const output& o : outputs)
        if (o.wanted() && !o.finish())
            return false;
    return true;
}

void abandon_outputs()
{
    for (const output& o : outputs)
        o.abandon();
}

// --- Video formats

namespace {
// FFV1 keeps every byte: bgr0 is the frame's blue, green, red with a padding
// byte, so no colour conversion happens. Every frame is a key frame.
constexpr const char* mkv_args[] = {"-c:v", "ffv1", "-level", "3", "-g", "1", "-pix_fmt", "bgr0", nullptr};
// The lossy codecs take YUV 4:2:0; the conversion uses the BT.709 matrix,
// which players assume for pictures of this size, and says so in the file.
constexpr const char* mp4_args[] = {"-vf",
                                    "scale=out_color_matrix=bt709:out_range=tv",
                                    "-c:v",
                                    "libx264",
                                    "-preset",
                                    "slow",
                                    "-crf",
                                    "16",
                                    "-pix_fmt",
                                    "yuv420p",
                                    "-colorspace",
                                    "bt709",
                                    "-color_primaries",
                                    "bt709",
                                    "-color_trc",
                                    "bt709",
                                    "-movflags",
                                    "+faststart",
                                    nullptr};
constexpr const char* webm_args[] = {"-vf",
                                     "scale=out_color_matrix=bt709:out_range=tv",
                                     "-c:v",
                                     "libvpx-vp9",
                                     "-crf",
                                     "20",
                                     "-b:v",
                                     "0",
                                     "-deadline",
                                     "good",
                                     "-cpu-used",
                                     "2",
                                     "-row-mt",
                                     "1",
                                     "-pix_fmt",
                                     "yuv420p",
                                     "-colorspace",
                                     "bt709",
                                     "-color_primaries",
                                     "bt709",
                                     "-color_trc",
                                     "bt709",
                                     nullptr};

constexpr video_format formats[] = {
    {".mkv", "matroska", mkv_args},
    {".mp4", "mp4", mp4_args},
    {".webm", "webm", webm_args},
};

// True if the text ends in the lower-case suffix, letters taken without
// regard to case.
bool ends_in(const char* text, std::size_t length, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    if (length < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[length - n + i])) != suffix[i])
            return false;
    return true;
}
} // namespace

const video_format* video_format_of(const char* path)
{
    const std::size_t length = std::strlen(path);
    const char* slash = std::strrchr(path, '/');
    const std::size_t base_length = slash == nullptr ? length : length - static_cast<std::size_t>(slash - path) - 1;
    for (const video_format& f : formats) {
        const std::size_t n = std::strlen(f.extension);
        // A name must have something before its extension.
        if (base_length > n && ends_in(path, length, f.extension))
            return &f;
    }
    return nullptr;
}

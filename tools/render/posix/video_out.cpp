#include "tools/render/outputs.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/common/file_io.h"
#include "tools/render/posix/helper_process.h"
#include "tools/render/run.h"
#include "screen/screen.h"
#include "platform/stop.h"

const char* const video_unavailable = nullptr;

namespace {
constexpr const char* ffmpeg = "ffmpeg";
constexpr const char* ffprobe = "ffprobe";

constexpr int max_args = 64;
constexpr int number_bytes = 32;
constexpr std::size_t text_bytes = 4096; // a helper's status and last messages, as shown
constexpr std::size_t count_bytes = 64;  // what ffprobe prints: a frame count

// The running encoder; pid -1 when there is none.
pid_t pid = -1;
int pipe_fd = -1;     // ffmpeg's standard input
int messages_fd = -1; // ffmpeg's standard error, kept in memory
staged_file staged;   // the file ffmpeg writes, renamed into place at the end
bool direct = false;  // a FIFO or a device: ffmpeg writes the target itself
int scale = 1;
std::int64_t frames_sent = 0;
const char* target = "";

// Source rows enlarged: one row of 320*scale pixels, repeated scale times.
unsigned char scaled_rows[video_max_scale * video_max_scale * row_bytes];

// Closes fd if open and marks it closed.
void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Waits for ffmpeg; false when a stop signal came first.
bool wait_for_ffmpeg(int& status)
{
    if (!wait_for_helper(pid, status))
        return false;
    pid = -1;
    return true;
}

// Reports that ffmpeg did not make the file, with its status (when status
// is not nullptr) and its messages; returns false.
bool ffmpeg_failed(const int* status, const char* what)
{
    char status_text[text_bytes] = "";
    if (status != nullptr) {
        std::snprintf(status_text, sizeof status_text, " (");
        describe_status(*status, status_text + 2, sizeof status_text - 3);
        std::strcat(status_text, ")");
    }
    static char messages[text_bytes];
    read_messages(messages_fd, messages, sizeof messages);
    return output_failed(0, "ffmpeg %s%s writing '%s'%s", what, status_text, target, messages);
}

// Adds words to a nullptr-terminated list.
struct arg_list {
    const char* words[max_args];
    int count = 0;
    void add(const char* word)
    {
        if (count < max_args - 1)
            words[count++] = word;
        words[count] = nullptr;
    }
};

// Checks the file ffmpeg finished with ffprobe, when it is installed: it
// must read as a video of frames_sent frames. Reports and returns false
// otherwise.
bool probe_finished_file()
{
    static char input_arg[sizeof "file:" + PATH_MAX];
    std::snprintf(input_arg, sizeof input_arg, "file:%s", staged.temp_path);
    const char* const args[] = {ffprobe,         "-v",
                                "error",         "-select_streams",
                                "v:0",           "-count_packets",
                                "-show_entries", "stream=nb_read_packets",
                                "-of",           "csv=p=0",
                                input_arg,       nullptr};
    const int out_fd = memory_file("ffprobe-output");
    const int err_fd = memory_file("ffprobe-messages");
    pid_t probe = -1;
    const int e = out_fd < 0 || err_fd < 0 ? errno : start_helper(args, -1, out_fd, err_fd, probe);
    int status = 0;
    bool ok = true;
    if (e == ENOENT) {
        // No ffprobe: the encoder's status and messages are all there is.
    } else if (e != 0) {
        ok = output_failed(e, "cannot run ffprobe to check '%s'", target);
    } else if (!wait_for_helper(probe, status)) {
        kill(probe, SIGKILL);
        waitpid(probe, nullptr, 0);
        ok = false;
    } else {
        char count[count_bytes] = "";
        const ssize_t n = pread(out_fd, count, sizeof count - 1, 0);
        count[n > 0 ? n : 0] = '\0';
        static char messages[text_bytes];
        read_messages(err_fd, messages, sizeof messages);
        char* end = nullptr;
        const long long frames = std::strtoll(count, &end, 10);
        if (!helper_succeeded(status) || messages[0] != '\0' || end == count)
            ok = output_failed(0, "the video ffmpeg made for '%s' cannot be read back:%s", target,
                               messages[0] != '\0' ? messages : " ffprobe failed");
        else if (frames != frames_sent)
            ok = output_failed(0, "the video ffmpeg made for '%s' has %lld frames of %lld", target, frames,
                               static_cast<long long>(frames_sent));
    }
    if (out_fd >= 0)
        close(out_fd);
    if (err_fd >= 0)
        close(err_fd);
    return ok;
}
// Whether PATH holds a program of the name, searched as the helper is
// started (an empty entry is the current folder; with no PATH, the
// system's default).
bool on_path(const char* name)
{
    const char* path = std::getenv("PATH");
    static char fallback[PATH_MAX];
    if (path == nullptr) {
        const std::size_t n = confstr(_CS_PATH, fallback, sizeof fallback);
        path = n > 0 && n <= sizeof fallback ? fallback : "/bin:/usr/bin";
    }
    char candidate[PATH_MAX];
    for (const char* p = path;;) {
        const char* end = std::strchr(p, ':');
        const int length = static_cast<int>(end == nullptr ? std::strlen(p) : static_cast<std::size_t>(end - p));
        const int n = length == 0 ? std::snprintf(candidate, sizeof candidate, "%s", name)
                                  : std::snprintf(candidate, sizeof candidate, "%.*s/%s", length, p, name);
        struct stat st;
        if (n > 0 && static_cast<std::size_t>(n) < sizeof candidate && stat(candidate, &st) == 0 &&
            S_ISREG(st.st_mode) && access(candidate, X_OK) == 0)
            return true;
        if (end == nullptr)
            return false;
        p = end + 1;
    }
}
} // namespace

bool video_encoder_found()
{
    if (on_path(ffmpeg))
        return true;
    return output_failed(0, "'--video' needs ffmpeg, which is not installed (Debian package 'ffmpeg')");
}

bool video_open(const char* path, int fps, int enlarge)
{
    const video_format* format = video_format_of(path);
    target = path;
    scale = enlarge;
    frames_sent = 0;
    // A folder is refused now, not after the encode; a FIFO or a device is
    // written directly, as --raw does, and not replaced by a file.
    struct stat st;
    direct = false;
    if (stat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return output_failed(EISDIR, "cannot write '%s'", path);
        direct = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode);
    }
    if (!direct && !stage_open_keeping_suffix(staged, path, static_cast<int>(std::strlen(format->extension))))
        return output_failed(errno, "cannot write '%s'", path);

    static char size_arg[number_bytes], fps_arg[number_bytes];
    static char output_arg[sizeof "file:" + PATH_MAX];
    std::snprintf(size_arg, sizeof size_arg, "%dx%d", screen_width * scale, screen_height * scale);
    std::snprintf(fps_arg, sizeof fps_arg, "%d", fps);
    // "file:" keeps a name that starts with '-' or holds ':' a plain file.
    std::snprintf(output_arg, sizeof output_arg, "file:%s", direct ? path : staged.temp_path);
    static arg_list args;
    args.count = 0;
    for (const char* word : {ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-f", "rawvideo",
                             "-pixel_format", "bgr24", "-video_size", static_cast<const char*>(size_arg), "-framerate",
                             static_cast<const char*>(fps_arg), "-i", "pipe:0"})
        args.add(word);
    for (const char* const* word = format->codec_args; *word != nullptr; ++word)
        args.add(*word);
    for (const char* word : {"-f", format->muxer, "-y", static_cast<const char*>(output_arg)})
        args.add(word);

    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return output_failed(errno, "cannot start ffmpeg");
    pipe_fd = ends[1];
    messages_fd = memory_file("ffmpeg-messages");
    if (messages_fd < 0) {
        const int e = errno;
        close(ends[0]);
        return output_failed(e, "cannot start ffmpeg");
    }
    pid_t child = -1;
    const int e = start_helper(args.words, ends[0], -1, messages_fd, child);
    close(ends[0]);
    if (e == ENOENT)
        return output_failed(0, "'--video' needs ffmpeg, which is not installed (Debian package 'ffmpeg')");
    if (e != 0)
        return output_failed(e, "cannot run ffmpeg");
    pid = child;
    return true;
}

bool video_write_frame()
{
    const std::size_t scaled_row = static_cast<std::size_t>(row_bytes) * scale;
    const std::size_t block = scaled_row * scale;
    for (int y = 0; y < screen_height; ++y) {
        const unsigned char* in = screen_buf + y * row_bytes;
        unsigned char* out = scaled_rows;
        for (int x = 0; x < screen_width; ++x, in += pixel_bytes)
            for (int k = 0; k < scale; ++k, out += pixel_bytes)
                std::memcpy(out, in, pixel_bytes);
        for (int k = 1; k < scale; ++k)
            std::memcpy(scaled_rows + k * scaled_row, scaled_rows, scaled_row);
        if (!write_all(pipe_fd, scaled_rows, block)) {
            const int err = errno;
            int status = 0;
            if (err == EPIPE && !stop_requested()) {
                close_fd(pipe_fd);
                return wait_for_ffmpeg(status) && ffmpeg_failed(&status, "stopped reading frames");
            }
            return output_failed(err, "cannot write frames to ffmpeg for '%s'", target);
        }
    }
    ++frames_sent;
    return true;
}

bool video_finish()
{
    close_fd(pipe_fd);
    int status = 0;
    if (!wait_for_ffmpeg(status))
        return false;
    if (!helper_succeeded(status))
        return ffmpeg_failed(&status, "failed");
    // ffmpeg 5 may log a failed write (a full disk at the trailer) and still
    // exit 0: any message at -loglevel error counts as a failure.
    struct stat st;
    if (fstat(messages_fd, &st) == 0 && st.st_size > 0)
        return ffmpeg_failed(nullptr, "reported an error");
    close_fd(messages_fd);
    if (direct)
        return true;
    if (fstat(staged.fd, &st) != 0 || st.st_size == 0)
        return ffmpeg_failed(nullptr, "wrote nothing");
    if (!probe_finished_file())
        return false;
    if (!stage_commit(staged))
        return output_failed(errno, "cannot write '%s'", target);
    return true;
}

void video_abandon()
{
    close_fd(pipe_fd);
    if (pid > 0) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
    close_fd(messages_fd);
    stage_discard(staged);
}

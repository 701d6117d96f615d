#include "video_out.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_io.h"
#include "run_end.h"
#include "stop_signals.h"
#include "screen/screen.h"

extern char** environ;

namespace {
constexpr const char* ffmpeg = "ffmpeg";

constexpr int max_args = 64;
constexpr int number_bytes = 32;
constexpr std::size_t message_bytes = 2048; // the end of ffmpeg's messages shown on failure
constexpr std::size_t status_bytes = 96;

// The running encoder; pid -1 when there is none.
pid_t pid = -1;
int pipe_fd = -1;     // ffmpeg's standard input
int messages_fd = -1; // ffmpeg's standard error, kept in memory
staged_file staged;   // the file ffmpeg writes, renamed into place at the end
int scale = 1;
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

// Waits for ffmpeg to end and sets status to its wait status. Returns false,
// with ffmpeg still running, when a stop signal arrives meanwhile.
bool wait_for_ffmpeg(int& status)
{
    status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = 0;
            break;
        }
        if (stop_requested)
            return false;
    }
    pid = -1;
    return true;
}

// Describes a wait status: "exit status 3" or "killed by signal 9 (Killed)".
void describe_status(int status, char* text, std::size_t size)
{
    if (WIFEXITED(status))
        std::snprintf(text, size, "exit status %d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        std::snprintf(text, size, "killed by signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
    else
        std::snprintf(text, size, "wait status %#x", static_cast<unsigned>(status));
}

// Reads the last message_bytes of what ffmpeg wrote to its standard error,
// each line indented, into text (empty if it wrote nothing).
void read_messages(char* text, std::size_t size)
{
    text[0] = '\0';
    struct stat st;
    if (messages_fd < 0 || fstat(messages_fd, &st) != 0 || st.st_size == 0)
        return;
    static char raw[message_bytes + 1];
    const off_t start = st.st_size > static_cast<off_t>(message_bytes) ? st.st_size - message_bytes : 0;
    const ssize_t n = pread(messages_fd, raw, message_bytes, start);
    if (n <= 0)
        return;
    raw[n] = '\0';
    std::size_t used = 0;
    bool line_start = true;
    for (const char* p = raw; *p != '\0' && used + 4 < size; ++p) {
        if (line_start) {
            text[used++] = '\n';
            text[used++] = ' ';
            text[used++] = ' ';
            line_start = false;
        }
        if (*p == '\n')
            line_start = true;
        else
            text[used++] = *p;
    }
    text[used] = '\0';
}

// Reports that ffmpeg ended without making the file, with its status and
// messages; returns false.
bool ffmpeg_failed(int status, const char* what)
{
    char status_text[status_bytes];
    describe_status(status, status_text, sizeof status_text);
    static char messages[2 * message_bytes];
    read_messages(messages, sizeof messages);
    return output_failed(0, "ffmpeg %s (%s) writing '%s'%s", what, status_text, target, messages);
}

// Adds "-name value" pairs and single words to a nullptr-terminated list.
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
} // namespace

bool video_open(const char* path, int fps, int enlarge)
{
    const video_format* format = video_format_of(path);
    target = path;
    scale = enlarge;
    if (!stage_open_keeping_suffix(staged, path, static_cast<int>(std::strlen(format->extension))))
        return output_failed(errno, "cannot write '%s'", path);

    static char size_arg[number_bytes], fps_arg[number_bytes];
    static char output_arg[sizeof "file:" + PATH_MAX];
    std::snprintf(size_arg, sizeof size_arg, "%dx%d", screen_width * scale, screen_height * scale);
    std::snprintf(fps_arg, sizeof fps_arg, "%d", fps);
    // "file:" keeps a name that starts with '-' or holds ':' a plain file.
    std::snprintf(output_arg, sizeof output_arg, "file:%s", staged.temp_path);
    static arg_list args;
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
    messages_fd = memfd_create("ffmpeg-messages", MFD_CLOEXEC);
    if (messages_fd < 0) {
        const int e = errno;
        close(ends[0]);
        return output_failed(e, "cannot start ffmpeg");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messages_fd, STDERR_FILENO);
    pid_t child;
    const int e = posix_spawnp(&child, ffmpeg, &actions, nullptr, const_cast<char* const*>(args.words), environ);
    posix_spawn_file_actions_destroy(&actions);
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
            if (err == EPIPE && !stop_requested) {
                close_fd(pipe_fd);
                return wait_for_ffmpeg(status) && ffmpeg_failed(status, "stopped reading frames");
            }
            return output_failed(err, "cannot write frames to ffmpeg for '%s'", target);
        }
    }
    return true;
}

bool video_finish()
{
    close_fd(pipe_fd);
    int status = 0;
    if (!wait_for_ffmpeg(status))
        return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ffmpeg_failed(status, "failed");
    close_fd(messages_fd);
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

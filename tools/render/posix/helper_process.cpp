/*
 * Starts helper programs with posix_spawnp, with their three standard streams on given descriptors
 * or on /dev/null. It waits for them in a way that gives up when a stop is requested. It turns
 * their wait statuses and the end of their captured standard error into text. memory_file makes
 * the in-memory file that the helper writes its messages to, and read_messages later reads the
 * tail of that file by position.
 */
#include "tools/render/posix/helper_process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/stop.h"

extern char** environ;

namespace {
constexpr std::size_t message_bytes = 2048; // the end of a helper's messages that is shown
} // namespace

int start_helper(const char* const* args, int in_fd, int out_fd, int err_fd, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int fds[] = {in_fd, out_fd, err_fd};
    // Stream i is descriptor i (0 input, 1 output, 2 error); a missing descriptor opens /dev/null,
    // read-only only for input.
    for (int stream = 0; stream < 3; ++stream) {
        if (fds[stream] >= 0)
            posix_spawn_file_actions_adddup2(&actions, fds[stream], stream);
        else
            posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    const int e = posix_spawnp(&pid, args[0], &actions, nullptr, const_cast<char* const*>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    return e;
}

bool wait_for_helper(pid_t pid, int& status)
{
    status = 0;
    // A wait interrupted by a signal is retried unless a stop was requested; any other failure
    // ends the wait with status reset to 0.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = 0;
            break;
        }
        if (stop_requested())
            return false;
    }
    return true;
}

bool helper_succeeded(int status)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void describe_status(int status, char* text, std::size_t size)
{
    if (WIFEXITED(status))
        std::snprintf(text, size, "exit status %d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        std::snprintf(text, size, "killed by signal %d (%s)", WTERMSIG(status), strsignal(WTERMSIG(status)));
    else
        std::snprintf(text, size, "wait status %#x", static_cast<unsigned>(status));
}

void read_messages(int fd, char* text, std::size_t size)
{
    text[0] = '\0';
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0)
        return;
    static char raw[message_bytes + 1];
    // Only the last message_bytes are read: a 5000-byte file is read from offset 2952.
    const off_t start = st.st_size > static_cast<off_t>(message_bytes) ? st.st_size - message_bytes : 0;
    const ssize_t n = pread(fd, raw, message_bytes, start);
    if (n <= 0)
        return;
    raw[n] = '\0';
    std::size_t used = 0;
    bool line_start = true;
    // Each line starts with a newline and two spaces; the used + 4 bound leaves room for that
    // prefix, one character and the terminator.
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

int memory_file(const char* name)
{
    // The close-on-exec flag keeps this file out of other programs; a helper gets it only through
    // start_helper's dup2, whose copy has no such flag.
    return memfd_create(name, MFD_CLOEXEC);
}

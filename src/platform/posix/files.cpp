/*
 * Reads files and checks folders with POSIX calls; read_regular_file opens without blocking, reads
 * only regular files through read_up_to, and keeps errno across close.
 */
#include "platform/posix/files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system.h"

long read_up_to(int fd, unsigned char* buffer, std::size_t count)
{
    std::size_t done = 0;
    // read may return fewer bytes than asked, or fail with EINTR, so it loops; a zero read ends
    // the file early.
    while (done < count) {
        const ssize_t n = read(fd, buffer + done, count - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            break;
        else if (errno == EINTR)
            continue;
        else
            return -1;
    }
    return static_cast<long>(done);
}

long read_regular_file(const char* path, unsigned char* buffer, std::size_t count)
{
    // Non-blocking, so that a FIFO with no writer cannot hold up start-up;
    // only regular files are read, anything else counts as missing.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    long n = -1;
    if (fstat(fd, &st) != 0)
        n = -1;
    else if (S_ISREG(st.st_mode))
        n = read_up_to(fd, buffer, count);
    else
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    // close may change errno, so the reason from fstat, read or the file-type check is saved and
    // put back.
    const int e = errno;
    close(fd);
    errno = e;
    return n;
}

int folder_entry_error(const char* folder)
{
    struct stat st;
    if (stat(folder, &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    // 0 when the folder exists and can be searched (X_OK); otherwise an errno giving the reason.
    return access(folder, X_OK) == 0 ? 0 : errno;
}

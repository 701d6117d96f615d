#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/files.h"
#include "stop_signals.h"

namespace {
constexpr int temp_name_extra = sizeof "..XXXXXX" - 1; // what a temporary's name adds to its target's

// Opens path for reading, never blocking on a FIFO, and takes its size; only
// a regular file is kept open (fd >= 0 and fault none).
read_result open_regular(const char* path, int& fd)
{
    fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {read_fault::cannot_open, errno, 0};
    struct stat st;
    read_result r = {read_fault::none, 0, 0};
    if (fstat(fd, &st) != 0)
        r = {read_fault::read_error, errno, 0};
    else if (!S_ISREG(st.st_mode))
        r = {read_fault::not_regular, 0, 0};
    else
        r.size = static_cast<std::size_t>(st.st_size);
    if (r.fault != read_fault::none) {
        close(fd);
        fd = -1;
    }
    return r;
}
} // namespace

read_result read_whole(const char* path, std::size_t limit, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    int fd = -1;
    const read_result opened = open_regular(path, fd);
    if (opened.fault != read_fault::none)
        return opened;
    const std::size_t size = opened.size;
    if (size > limit) {
        close(fd);
        return {read_fault::too_large, 0, size};
    }
    // One byte more than the size tells a file that grew while it was read;
    // it is then read on, up to one byte past the limit.
    bytes.resize(size + 1);
    long n = read_up_to(fd, bytes.data(), bytes.size());
    if (n == static_cast<long>(size + 1)) {
        bytes.resize(limit + 1);
        const long more = read_up_to(fd, bytes.data() + size + 1, limit - size);
        n = more < 0 ? more : n + more;
    }
    const int e = errno;
    close(fd);
    if (n < 0) {
        bytes.clear();
        return {read_fault::read_error, e, 0};
    }
    bytes.resize(static_cast<std::size_t>(n));
    if (bytes.size() > limit) {
        bytes.clear();
        return {read_fault::too_large, 0, limit + 1};
    }
    return {read_fault::none, 0, bytes.size()};
}

bool write_all(int fd, const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        // A stop request ends the write, also one that a signal cut short
        // after some bytes: retrying would block again on a stalled reader.
        if (stop_requested) {
            errno = EINTR;
            return false;
        }
        const ssize_t n = write(fd, p, count);
        if (n > 0) {
            p += n;
            count -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR && !stop_requested) {
            continue;
        } else {
            if (n == 0)
                errno = EIO;
            return false;
        }
    }
    return true;
}

bool stage_open(staged_file& f, const char* target)
{
    return stage_open_keeping_suffix(f, target, 0);
}

bool stage_open_keeping_suffix(staged_file& f, const char* target, int suffix_length)
{
    f.fd = -1;
    f.temp_path[0] = '\0';
    const int n = std::snprintf(f.target, sizeof f.target, "%s", target);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof f.target) {
        errno = ENAMETOOLONG;
        return false;
    }
    const char* slash = std::strrchr(target, '/');
    const int folder_length = slash == nullptr ? 0 : static_cast<int>(slash - target + 1);
    const char* base = target + folder_length;
    const int base_length = static_cast<int>(std::strlen(base));
    if (suffix_length < 0 || suffix_length > base_length) {
        errno = EINVAL;
        return false;
    }
    const char* suffix = base + base_length - suffix_length;
    // ".NAME.XXXXXX" is 8 bytes longer than NAME: the copy of the name in
    // it is shortened so that a temporary of a name that fits fits too.
    int stem_length = base_length - suffix_length;
    const int over = base_length + temp_name_extra - NAME_MAX;
    if (base_length <= NAME_MAX && over > 0)
        stem_length = stem_length > over ? stem_length - over : 0;
    const int m = std::snprintf(f.temp_path, sizeof f.temp_path, "%.*s.%.*s.XXXXXX%s", folder_length, target,
                                stem_length, base, suffix);
    if (m < 0 || static_cast<std::size_t>(m) >= sizeof f.temp_path) {
        f.temp_path[0] = '\0';
        errno = ENAMETOOLONG;
        return false;
    }
    // mkostemps creates the name exclusively (O_EXCL) with a random suffix.
    f.fd = mkostemps(f.temp_path, suffix_length, O_CLOEXEC);
    if (f.fd < 0) {
        f.temp_path[0] = '\0';
        return false;
    }
    // The permissions of the file being replaced, else those of a new file.
    mode_t mode;
    struct stat st;
    if (stat(target, &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(f.fd, mode) != 0) {
        const int e = errno;
        stage_discard(f);
        errno = e;
        return false;
    }
    return true;
}

bool stage_commit(staged_file& f, stage_sync sync)
{
    int e = 0;
    if (sync == stage_sync::each && fsync(f.fd) != 0)
        e = errno;
    if (close(f.fd) != 0 && e == 0)
        e = errno;
    f.fd = -1;
    if (e == 0 && rename(f.temp_path, f.target) != 0)
        e = errno;
    if (e != 0) {
        unlink(f.temp_path);
        f.temp_path[0] = '\0';
        errno = e;
        return false;
    }
    f.temp_path[0] = '\0';
    return true;
}

bool sync_folder(const char* path)
{
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
#ifdef __linux__
    int e = syncfs(fd) == 0 ? 0 : errno;
#else
    sync();
    int e = 0;
#endif
    if (e == 0 && fsync(fd) != 0)
        e = errno;
    close(fd);
    errno = e;
    return e == 0;
}

void stage_discard(staged_file& f)
{
    if (f.fd >= 0)
        close(f.fd);
    f.fd = -1;
    if (f.temp_path[0] != '\0')
        unlink(f.temp_path);
    f.temp_path[0] = '\0';
}

read_result read_head(const char* path, unsigned char* buffer, std::size_t count, std::size_t* file_size)
{
    *file_size = 0;
    int fd = -1;
    const read_result opened = open_regular(path, fd);
    if (opened.fault != read_fault::none)
        return opened;
    *file_size = opened.size;
    const long n = read_up_to(fd, buffer, count);
    const int e = errno;
    close(fd);
    if (n < 0)
        return {read_fault::read_error, e, 0};
    return {read_fault::none, 0, static_cast<std::size_t>(n)};
}

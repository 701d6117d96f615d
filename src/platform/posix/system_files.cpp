/*
 * Gives the platform file layer its POSIX calls: file identities from stat, lstat or fstat,
 * opening and reading regular files, writing, temporary files that replace others, links, folders
 * and syncing. Failing calls return false, -1 or an errno value, with errno left set for the
 * caller. A temporary from create_temporary is flushed with flush_file, renamed over its target
 * with replace_file, and made lasting by sync_folder.
 */
#include "platform/system_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/files.h"

namespace {
// Two paths with equal volume and index are the same file. Only character devices count as device;
// block devices fall to other.
file_identity identity_of(const struct stat& st)
{
    file_identity id;
    id.known = true;
    id.volume = static_cast<unsigned long long>(st.st_dev);
    id.index = static_cast<unsigned long long>(st.st_ino);
    if (S_ISREG(st.st_mode))
        id.kind = file_kind::regular;
    else if (S_ISDIR(st.st_mode))
        id.kind = file_kind::folder;
    else if (S_ISCHR(st.st_mode))
        id.kind = file_kind::device;
    else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        id.kind = file_kind::pipe;
    else
        id.kind = file_kind::other;
    return id;
}

// The identity of a failed stat: its errno, with the other fields as file_identity sets them by
// default.
file_identity missing(int err)
{
    file_identity id;
    id.error = err;
    return id;
}
} // namespace

// True because sync_folder flushes the whole file system holding the folder (syncfs, or sync
// elsewhere), not only its entries.
const bool folder_sync_covers_files = true;
const bool file_names_ignore_case = false;

bool is_path_separator(char c)
{
    return c == '/';
}

int path_root_length(const char* path)
{
    int n = 0;
    // Every leading '/' counts, so "//x" gives 2 and a relative path 0.
    while (path[n] == '/')
        ++n;
    return n;
}

std::size_t stored_name_length(const char*, std::size_t length)
{
    return length;
}

file_identity identify_path(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 ? identity_of(st) : missing(errno);
}

bool resolve_existing_path(const char* path, char* resolved, std::size_t size)
{
    char name[PATH_MAX];
    if (realpath(path, name) == nullptr)
        return false;
    // A result longer than size becomes ENAMETOOLONG, so the caller never uses a cut-short path.
    const int n = std::snprintf(resolved, size, "%s", name);
    if (n < 0 || static_cast<std::size_t>(n) >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

file_identity identify_link(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0 ? identity_of(st) : missing(errno);
}

file_identity identify_open_file(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? identity_of(st) : missing(errno);
}

bool names_terminal(const char* path)
{
    // O_NONBLOCK keeps the open of a FIFO from hanging, O_NOCTTY keeps a terminal from becoming
    // the controlling one.
    const int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool terminal = isatty(fd) != 0;
    close(fd);
    return terminal;
}

int folder_access(const char* path)
{
    return access(path, X_OK) == 0 ? 0 : errno;
}

read_result open_regular_file(const char* path, int& fd)
{
    // The kind is checked on the opened descriptor, so the check and the reads concern the same
    // file; O_NONBLOCK keeps a FIFO without a writer from blocking the open.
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
    // On any fault the descriptor is closed and fd set to -1, so the caller owns fd only when
    // fault is none.
    if (r.fault != read_fault::none) {
        close(fd);
        fd = -1;
    }
    return r;
}

long read_file_up_to(int fd, unsigned char* buffer, std::size_t count)
{
    return read_up_to(fd, buffer, count);
}

int close_file(int fd)
{
    return close(fd);
}

long write_some(int fd, const void* bytes, std::size_t count)
{
    const ssize_t n = write(fd, bytes, count);
    // A write of 0 bytes sets no errno, so EIO stands in for it; a count of 0 thus also gives -1.
    if (n == 0)
        errno = EIO;
    return n > 0 ? static_cast<long>(n) : -1;
}

int open_output_file(const char* path)
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
}

bool remove_open_file(int fd, const char* path)
{
    // By the name, but only while it is still the file fd has open: a link
    // put there meanwhile, or a name that was a link all along (such as
    // /dev/stdout), is left alone.
    struct stat opened, named;
    if (fstat(fd, &opened) != 0 || lstat(path, &named) != 0)
        return false;
    // EEXIST reports that the name no longer is this regular file.
    if (!S_ISREG(named.st_mode) || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        errno = EEXIST;
        return false;
    }
    return unlink(path) == 0;
}

bool empty_open_file(int fd)
{
    return ftruncate(fd, 0) == 0;
}

int create_temporary(char* path, int suffix_length, const char* replaced)
{
    // mkostemps creates the name exclusively (O_EXCL) with a random part.
    const int fd = mkostemps(path, suffix_length, O_CLOEXEC);
    if (fd < 0)
        return -1;
    mode_t mode;
    struct stat st;
    // The new file takes the permission bits of the file it will replace, or else what open with
    // 0666 would give under the umask.
    if (stat(replaced, &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is put back at once.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    // The half-made file is removed, and errno from fchmod is restored after close and unlink.
    if (fchmod(fd, mode) != 0) {
        const int e = errno;
        close(fd);
        unlink(path);
        errno = e;
        return -1;
    }
    return fd;
}

int flush_file(int fd)
{
    return fsync(fd);
}

bool replace_file(const char* from, const char* to, bool)
{
    // The rename reaches the disk with the folder: fsync of the file before
    // it, and sync_folder after a batch.
    return rename(from, to) == 0;
}

bool link_file(const char* existing, const char* name)
{
    // With flags 0, a symbolic link given as existing is linked itself, not followed.
    return linkat(AT_FDCWD, existing, AT_FDCWD, name, 0) == 0;
}

bool remove_file(const char* path)
{
    return unlink(path) == 0;
}

bool make_folder(const char* path)
{
    return mkdir(path, 0777) == 0;
}

bool remove_empty_folder(const char* path)
{
    return rmdir(path) == 0;
}

int folder_sync_access(const char* path)
{
    // Opens the folder as sync_folder will, so a later sync does not fail on access.
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    close(fd);
    return 0;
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
    // The fsync of the folder itself makes its entries, such as a rename, lasting; errno ends as 0
    // on success.
    if (e == 0 && fsync(fd) != 0)
        e = errno;
    close(fd);
    errno = e;
    return e == 0;
}

/*
 * Reads files whole or only their start, writes buffers through to the last byte, and replaces
 * files by way of a temporary created beside the target. A staged_file goes through stage_open,
 * then write_all to its fd, then stage_commit; stage_discard may end it at any point. Commit and
 * discard both clear temp_path and fd, so a later discard of the same file does nothing. write_all
 * checks stop_requested before every write.
 */
#include "tools/common/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/stop.h"
#include "platform/system_files.h"

namespace {
// sizeof counts the terminating zero; the remaining 8 characters are the leading dot, the dot
// before the X's and the six X's.
constexpr int temp_name_extra = sizeof "..XXXXXX" - 1; // what a temporary's name adds to its target's
} // namespace

const char* last_path_separator(const char* path)
{
    const char* last = nullptr;
    for (const char* p = path; *p != '\0'; ++p)
        if (is_path_separator(*p))
            last = p;
    return last;
}

read_result read_whole(const char* path, std::size_t limit, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    int fd = -1;
    const read_result opened = open_regular_file(path, fd);
    if (opened.fault != read_fault::none)
        return opened;
    const std::size_t size = opened.size;
    // The file's reported size is returned, so the caller can quote how large it was.
    if (size > limit) {
        close_file(fd);
        return {read_fault::too_large, 0, size};
    }
    // One byte more than the size tells a file that grew while it was read;
    // it is then read on, up to one byte past the limit.
    bytes.resize(size + 1);
    // Example: with limit 1000 and size 100, a first read that fills all 101 bytes shows the file
    // has grown. The buffer then grows to 1001 bytes and up to 900 more are read, so at most limit
    // + 1 bytes are ever held, and that many mean the file is too large.
    long n = read_file_up_to(fd, bytes.data(), bytes.size());
    if (n == static_cast<long>(size + 1)) {
        bytes.resize(limit + 1);
        const long more = read_file_up_to(fd, bytes.data() + size + 1, limit - size);
        n = more < 0 ? more : n + more;
    }
    // errno is saved here because close_file may overwrite it.
    const int e = errno;
    close_file(fd);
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

read_result read_head(const char* path, unsigned char* buffer, std::size_t count, std::size_t* file_size)
{
    *file_size = 0;
    int fd = -1;
    const read_result opened = open_regular_file(path, fd);
    if (opened.fault != read_fault::none)
        return opened;
    *file_size = opened.size;
    const long n = read_file_up_to(fd, buffer, count);
    const int e = errno;
    close_file(fd);
    if (n < 0)
        return {read_fault::read_error, e, 0};
    return {read_fault::none, 0, static_cast<std::size_t>(n)};
}

bool write_all(int fd, const void* bytes, std::size_t count)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        // A stop request ends the write, also one that a signal cut short
        // after some bytes: retrying would block again on a stalled reader.
        if (stop_requested()) {
            errno = EINTR;
            return false;
        }
        // Short writes advance the pointer and loop; an interrupted call is retried unless a stop
        // has been requested.
        const long n = write_some(fd, p, count);
        if (n > 0) {
            p += n;
            count -= static_cast<std::size_t>(n);
        } else if (errno != EINTR || stop_requested()) {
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
    const char* separator = last_path_separator(target);
    const int folder_length = separator == nullptr ? 0 : static_cast<int>(separator - target + 1);
    const char* base = target + folder_length;
    const int base_length = static_cast<int>(std::strlen(base));
    if (suffix_length < 0 || suffix_length > base_length) {
        errno = EINVAL;
        return false;
    }
    const char* suffix = base + base_length - suffix_length;
    // ".NAME.XXXXXX" is 8 longer than NAME: the copy of the name in it is
    // shortened so that a temporary of a name that fits fits too.
    int stem_length = base_length - suffix_length;
    // Example: with file_name_max 255 and a 250-character name, over is 3, so the stem loses 3
    // characters and the temporary's name is exactly 255. A stem shorter than over shrinks to
    // nothing, while the suffix is always kept whole.
    const int over = base_length + temp_name_extra - file_name_max;
    // A name already longer than file_name_max is left unshortened.
    if (base_length <= file_name_max && over > 0)
        stem_length = stem_length > over ? stem_length - over : 0;
    const int m = std::snprintf(f.temp_path, sizeof f.temp_path, "%.*s.%.*s.XXXXXX%s", folder_length, target,
                                stem_length, base, suffix);
    if (m < 0 || static_cast<std::size_t>(m) >= sizeof f.temp_path) {
        f.temp_path[0] = '\0';
        errno = ENAMETOOLONG;
        return false;
    }
    f.fd = create_temporary(f.temp_path, suffix_length, target);
    if (f.fd < 0) {
        f.temp_path[0] = '\0';
        return false;
    }
    return true;
}

bool stage_commit(staged_file& f, stage_sync sync)
{
    // Flushing is skipped only when the caller will sync the folder later and that folder sync
    // also covers the files' data.
    const bool flush = sync == stage_sync::each || !folder_sync_covers_files;
    int e = 0;
    if (flush && flush_file(f.fd) != 0)
        e = errno;
    // The file is closed even if the flush failed, and the first error is the one kept.
    if (close_file(f.fd) != 0 && e == 0)
        e = errno;
    f.fd = -1;
    // The rename happens only if the flush and close both succeeded, so a file that failed to
    // reach the disk never replaces the target.
    if (e == 0 && !replace_file(f.temp_path, f.target, flush))
        e = errno;
    if (e != 0) {
        remove_file(f.temp_path);
        f.temp_path[0] = '\0';
        errno = e;
        return false;
    }
    f.temp_path[0] = '\0';
    return true;
}

void stage_discard(staged_file& f)
{
    // Each step checks its own field, so a half-opened or already finished staged_file can be
    // discarded without harm.
    if (f.fd >= 0)
        close_file(f.fd);
    f.fd = -1;
    if (f.temp_path[0] != '\0')
        remove_file(f.temp_path);
    f.temp_path[0] = '\0';
}

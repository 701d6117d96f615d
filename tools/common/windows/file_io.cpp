// rand_s, the system's random numbers, for temporaries' names.
#define _CRT_RAND_S

#include "file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/windows/files.h"
#include "stop_signals.h"

namespace {
// Tries for a free temporary name before giving up.
constexpr int temp_name_attempts = 100;
// The 62 letters and digits a temporary's random part is drawn from; sizeof also counts the
// closing NUL, which random_letter leaves out.
constexpr char temp_name_letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int temp_name_random = 6; // the XXXXXX

// Opens path as a regular file for reading and takes its size.
read_result open_regular(const char* path, HANDLE& h)
{
    h = static_cast<HANDLE>(open_disk_file(path));
    // open_disk_file reports failure as a null handle with errno set; EISDIR or EINVAL count as
    // not_regular, any other errno as cannot_open.
    if (h == nullptr) {
        if (errno == EISDIR || errno == EINVAL)
            return {read_fault::not_regular, 0, 0};
        return {read_fault::cannot_open, errno, 0};
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
        const int e = errno_from_last_error();
        CloseHandle(h);
        h = nullptr;
        return {read_fault::read_error, e, 0};
    }
    // On success h stays open and the caller must CloseHandle it.
    return {read_fault::none, 0, static_cast<std::size_t>(size.QuadPart)};
}

// A random letter or digit for a temporary's name.
char random_letter()
{
    unsigned value = 0;
    // If rand_s fails, the tick count mixed with the process id is used instead; a name that
    // repeats is caught by the exclusive create and tried again.
    if (rand_s(&value) != 0)
        value = static_cast<unsigned>(GetTickCount()) ^ static_cast<unsigned>(GetCurrentProcessId());
    // The remainder picks the character: value 63 gives 63 % 62 = 1, which is 'b'.
    return temp_name_letters[value % (sizeof temp_name_letters - 1)];
}

// Separators of a Windows path: both slashes.
const char* last_separator(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // Picks whichever separator comes later, so 'd/e\f.png' splits at the backslash.
    return slash > backslash ? slash : backslash;
}
} // namespace

read_result read_whole(const char* path, std::size_t limit, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    HANDLE h = nullptr;
    const read_result opened = open_regular(path, h);
    if (opened.fault != read_fault::none)
        return opened;
    const std::size_t size = opened.size;
    if (size > limit) {
        CloseHandle(h);
        return {read_fault::too_large, 0, size};
    }
    // One byte more than the size tells a file that grew while it was read;
    // it is then read on, up to one byte past the limit.
    bytes.resize(size + 1);
    // bytes holds size + 1, so a full read means the file grew since its size was taken; the
    // second read then asks for limit - size more. With size 10 and limit 100 the reads take at
    // most 11 and 90 bytes, 101 in all.
    long n = read_handle_up_to(h, bytes.data(), bytes.size());
    if (n == static_cast<long>(size + 1)) {
        bytes.resize(limit + 1);
        const long more = read_handle_up_to(h, bytes.data() + size + 1, limit - size);
        n = more < 0 ? more : n + more;
    }
    // errno is taken before CloseHandle, so closing cannot change the reported cause.
    const int e = errno;
    CloseHandle(h);
    if (n < 0) {
        bytes.clear();
        return {read_fault::read_error, e, 0};
    }
    bytes.resize(static_cast<std::size_t>(n));
    // More than limit bytes means the file grew past the limit; its true size is unknown, so limit
    // + 1 is reported.
    if (bytes.size() > limit) {
        bytes.clear();
        return {read_fault::too_large, 0, limit + 1};
    }
    return {read_fault::none, 0, bytes.size()};
}

bool write_all(int fd, const void* bytes, std::size_t count)
{
    constexpr std::size_t chunk = 1u << 30; // _write takes an unsigned int
    const auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        // A stop ends the write, also one that the console event cancelled.
        if (stop_requested) {
            errno = EINTR;
            return false;
        }
        // At most 1 GiB goes to each call so the count fits _write's unsigned int: a 3 GiB buffer
        // takes three calls.
        const int n = _write(fd, p, static_cast<unsigned>(count < chunk ? count : chunk));
        if (n > 0) {
            p += n;
            count -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR && !stop_requested) {
            continue;
        } else {
            if (n == 0)
                errno = stop_requested ? EINTR : ENOSPC;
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
    const char* separator = last_separator(target);
    // folder_length includes the separator, so 'out\a.png' gives the folder 'out\' and the base
    // 'a.png'.
    const int folder_length = separator == nullptr ? 0 : static_cast<int>(separator - target + 1);
    const char* base = target + folder_length;
    const int base_length = static_cast<int>(std::strlen(base));
    if (suffix_length < 0 || suffix_length > base_length) {
        errno = EINVAL;
        return false;
    }
    const char* suffix = base + base_length - suffix_length;
    // The temporary sits beside the target: 'out\a.png' with suffix_length 4 gives
    // 'out\.a.XXXXXX.png'.
    const int m = std::snprintf(f.temp_path, sizeof f.temp_path, "%.*s.%.*s.XXXXXX%s", folder_length, target,
                                base_length - suffix_length, base, suffix);
    if (m < 0 || static_cast<std::size_t>(m) >= sizeof f.temp_path) {
        f.temp_path[0] = '\0';
        errno = ENAMETOOLONG;
        return false;
    }
    // m is the length written, so the six X's start suffix_length + 6 bytes before the end; each
    // attempt overwrites them in place.
    char* const random_part = f.temp_path + m - suffix_length - temp_name_random;
    wchar_t wide[wide_path_capacity];
    // Up to 100 random names are tried; only EEXIST, a name already taken, leads to another
    // attempt.
    for (int attempt = 0; attempt < temp_name_attempts; ++attempt) {
        for (int i = 0; i < temp_name_random; ++i)
            random_part[i] = random_letter();
        // The name is widened again on each attempt because its random part changed.
        if (!widen_path(f.temp_path, wide, wide_path_capacity)) {
            errno = ENAMETOOLONG;
            break;
        }
        // Created exclusively, in binary mode; a new file's default access.
        f.fd = _wopen(wide, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        if (f.fd >= 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    // errno keeps the cause from _wopen or widen_path, or EEXIST after 100 taken names; the
    // emptied temp_path lets stage_discard remove nothing.
    f.temp_path[0] = '\0';
    return false;
}

bool stage_commit(staged_file& f, stage_sync sync)
{
    int e = 0;
    // The file is flushed to disk only for stage_sync::each; the first error among flush, close
    // and rename is the one kept in e.
    if (sync == stage_sync::each && _commit(f.fd) != 0)
        e = errno;
    if (_close(f.fd) != 0 && e == 0)
        e = errno;
    // Cleared at once so that a later stage_discard does not close the descriptor a second time.
    f.fd = -1;
    wchar_t temp[wide_path_capacity];
    wchar_t target[wide_path_capacity];
    if (e == 0 &&
        (!widen_path(f.temp_path, temp, wide_path_capacity) || !widen_path(f.target, target, wide_path_capacity)))
        e = ENAMETOOLONG;
    // Replaces the target in one step, carried through to the disk unless
    // the caller syncs a batch later.
    const DWORD through = sync == stage_sync::each ? MOVEFILE_WRITE_THROUGH : 0;
    if (e == 0 && !MoveFileExW(temp, target, MOVEFILE_REPLACE_EXISTING | through))
        e = errno_from_last_error();
    // On failure the temporary is removed when its name can be widened, and temp_path is emptied
    // either way, leaving nothing for stage_discard to do.
    if (e != 0) {
        if (widen_path(f.temp_path, temp, wide_path_capacity))
            _wunlink(temp);
        f.temp_path[0] = '\0';
        errno = e;
        return false;
    }
    f.temp_path[0] = '\0';
    return true;
}

void stage_discard(staged_file& f)
{
    if (f.fd >= 0)
        _close(f.fd);
    // With fd and temp_path cleared, a second call does nothing.
    f.fd = -1;
    wchar_t temp[wide_path_capacity];
    if (f.temp_path[0] != '\0' && widen_path(f.temp_path, temp, wide_path_capacity))
        _wunlink(temp);
    f.temp_path[0] = '\0';
}

read_result read_head(const char* path, unsigned char* buffer, std::size_t count, std::size_t* file_size)
{
    *file_size = 0;
    HANDLE h = nullptr;
    const read_result opened = open_regular(path, h);
    if (opened.fault != read_fault::none)
        return opened;
    *file_size = opened.size;
    // Reads at most count bytes from the start; *file_size is the size at open, which exceeds what
    // was read when count is smaller, and stays 0 when opening fails.
    const long n = read_handle_up_to(h, buffer, count);
    const int e = errno;
    CloseHandle(h);
    if (n < 0)
        return {read_fault::read_error, e, 0};
    return {read_fault::none, 0, static_cast<std::size_t>(n)};
}

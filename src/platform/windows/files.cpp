#include "platform/windows/files.h"

#include <cerrno>
#include <cwchar>

#include <windows.h>

#include "timeline/assets.h"

namespace {
// ReadFile takes at most a DWORD per call; a smaller chunk keeps each call short.
constexpr DWORD read_chunk = 1 << 20;
// Long enough for any path the programs build (the longest Windows path).
constexpr int wide_path_capacity = 32768;

// An errno value for the last Windows error of a file call.
int errno_of_last_error()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    default:
        return EIO;
    }
}
} // namespace

bool widen_path(const char* path, wchar_t* out, int capacity)
{
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out, capacity);
    if (n <= 0) {
        if (capacity > 0)
            out[0] = L'\0';
        return false;
    }
    return true;
}

long read_handle_up_to(void* handle, unsigned char* buffer, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const std::size_t left = count - done;
        const DWORD want = left < read_chunk ? static_cast<DWORD>(left) : read_chunk;
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(handle), buffer + done, want, &got, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF)
                break;
            errno = errno_of_last_error();
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return static_cast<long>(done);
}

long read_regular_file(const char* path, unsigned char* buffer, std::size_t count)
{
    wchar_t wide[wide_path_capacity];
    if (!widen_path(path, wide, wide_path_capacity)) {
        errno = ENOENT;
        return -1;
    }
    // The handle API has no text mode: bytes arrive as they are in the file.
    // Others may read and even replace the file while it is open. A folder
    // cannot be opened this way, and only a disk file is read (not a pipe,
    // a console or a device such as NUL or COM1).
    const HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of_last_error();
        return -1;
    }
    long n = -1;
    if (GetFileType(h) == FILE_TYPE_DISK)
        n = read_handle_up_to(h, buffer, count);
    else
        errno = EINVAL;
    CloseHandle(h);
    return n;
}

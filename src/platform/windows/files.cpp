#include "platform/windows/files.h"

#include <cerrno>
#include <cwchar>

#include <windows.h>

#include "platform/system.h"

namespace {
// ReadFile takes at most a DWORD per call; a smaller chunk keeps each call short.
constexpr DWORD read_chunk = 1 << 20;
} // namespace

int errno_from_last_error()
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
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_OPERATION_ABORTED:
        return EINTR;
    default:
        return EIO;
    }
}

bool widen_path(const char* path, wchar_t* out, int capacity)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out, capacity);
    if (n <= 0 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION)
        n = MultiByteToWideChar(CP_ACP, 0, path, -1, out, capacity);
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
            errno = errno_from_last_error();
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return static_cast<long>(done);
}

void* open_disk_file(const char* path)
{
    wchar_t wide[wide_path_capacity];
    if (!widen_path(path, wide, wide_path_capacity)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // The handle API has no text mode: bytes arrive as they are in the file.
    // Others may read and even replace the file while it is open. A folder
    // cannot be opened this way, and only a disk file is kept (not a pipe,
    // a console or a device such as NUL or COM1).
    const HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_from_last_error();
        const DWORD attributes = GetFileAttributesW(wide);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            errno = EISDIR;
        return nullptr;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        errno = EINVAL;
        return nullptr;
    }
    return h;
}

long read_regular_file(const char* path, unsigned char* buffer, std::size_t count)
{
    void* const h = open_disk_file(path);
    if (h == nullptr)
        return -1;
    const long n = read_handle_up_to(h, buffer, count);
    CloseHandle(static_cast<HANDLE>(h));
    return n;
}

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

namespace {
// The longest path the file calls take as it is; a longer one goes through
// its "\\?\" form. (A folder's name must leave room for a file's 8.3 name.)
constexpr std::size_t short_path_limit = MAX_PATH - 12;

// Puts the path in out (capacity wide characters) into its "\\?\" form
// when it is too long for the file calls as it is: made absolute, under the
// prefix, where no length limit applies. In a "\\?\" path, which the
// system takes as written, each '/' becomes '\' (programs join names with
// '/'). False when it does not fit.
bool long_form(wchar_t* out, int capacity)
{
    if (std::wcsncmp(out, L"\\\\?\\", 4) != 0) {
        if (std::wcslen(out) < short_path_limit)
            return true;
        wchar_t full[wide_path_capacity]; // not static: a console stop handler's thread may be here too
        const DWORD n = GetFullPathNameW(out, wide_path_capacity, full, nullptr);
        const bool share = n >= 2 && full[0] == L'\\' && full[1] == L'\\';
        const wchar_t* prefix = share ? L"\\\\?\\UNC" : L"\\\\?\\";
        const wchar_t* rest = share ? full + 1 : full;
        if (n == 0 || n >= static_cast<DWORD>(wide_path_capacity) ||
            std::wcslen(prefix) + std::wcslen(rest) >= static_cast<std::size_t>(capacity))
            return false;
        std::wcscpy(out, prefix);
        std::wcscat(out, rest);
    }
    for (wchar_t* c = out + 4; *c != L'\0'; ++c)
        if (*c == L'/')
            *c = L'\\';
    return true;
}
} // namespace

bool widen_path(const char* path, wchar_t* out, int capacity)
{
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, out, capacity);
    if (n <= 0 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION)
        n = MultiByteToWideChar(CP_ACP, 0, path, -1, out, capacity);
    if (n <= 0 || !long_form(out, capacity)) {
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

int folder_entry_error(const char* folder)
{
    wchar_t wide[wide_path_capacity];
    if (!widen_path(folder, wide, wide_path_capacity))
        return ENAMETOOLONG;
    // A folder whose entries may not be listed can still have its files
    // opened by name: only a folder that cannot be looked at is refused.
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return errno_from_last_error();
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

// rand_s, the system's random numbers, for temporaries' names.
#define _CRT_RAND_S

#include "platform/system_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/windows/files.h"

namespace {
// Tries for a free temporary name before giving up.
constexpr int temp_name_attempts = 100;
constexpr char temp_name_letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int temp_name_random = 6;           // the XXXXXX
constexpr std::size_t write_chunk = 1u << 30; // WriteFile takes a DWORD

// A random letter or digit for a temporary's name.
char random_letter()
{
    unsigned value = 0;
    if (rand_s(&value) != 0)
        value = static_cast<unsigned>(GetTickCount()) ^ static_cast<unsigned>(GetCurrentProcessId());
    return temp_name_letters[value % (sizeof temp_name_letters - 1)];
}

// path in UTF-16 into wide (wide_path_capacity characters), in the form
// every file call takes (widen_path); false with errno ENAMETOOLONG when it
// does not fit.
bool widen(const char* path, wchar_t* wide)
{
    if (widen_path(path, wide, wide_path_capacity))
        return true;
    errno = ENAMETOOLONG;
    return false;
}

HANDLE handle_of(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The identity of an open handle: its type, and for a disk file or folder
// its volume and index.
file_identity identity_of(HANDLE h)
{
    file_identity id;
    const DWORD type = GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        id.kind = type == FILE_TYPE_CHAR ? file_kind::device
            : type == FILE_TYPE_PIPE     ? file_kind::pipe
                                         : file_kind::other;
        return id;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) {
        id.error = errno_from_last_error();
        return id;
    }
    id.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::folder : file_kind::regular;
    id.known = true;
    id.volume = info.dwVolumeSerialNumber;
    id.index = static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return id;
}

// The identity of path, opened with flags (a link followed or not); error
// as Windows gives it.
file_identity identify_as_named(const char* path, DWORD flags)
{
    file_identity id;
    wchar_t wide[wide_path_capacity];
    if (!widen(path, wide)) {
        id.error = errno;
        return id;
    }
    // Opened for no access at all, only to ask which file it is; a folder
    // too (backup semantics).
    const HANDLE h = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        id.error = errno_from_last_error();
        return id;
    }
    id = identity_of(h);
    CloseHandle(h);
    return id;
}

// The errno value e of a call on path that failed, with ENOENT told apart
// as POSIX does: ENOTDIR when a leading part of path is a file, not a
// folder.
int path_error(const char* path, int e)
{
    if (e != ENOENT)
        return e;
    char part[path_bytes];
    const int root = path_root_length(path);
    for (int i = root; path[i] != '\0' && i + 1 < static_cast<int>(sizeof part); ++i) {
        if (!is_path_separator(path[i]) || i == 0 || is_path_separator(path[i - 1]))
            continue;
        std::memcpy(part, path, static_cast<std::size_t>(i));
        part[i] = '\0';
        if (identify_as_named(part, 0).kind == file_kind::regular)
            return ENOTDIR;
    }
    return e;
}

// The identity of path, opened with flags (a link followed or not).
file_identity identify(const char* path, DWORD flags)
{
    file_identity id = identify_as_named(path, flags);
    if (id.kind == file_kind::missing)
        id.error = path_error(path, id.error);
    return id;
}
} // namespace

// Each committed file is flushed and renamed through to the disk: a
// folder's files cannot be flushed at once without the volume's handle.
const bool folder_sync_covers_files = false;
const bool file_names_ignore_case = true;

bool is_path_separator(char c)
{
    return c == '/' || c == '\\';
}

int path_root_length(const char* path)
{
    int n = 0;
    if (is_path_separator(path[0]) && is_path_separator(path[1])) {
        // "\\server\share\": the share is there or not.
        n = 2;
        for (int parts = 0; parts < 2; ++parts) {
            while (path[n] != '\0' && !is_path_separator(path[n]))
                ++n;
            while (is_path_separator(path[n]))
                ++n;
        }
        return n;
    }
    if (path[0] != '\0' && path[1] == ':')
        n = 2;
    while (is_path_separator(path[n]))
        ++n;
    return n;
}

std::size_t stored_name_length(const char* word, std::size_t length)
{
    std::size_t n = length;
    while (n > 0 && (word[n - 1] == '.' || word[n - 1] == ' '))
        --n;
    return n > 0 ? n : length;
}

file_identity identify_path(const char* path)
{
    return identify(path, 0);
}

bool resolve_existing_path(const char* path, char* resolved, std::size_t size)
{
    static wchar_t wide[wide_path_capacity];
    if (!widen(path, wide))
        return false;
    const HANDLE h = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_from_last_error();
        return false;
    }
    const DWORD n = GetFinalPathNameByHandleW(h, wide, wide_path_capacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const int e = n == 0 ? errno_from_last_error() : ENAMETOOLONG;
    CloseHandle(h);
    if (n == 0 || n >= static_cast<DWORD>(wide_path_capacity)) {
        errno = e;
        return false;
    }
    // "\\?\C:\..." as "C:\...", "\\?\UNC\server\..." as "\\server\...".
    const wchar_t* name = wide;
    if (std::wcsncmp(name, L"\\\\?\\UNC\\", 8) == 0) {
        wide[6] = L'\\';
        name = wide + 6;
    } else if (std::wcsncmp(name, L"\\\\?\\", 4) == 0 && name[4] != L'\0' && name[5] == L':') {
        name = wide + 4;
    }
    if (size > static_cast<std::size_t>(INT32_MAX) ||
        WideCharToMultiByte(CP_UTF8, 0, name, -1, resolved, static_cast<int>(size), nullptr, nullptr) <= 0) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

file_identity identify_link(const char* path)
{
    return identify(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

file_identity identify_open_file(int fd)
{
    const HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE) {
        file_identity id;
        id.error = EBADF;
        return id;
    }
    return identity_of(h);
}

bool names_terminal(const char* path)
{
    wchar_t wide[wide_path_capacity];
    if (!widen(path, wide))
        return false;
    const HANDLE h = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    const bool console = GetConsoleMode(h, &mode) != 0;
    CloseHandle(h);
    return console;
}

int folder_access(const char*)
{
    // A folder that can be looked at can be searched.
    return 0;
}

read_result open_regular_file(const char* path, int& fd)
{
    fd = -1;
    const auto h = static_cast<HANDLE>(open_disk_file(path));
    if (h == nullptr) {
        if (errno == EISDIR || errno == EINVAL)
            return {read_fault::not_regular, 0, 0};
        return {read_fault::cannot_open, errno, 0};
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
        const int e = errno_from_last_error();
        CloseHandle(h);
        return {read_fault::read_error, e, 0};
    }
    fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return {read_fault::cannot_open, EMFILE, 0};
    }
    return {read_fault::none, 0, static_cast<std::size_t>(size.QuadPart)};
}

long read_file_up_to(int fd, unsigned char* buffer, std::size_t count)
{
    return read_handle_up_to(handle_of(fd), buffer, count);
}

long write_some(int fd, const void* bytes, std::size_t count)
{
    // Straight to the handle: every descriptor here is binary, and the C
    // library's _write hides why a write failed (a pipe whose reader went
    // away reads as EINVAL there).
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(count < write_chunk ? count : write_chunk);
    if (WriteFile(handle_of(fd), bytes, size, &written, nullptr)) {
        if (written > 0)
            return static_cast<long>(written);
        errno = ENOSPC;
        return -1;
    }
    // EPIPE as on POSIX, so that the run ends as a pipeline expects.
    errno = GetLastError() == ERROR_PIPE_NOT_CONNECTED ? EPIPE : errno_from_last_error();
    return -1;
}

int open_output_file(const char* path)
{
    wchar_t wide[wide_path_capacity];
    if (!widen(path, wide))
        return -1;
    const HANDLE h = CreateFileW(wide, GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // A folder refuses the write as access denied: named as on POSIX.
        const int e = path_error(path, errno_from_last_error());
        errno = e == EACCES && identify_path(path).kind == file_kind::folder ? EISDIR : e;
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

bool remove_open_file(int fd, const char*)
{
    // Through the handle, which was opened with the right to delete: the
    // file it has open goes when it is closed, whatever its name is now.
    FILE_DISPOSITION_INFO remove = {};
    remove.DeleteFile = TRUE;
    if (SetFileInformationByHandle(handle_of(fd), FileDispositionInfo, &remove, sizeof remove))
        return true;
    errno = errno_from_last_error();
    return false;
}

bool empty_open_file(int fd)
{
    return _chsize_s(fd, 0) == 0;
}

int close_file(int fd)
{
    return _close(fd);
}

int flush_file(int fd)
{
    return _commit(fd);
}

int create_temporary(char* path, int suffix_length, const char*)
{
    // The access of a new file: the rights the folder hands down.
    const int length = static_cast<int>(std::strlen(path));
    char* const random_part = path + length - suffix_length - temp_name_random;
    wchar_t wide[wide_path_capacity];
    for (int attempt = 0; attempt < temp_name_attempts; ++attempt) {
        for (int i = 0; i < temp_name_random; ++i)
            random_part[i] = random_letter();
        if (!widen(path, wide))
            return -1;
        // Created exclusively, in binary mode.
        const int fd = _wopen(wide, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool replace_file(const char* from, const char* to, bool write_through)
{
    wchar_t wide_from[wide_path_capacity];
    wchar_t wide_to[wide_path_capacity];
    if (!widen(from, wide_from) || !widen(to, wide_to))
        return false;
    const DWORD through = write_through ? MOVEFILE_WRITE_THROUGH : 0;
    if (MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING | through))
        return true;
    errno = errno_from_last_error();
    return false;
}

bool link_file(const char* existing, const char* name)
{
    wchar_t wide_existing[wide_path_capacity];
    wchar_t wide_name[wide_path_capacity];
    if (!widen(existing, wide_existing) || !widen(name, wide_name))
        return false;
    if (CreateHardLinkW(wide_name, wide_existing, nullptr))
        return true;
    errno = errno_from_last_error();
    return false;
}

bool remove_file(const char* path)
{
    wchar_t wide[wide_path_capacity];
    return widen(path, wide) && _wunlink(wide) == 0;
}

bool make_folder(const char* path)
{
    wchar_t wide[wide_path_capacity];
    if (!widen(path, wide))
        return false;
    if (_wmkdir(wide) == 0)
        return true;
    errno = path_error(path, errno);
    return false;
}

bool remove_empty_folder(const char* path)
{
    wchar_t wide[wide_path_capacity];
    return widen(path, wide) && RemoveDirectoryW(wide) != FALSE;
}

int folder_sync_access(const char*)
{
    // sync_folder needs nothing of the folder.
    return 0;
}

bool sync_folder(const char*)
{
    // Each file was flushed and renamed through to the disk as it was
    // committed (folder_sync_covers_files).
    return true;
}

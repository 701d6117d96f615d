// The program's own folder on Windows. The path is UTF-8, as the file reads
// take it, with '/' as its separator, so that the asset folder search finds
// the parent folder as it does on other systems.
#include "platform/system.h"

#include <cstring>

#include <windows.h>

bool program_folder(const char*, char* out, std::size_t size)
{
    wchar_t wide[MAX_PATH * 8];
    const DWORD n = GetModuleFileNameW(nullptr, wide, sizeof wide / sizeof wide[0]);
    if (n == 0 || n >= sizeof wide / sizeof wide[0])
        return false;
    char path[sizeof wide];
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, path, sizeof path, nullptr, nullptr) <= 0)
        return false;
    for (char* p = path; *p != '\0'; ++p)
        if (*p == '\\')
            *p = '/';
    char* last = std::strrchr(path, '/');
    if (last == nullptr)
        return false;
    // "C:/afterglow.exe" keeps its "C:/".
    const std::size_t length = last == path || last[-1] == ':' ? static_cast<std::size_t>(last - path) + 1
                                                               : static_cast<std::size_t>(last - path);
    if (length + 1 > size)
        return false;
    std::memcpy(out, path, length);
    out[length] = '\0';
    return true;
}

// The program's own folder on Linux, from /proc/self/exe.
#include "platform/system.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

bool program_folder(const char* argv0, char* out, std::size_t size)
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
    } else if (argv0 == nullptr || std::strchr(argv0, '/') == nullptr || realpath(argv0, path) == nullptr) {
        return false;
    }
    char* last = std::strrchr(path, '/');
    if (last == nullptr || path[0] != '/')
        return false;
    const std::size_t length = last == path ? 1 : static_cast<std::size_t>(last - path);
    if (length + 1 > size)
        return false;
    std::memcpy(out, path, length);
    out[length] = '\0';
    return true;
}

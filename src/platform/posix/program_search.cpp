/*
 * Finds a program's own file from argv[0] the way a shell resolves a command name, and cuts an
 * absolute program path down to its folder. Each candidate file is checked with stat and access
 * before realpath resolves it, so a path from find_program_file is absolute and suits
 * program_file_folder.
 */
#include "platform/posix/program_search.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Resolves path into out when it is an executable regular file.
bool resolve_program(const char* path, char* out, std::size_t size)
{
    struct stat st;
    // stat follows symbolic links, so a link to an executable file passes, while folders and
    // devices are refused even with execute bits.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || access(path, X_OK) != 0)
        return false;
    char resolved[PATH_MAX];
    // Resolving into a local buffer first leaves out untouched on failure; the +1 is the
    // terminator, so a 10-character path needs size 11.
    if (realpath(path, resolved) == nullptr || std::strlen(resolved) + 1 > size)
        return false;
    std::memcpy(out, resolved, std::strlen(resolved) + 1);
    return true;
}
} // namespace

bool find_program_file(const char* argv0, const char* search_path, char* out, std::size_t size)
{
    if (argv0 == nullptr || *argv0 == '\0')
        return false;
    // A '/' makes argv0 a path (a relative one resolves against the current folder), so PATH is
    // not searched.
    if (std::strchr(argv0, '/') != nullptr)
        return resolve_program(argv0, out, size);
    if (search_path == nullptr)
        return false;
    for (const char* entry = search_path;;) {
        const char* end = std::strchr(entry, ':');
        // "/bin::/usr/bin" gives the entries "/bin", "" and "/usr/bin" in turn; a trailing ':'
        // gives a last empty entry.
        const std::size_t length = end == nullptr ? std::strlen(entry) : static_cast<std::size_t>(end - entry);
        char candidate[PATH_MAX];
        const int n = length == 0
            ? std::snprintf(candidate, sizeof candidate, "./%s", argv0)
            : std::snprintf(candidate, sizeof candidate, "%.*s/%s", static_cast<int>(length), entry, argv0);
        // A candidate cut short by snprintf is skipped rather than tested under a truncated name.
        if (n > 0 && static_cast<std::size_t>(n) < sizeof candidate && resolve_program(candidate, out, size))
            return true;
        if (end == nullptr)
            return false;
        entry = end + 1;
    }
}

bool program_file_folder(const char* path, char* out, std::size_t size)
{
    if (path == nullptr || path[0] != '/')
        return false;
    const char* last = std::strrchr(path, '/');
    // For "/afterglow" last is path itself and length 1 keeps "/"; for "/usr/games/afterglow"
    // length is 10.
    const std::size_t length = last == path ? 1 : static_cast<std::size_t>(last - path);
    if (length + 1 > size)
        return false;
    std::memcpy(out, path, length);
    out[length] = '\0';
    return true;
}

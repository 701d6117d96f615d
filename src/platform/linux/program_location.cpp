// The program's own folder on Linux, from /proc/self/exe; where /proc is not
// mounted, from argv[0] as a shell found it.
#include "platform/system.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "platform/posix/program_search.h"

bool program_folder(const char* argv0, char* out, std::size_t size)
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        path[n] = '\0';
    } else {
        // Programs that do not pass argv[0] (the tools) still have it here.
        const char* name = argv0 != nullptr ? argv0 : program_invocation_name;
        if (!find_program_file(name, std::getenv("PATH"), path, sizeof path))
            return false;
    }
    return program_file_folder(path, out, size);
}

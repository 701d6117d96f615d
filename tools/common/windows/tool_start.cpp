#include "tools/common/tool_start.h"

#include <io.h>
#include <windows.h>

#include "platform/system.h"
#include "tools/common/report.h"

namespace {
bool output_closed = false;

// True when descriptor fd cannot be written: it has no handle, or one that
// takes no write (what a POSIX parent's closed descriptor becomes under
// wine). A write of no bytes tells, and writes nothing; a pipe is left
// alone, where it could be a message of its own.
bool stream_closed(int fd)
{
    const intptr_t h = _get_osfhandle(fd);
    if (h < 0)
        return true;
    const auto handle = reinterpret_cast<HANDLE>(h);
    if (GetFileType(handle) == FILE_TYPE_PIPE)
        return false;
    DWORD written = 0;
    return !WriteFile(handle, "", 0, &written, nullptr);
}
} // namespace

void tool_start(const char* name)
{
    program_name = name;
    output_closed = stream_closed(standard_output);
    open_missing_standard_streams();
}

bool standard_output_was_closed()
{
    return output_closed;
}

bool is_terminal(int stream)
{
    // A console, that is; _isatty also says yes for NUL and serial ports.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(stream));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

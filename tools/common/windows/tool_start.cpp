#include "tool_start.h"

#include <io.h>
#include <windows.h>

#include "platform/system.h"
#include "report.h"

namespace {
bool output_closed = false;
} // namespace

void tool_start(const char* name)
{
    program_name = name;
    output_closed = _get_osfhandle(standard_output) < 0;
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

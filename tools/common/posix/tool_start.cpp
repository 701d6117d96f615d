/*
 * Records the program name and whether standard output was closed, checking it before
 * open_missing_standard_streams can give that descriptor a new file.
 */
#include "tools/common/tool_start.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/system.h"
#include "tools/common/report.h"

namespace {
bool output_closed = false;
} // namespace

void tool_start(const char* name, int&, char**&)
{
    program_name = name;
    output_closed = fcntl(STDOUT_FILENO, F_GETFD) < 0;
    open_missing_standard_streams();
}

bool standard_output_was_closed()
{
    return output_closed;
}

bool is_terminal(int stream)
{
    return isatty(stream) != 0;
}

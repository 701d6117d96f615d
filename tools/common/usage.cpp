/*
 * Writes tool_name, the formatted message and a --help hint to standard error, then exits with
 * status_usage.
 */
#include "usage.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void usage_error(const char* format, ...)
{
    std::fprintf(stderr, "%s: ", tool_name);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\nTry '%s --help' for more information.\n", tool_name);
    std::exit(status_usage);
}

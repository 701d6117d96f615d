/*
 * Writes "afterglow-assets: ", the printf-formatted message and a newline to standard error.
 */
#include "report.h"

#include <cstdarg>
#include <cstdio>

void report(const char* format, ...)
{
    std::fprintf(stderr, "%s: ", program_name);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

/*
 * Each public function starts its own argument list and hands it to print_message, which writes
 * the program name, the formatted text, an errno text when err is nonzero, and a newline to
 * standard error.
 */
#include "tools/common/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

const char* program_name = "afterglow";

namespace {
void print_message(int err, const char* format, va_list args)
{
    std::fprintf(stderr, "%s: ", program_name);
    std::vfprintf(stderr, format, args);
    if (err != 0)
        std::fprintf(stderr, ": %s", std::strerror(err));
    std::fputc('\n', stderr);
}
} // namespace

void report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_message(0, format, args);
    va_end(args);
}

void report_error(int err, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_message(err, format, args);
    va_end(args);
}

int usage_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    print_message(0, format, args);
    va_end(args);
    // The hint follows print_message's newline, so it stands on a line of its own.
    std::fprintf(stderr, "Try '%s --help' for more information.\n", program_name);
    return status_usage;
}

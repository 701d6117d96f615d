// Usage errors of the tools, reported the same way by each.
#pragma once

// The tool's name as its messages begin, defined by each tool.
extern const char* const tool_name;

inline constexpr int status_usage = 2; // bad options or arguments

// Prints "TOOL: MESSAGE" and a hint to --help on standard error and exits
// with status 2.
[[noreturn]] __attribute__((format(printf, 1, 2))) void usage_error(const char* format, ...);

// How the tools speak when a run goes wrong: one name for the program, one
// form of message, one set of exit statuses. A tool's modules report a
// failure where they find it and return false (or a status) up to main,
// which ends the run through its one clean-up path; nothing below main
// exits. Option names in messages are written as the user types them and
// quoted like any other word: '--to'.
#pragma once

#if defined(__GNUC__)
#define TOOL_PRINTF(format_index, first_arg) __attribute__((format(printf, format_index, first_arg)))
#else
#define TOOL_PRINTF(format_index, first_arg)
#endif

inline constexpr int status_ok = 0;
inline constexpr int status_failed = 1; // a file, folder or helper program failed, or a stop signal
inline constexpr int status_usage = 2;  // bad options or arguments

// The program's name as its messages begin ("afterglow-render"); set once,
// first thing in main (tool_start does it).
extern const char* program_name;

// Prints "PROGRAM: MESSAGE" and a newline on standard error.
void report(const char* format, ...) TOOL_PRINTF(1, 2);

// Prints "PROGRAM: MESSAGE: REASON" on standard error, REASON being the text
// of the errno value err; just "PROGRAM: MESSAGE" when err is 0.
void report_error(int err, const char* format, ...) TOOL_PRINTF(2, 3);

// Prints "PROGRAM: MESSAGE" and "Try 'PROGRAM --help' for more information."
// on standard error; returns status_usage, for main to end with.
int usage_error(const char* format, ...) TOOL_PRINTF(1, 2);

// How afterglow-assets speaks: its name, its exit statuses and its messages
// on standard error.
#pragma once

inline constexpr const char* program_name = "afterglow-assets";
inline constexpr int status_ok = 0;
inline constexpr int status_failed = 1; // unreadable or bad input, unwritable output, a stop signal
inline constexpr int status_usage = 2;  // bad options or arguments

// Prints "afterglow-assets: " and the formatted message on standard error.
__attribute__((format(printf, 1, 2))) void report(const char* format, ...);

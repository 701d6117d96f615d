// What every tool does first, and what it may then ask of its standard
// streams.
#pragma once

#include "platform/stop.h"

inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// Sets program_name, notes which of the standard streams were closed, and
// opens /dev/null in their place (open_missing_standard_streams), so that no
// file opened later takes their numbers. Called first thing in main, with
// main's argc and argv: on Windows they are replaced by the command line as
// typed, in UTF-8, so that names in any script reach the program whole
// (the C library's own argv holds them in the ANSI code page, where letters
// outside it become '?'); on POSIX they are left as they are.
void tool_start(const char* name, int& argc, char**& argv);

// True if standard output was closed when the tool started (on Windows also
// when its handle takes no write): what the tool writes there would be lost.
bool standard_output_was_closed();

// True if the standard stream (standard_output, standard_error) is a
// terminal.
bool is_terminal(int stream);

// How every tool takes a stop: every signal that would end it from outside
// is a request, and a blocked read, write or wait gives up, so that the run
// returns to main as from a failure and main removes what was half done and
// ends by die_of_signal, as the signal would have ended it.
inline constexpr stop_handling tool_stops = {.signals = stop_signals::every_ending_signal,
                                             .interrupt_blocked_calls = true};

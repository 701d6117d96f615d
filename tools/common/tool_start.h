// What every tool does first, and what it may then ask of its standard
// streams.
#pragma once

inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// Sets program_name, notes which of the standard streams were closed, and
// opens /dev/null in their place (open_missing_standard_streams), so that no
// file opened later takes their numbers. Called first thing in main.
void tool_start(const char* name);

// True if standard output was closed when the tool started (on Windows also
// when its handle takes no write): what the tool writes there would be lost.
bool standard_output_was_closed();

// True if the standard stream (standard_output, standard_error) is a
// terminal.
bool is_terminal(int stream);

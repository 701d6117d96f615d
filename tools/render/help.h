// The help and version texts of afterglow-render, on standard output.
#pragma once

// Prints the help, its numbers and names taken from the constants, the
// timeline's phase table and the asset table. Returns status_ok, or
// status_failed with a message if standard output cannot take it.
int print_help();

// Prints "afterglow-render VERSION". Returns as print_help.
int print_version();

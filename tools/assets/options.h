// The command line of afterglow-assets.
#pragma once

#include <string>

enum class command { none, pack, unpack, list, help, version };

struct assets_options {
    command what = command::none;
    std::string from = "."; // --from
    std::string to = ".";   // --to
};

// Reads the command line into options. Returns false after reporting a usage
// error (the run then ends with status_usage).
bool parse_options(int argc, char** argv, assets_options& options);

// Prints the help text, or the version line, on standard output.
void print_help();
void print_version();

// The status once standard output holds everything printed: status_ok, or
// status_failed with a message when it could not take it (a full disk, a
// closed pipe).
int finish_standard_output();

// The command line of afterglow-assets.
#pragma once

#include <string>

enum class command { pack, unpack, list, help, version };

struct assets_options {
    command what = command::help;
    std::string from = "."; // --from
    std::string to = ".";   // --to
};

// Reads the command line into options. Returns status_ok when it names a
// command, else status_usage after reporting what is wrong.
int parse_options(int argc, char** argv, assets_options& options);

// Print the help text, or the version line, on standard output; each returns
// finish_standard_output's status.
int print_help();
int print_version();

// Whether standard output took everything printed on it: status_ok, or
// status_failed with a message when it was closed at the start or could not
// take it (a full disk, a closed pipe).
int finish_standard_output();

// The command line of afterglow-render, and its help and version texts.
#pragma once

#include <cstdint>

constexpr int default_fps = 60;
constexpr int max_fps = 1000;
constexpr int default_scale = 4;

struct render_options {
    const char* assets = nullptr; // nullptr: not given, the demo's folder is searched for (asset_folder)
    std::int32_t from = 1;
    std::int32_t to = 0; // set by parse_options
    bool checksums = false;
    bool bench = false;
    const char* png_dir = nullptr;
    const char* raw_path = nullptr;   // "-": standard output
    const char* video_path = nullptr; // ends in a known video extension
    int fps = default_fps;
    int scale = default_scale;
    bool video_settings_given = false; // --fps or --scale, which only --video uses
};

// What the command line asked for; filled by parse_options.
extern render_options options;

// What parse_options returns when the frames are to be rendered.
constexpr int run_frames = -1;

// Fills options from the command line. Returns run_frames, or the status the
// program ends with: status_ok after printing the help or the version,
// status_failed if they could not be printed, status_usage after reporting
// a bad option, value or combination that can be told from the words alone.
int parse_options(int argc, char** argv);

// Prints the help on standard output, its numbers and names taken from the
// constants, the timeline's phase table and the asset table. Returns
// status_ok, or status_failed with a message if standard output cannot
// take it.
int print_help();

// Prints "afterglow-render VERSION". Returns as print_help.
int print_version();

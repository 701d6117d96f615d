// The command line of afterglow-render.
#pragma once

#include <cstdint>

#include "video_out.h"

constexpr std::int32_t default_last_frame = 1600;
constexpr int default_fps = 60;
constexpr int max_fps = 1000;
constexpr int default_scale = 4;

struct render_options {
    const char* assets = nullptr; // nullptr: the current folder
    std::int32_t from = 1;
    std::int32_t to = default_last_frame;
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

// Fills options from the command line. Prints the help text and exits on
// --help; exits with a usage error (status 2) on any bad option, value or
// combination that can be told from the words alone.
void parse_options(int argc, char** argv);

// Video files through ffmpeg: the frames are enlarged by whole pixels and
// piped raw to an ffmpeg process, which encodes them into a temporary file
// beside the target; the file is renamed into place only when ffmpeg has
// finished with success, so a failed or interrupted run leaves no file.
#pragma once

#include <cstdint>

constexpr int video_max_scale = 16;

// How a file name's extension is encoded.
struct video_format {
    const char* extension;         // ".mkv", matched without regard to case
    const char* muxer;             // ffmpeg's name of the container
    const char* const* codec_args; // ffmpeg's output options, nullptr-terminated
};

// The format for a file name by its extension (.mkv FFV1 lossless, .mp4
// H.264, .webm VP9), or nullptr for any other name.
const video_format* video_format_of(const char* path);

// Starts ffmpeg reading frames of 320*scale x 240*scale BGR24 pixels at fps
// frames a second from a pipe and writing path's format into a temporary
// beside path. Exits with status 1 when ffmpeg cannot be started (naming
// the Debian package when it is missing) or the temporary cannot be made.
void video_open(const char* path, int fps, int scale);

// Writes screen_buf to ffmpeg, each pixel enlarged to a scale x scale
// square. When ffmpeg has gone away, reports its status and exits with 1.
void video_write_frame(std::int64_t frame);

// Ends ffmpeg's input, waits for it to finish and renames its file into
// place. Exits with status 1, leaving no file, if ffmpeg fails.
void video_finish(std::int64_t last_frame);

// Kills ffmpeg, waits for it and removes its temporary file. Does nothing
// when no video is being written.
void video_abandon();

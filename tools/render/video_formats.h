// The video files afterglow-render makes through ffmpeg: the format chosen
// by the file name's extension, and how far frames may be enlarged.
#pragma once

constexpr int video_max_scale = 16;

// How a file name's extension is encoded.
struct video_format {
    const char* extension;         // ".mkv", matched without regard to case
    const char* muxer;             // ffmpeg's name of the container
    const char* const* codec_args; // ffmpeg's output options, nullptr-terminated
};

// The format for a file name by its extension (.mkv FFV1 lossless, .mp4
// H.264, .webm VP9), or nullptr for any other name, or one that is only
// the extension.
const video_format* video_format_of(const char* path);

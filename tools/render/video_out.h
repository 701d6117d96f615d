// Video files through ffmpeg: the frames are enlarged by whole pixels and
// piped raw to an ffmpeg process, which encodes them into a temporary file
// beside the target; the file is renamed into place only when ffmpeg has
// finished with success, so a failed or interrupted run leaves no file.
// Each function reports its failure and returns false.
#pragma once

#include "tools/render/video_formats.h"

// Why this build encodes no video, for the message that refuses '--video'
// as bad usage; nullptr where it does. The help then leaves '--video' and
// its settings out.
extern const char* const video_unavailable;

// Whether the encoder can be started: false after reporting it (naming the
// Debian package when ffmpeg is missing). Asked before any output is made.
bool video_encoder_found();

// Starts ffmpeg reading frames of 320*scale x 240*scale BGR24 pixels at fps
// frames a second from a pipe and writing path's format into a temporary
// beside path. Fails when ffmpeg cannot be started (naming the Debian
// package when it is missing) or the temporary cannot be made.
bool video_open(const char* path, int fps, int scale);

// Writes screen_buf to ffmpeg, each pixel enlarged to a scale x scale
// square. Fails, with ffmpeg's status and messages, when it has gone away.
bool video_write_frame();

// Ends ffmpeg's input, waits for it to finish and renames its file into
// place. Fails, leaving no file, if ffmpeg fails.
bool video_finish();

// Kills ffmpeg, waits for it and removes its temporary file. Does nothing
// when no video is being written.
void video_abandon();

// The outputs of a run: checksum lines on standard output, PNG pictures in a
// folder, a raw video file or stream, and a video file through ffmpeg. The
// files a command line names are checked before anything is written
// (output_checks.cpp); each output is then opened before the first frame,
// written after every frame from --from on, and completed after the last,
// or removed when the run fails (outputs.cpp). The video encoder is each
// system's own (posix/video_out.cpp, windows/video_out.cpp).
#pragma once

#include <cstdint>

// --- Checks of the files named

// Checks the outputs the command line names, on the files as they stand
// before anything is written: outputs that would overwrite each other or
// what the run reads are refused as bad usage. Returns status_ok, or
// status_usage after reporting the first of these:
// - --raw or --video naming a terminal (/dev/tty, /dev/stdout on one), as
//   --raw - is refused there;
// - text on standard output (--checksums, --bench, --raw -) and a file that
//   standard output already writes to;
// - --raw and --video naming one file, by where their names lead (the same
//   folder, however it is written and whether or not it exists yet, and the
//   same name in it) or as one existing file (two names of one file);
//   character devices such as /dev/null may take both;
// - --raw or --video naming one of the frames --png writes (frames --from
//   to --to in its folder, found as it will be made: "./p", "$PWD/p" and
//   "x/../p" are one folder, and on Windows "p." and "p " too);
// - --raw or --video naming one of the asset files the run reads.
int check_output_files();

// --- The outputs written

// Opens every output that options asks for, in the order of the table of
// outputs in outputs.cpp: refuses a standard output that was closed when
// text or raw video is to go there, creates the PNG folder, starts ffmpeg
// and opens the raw file. Returns false after reporting a failure; what was
// opened is then removed by abandon_outputs.
bool open_outputs();

// Writes the frame just drawn in screen_buf to every output. Returns false
// after reporting a failure.
bool write_frame(std::int64_t frame);

// Completes the outputs after the last frame: standard output flushed, the
// raw file closed, the video finished and renamed into place. Returns false
// after reporting a failure.
bool finish_outputs();

// Removes what a failed or interrupted run leaves half done: the PNG being
// written, the raw video file if this run created or replaced it, and the
// video with its encoder. Completed PNG frames stay; the PNG folders the
// run made go when no frame was completed in them.
void abandon_outputs();

// --- Video files: the format chosen by the file name's extension, and how
// far frames may be enlarged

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

// --- The video encoder, each system's own: the frames are enlarged by
// whole pixels and piped raw to an ffmpeg process, which encodes them into
// a temporary file beside the target; the file is renamed into place only
// when ffmpeg has finished with success, so a failed or interrupted run
// leaves no file. Each function reports its failure and returns false.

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

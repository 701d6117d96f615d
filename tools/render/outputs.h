// The outputs of a run: checksum lines on standard output, PNG pictures in a
// folder, a raw video file or stream, and a video file through ffmpeg. Each
// is opened before the first frame, written after every frame from --from
// on, and completed after the last, or removed when the run fails.
#pragma once

#include <cstdint>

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

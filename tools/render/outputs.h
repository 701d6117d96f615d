// The outputs of a run: checksum lines on standard output, PNG pictures in a
// folder, a raw video file or stream, and a video file through ffmpeg. Each
// is opened before the first frame, written after every frame from --from
// on, and completed after the last, or removed when the run fails.
#pragma once

#include <cstdint>

// Opens every output that options asks for: refuses text and video that
// would share standard output's file (usage error, before anything is
// written), creates the PNG folder, opens the raw file and starts ffmpeg.
// Exits on failure.
void open_outputs();

// Writes the frame just drawn in screen_buf to every output. Exits on
// failure.
void write_frame(std::int64_t frame);

// Completes the outputs after the last frame: standard output flushed, the
// raw file closed, the video finished and renamed into place. Exits on
// failure.
void finish_outputs(std::int64_t last_frame);

// Removes what a failed or interrupted run leaves half done: the PNG being
// written, the raw video file if this run created or replaced it, and the
// video with its encoder. Completed PNG frames stay.
void abandon_outputs();

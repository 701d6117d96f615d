#include "tools/render/outputs.h"

#include "tools/render/run.h"

// No encoder is started on Windows: the raw frames piped to ffmpeg do the
// same (README.txt). '--video' is refused with the options, so none of
// these is ever called for a video.
const char* const video_unavailable = "not available on Windows; pipe '--raw -' into ffmpeg instead (see README.txt)";

bool video_encoder_found()
{
    return false;
}

bool video_open(const char*, int, int)
{
    return false;
}

bool video_write_frame()
{
    return true;
}

bool video_finish()
{
    return true;
}

void video_abandon() { }

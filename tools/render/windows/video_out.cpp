#include "tools/render/video_out.h"

#include "tools/render/run_end.h"

// No encoder is started on Windows: the raw frames piped to ffmpeg do the
// same (README, "Windows").
bool video_open(const char* path, int, int)
{
    return output_failed(0,
                         "cannot write '%s': '--video' is not available on Windows; pipe '--raw -' into ffmpeg "
                         "instead (see README.txt)",
                         path);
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

/*
 * Prints the help and the version of afterglow-render on standard output, taking the help's
 * numbers and names from the screen, timeline, asset and video constants. Both printers first
 * refuse a standard output that was found closed at start. They then chain their printf calls
 * through one flag, so the first failed write skips the rest, and end in finish, which turns that
 * flag, a failed flush or the stream's error state into status_failed with a message.
 */
#include "tools/render/help.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "tools/render/options.h"
#include "tools/common/report.h"
#include "screen/screen.h"
#include "timeline/assets.h"
#include "timeline/schedule.h"
#include "tools/common/tool_start.h"
#include "tools/render/video_out.h"

namespace {
// The CRC-32 of the shipped end.raw, which every frame of the end phase
// shows: the help's example of a checksum line. A test compares it with the
// artwork.
constexpr unsigned long shipped_end_picture_crc = 0xca03fa08;

// The first help block indexes asset_files 0 to 2; a table of another size stops the build here
// instead of naming too few files or reading past its end.
static_assert(asset_count == 3, "the help names the three asset files");

// Ends printing to standard output: status_ok, or status_failed with a
// message when it could not be written.
int finish(bool printed)
{
    // A printf result of 0 or less, a flush that fails, or an error flag left on stdout by an
    // earlier write all give status_failed; buffered text is often written only at the flush, so
    // that is where its failure shows.
    if (!printed || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        report_error(errno, "cannot write standard output");
        return status_failed;
    }
    return status_ok;
}

// Refuses a closed standard output: the text would be lost.
bool standard_output_open()
{
    // tool_start records this flag before it calls open_missing_standard_streams, so a stream the
    // program started without is refused here rather than printed into.
    if (!standard_output_was_closed())
        return true;
    report("cannot write standard output: it is closed");
    return false;
}
} // namespace

int print_help()
{
    if (!standard_output_open())
        return status_failed;
    // The size of a video frame at the default scale, shown in the --scale line and in the video
    // example.
    const int large = screen_width * default_scale, tall = screen_height * default_scale;
    // The end phase's first frame is both the frame number in the example checksum line, paired
    // with shipped_end_picture_crc, and the last frame of the rings example.
    const int end = timeline_phases[phase_end].first;
    // A null video_unavailable means this build can write video; the --video, --fps and --scale
    // lines, the paragraph on keeping a video, its example and the ffmpeg exit reason are printed
    // only then, and otherwise the summary names raw video alone.
    const bool video = video_unavailable == nullptr;
    // Each printf counts as written when it returns more than 0; the later ones run only while ok
    // holds, so nothing more is printed after the first failure.
    bool ok = std::printf("Usage: afterglow-render [OPTION]...\n"
                          "Plays the demo's timeline with no display and writes its frames out as\n"
                          "checksums, PNG pictures%s, or times their drawing.\n"
                          "\n"
                          "Options:\n"
                          "  --assets DIR   read %s, %s and %s from DIR\n"
                          "                 (default: the current folder when it holds any of them, else\n"
                          "                 share/afterglow above the program's folder, or the program's\n"
                          "                 folder); a missing file reads as zeros, and a line on standard\n"
                          "                 error names the folders searched if none is there\n"
                          "  --from A       first frame to write out (default 1); the frames before it\n"
                          "                 are still drawn, since every frame builds on the last\n"
                          "  --to N         last frame (default %d, at most %d)\n",
                          video ? ", raw video or a video file" : " or raw video", asset_files[0].name,
                          asset_files[1].name, asset_files[2].name, timeline_settled_frame, INT32_MAX) > 0;
    // The checksum is printed with %08lx to match its unsigned long type, so the example shows 8
    // hex digits with leading zeros.
    ok = ok &&
        std::printf("  --checksums    print a line per frame: the frame number and the CRC-32 of\n"
                    "                 its %d bytes in 8 hex digits, e.g. \"%d %08lx\"\n"
                    "  --png DIR      write DIR/frame-00001.png, ... (%dx%d RGB); DIR is created\n"
                    "                 if missing\n"
                    "  --raw FILE     write the frames as raw BGR24 video, %d bytes a frame;\n"
                    "                 - is standard output\n",
                    picture_bytes, end, shipped_end_picture_crc, screen_width, screen_height, picture_bytes) > 0;
    if (video)
        ok = ok &&
            std::printf("  --video FILE   encode the frames with ffmpeg into FILE, whose extension\n"
                        "                 chooses the format: .mkv lossless (FFV1), .mp4 (H.264),\n"
                        "                 .webm (VP9)\n"
                        "  --fps N        frames per second of the video (default %d, at most %d)\n"
                        "  --scale K      enlarge the video's frames K times, each pixel a K x K\n"
                        "                 square (default %d: %dx%d; at most %d)\n",
                        default_fps, max_fps, default_scale, large, tall, video_max_scale) > 0;
    ok = ok &&
        std::printf("  --bench        time the drawing of frames A..N and print, per phase of the\n"
                    "                 timeline, the frame count and the mean and worst time\n"
                    "  -h, --help     show this help and exit\n"
                    "      --version  show the version and exit\n") > 0;
    ok = ok &&
        std::printf("\n"
                    "The outputs may be combined; at least one is needed. No two of them may name\n"
                    "one file, nor an asset file being read; text on standard output (--checksums,\n"
                    "--bench) and video cannot share one file, and video is never written to a\n"
                    "terminal. A progress bar is shown on standard error when it is a terminal and\n"
                    "the run takes a while.\n"
                    "\n") > 0;
    if (video)
        ok = ok &&
            std::printf("A video is kept only when ffmpeg finished it: a failure, any message from\n"
                        "ffmpeg, an empty file, or (when ffprobe is installed) a frame count other\n"
                        "than the frames sent fails the run. A FIFO or a device given as FILE is\n"
                        "written directly.\n"
                        "\n") > 0;
    ok = ok &&
        std::printf("A run that fails, or that a signal ends (Ctrl-C, kill, any signal that would\n"
                    "end the program), leaves no partial file behind: the PNG frames finished\n"
                    "stay, the rest is removed (a PNG folder it made with no frame in it too).\n"
                    "\n"
                    "Examples:\n") > 0;
    if (video)
        ok = ok &&
            std::printf("  afterglow-render --video demo.mkv\n"
                        "                 the whole demo as a lossless %dx%d video\n",
                        large, tall) > 0;
    // The rings example runs from the first frame of the rings phase to the first frame of the end
    // phase; the ffmpeg line gives --raw's unscaled frame size, screen_width by screen_height.
    ok = ok &&
        std::printf("  afterglow-render --from %d --to %d --png frames\n"
                    "                 the rings as PNG pictures in the folder frames\n"
                    "  ffmpeg -f rawvideo -pixel_format bgr24 -video_size %dx%d -framerate 60 -i FILE demo.mp4\n"
                    "                 a video made by hand from the output of --raw FILE\n"
                    "\n"
                    "Exit status:\n"
                    "  0  done\n"
                    "  1  a file or folder could not be read or written, standard output is\n"
                    "     closed%s\n"
                    "  2  bad options, or two outputs naming one file\n",
                    timeline_phases[phase_rings].first, end, screen_width, screen_height,
                    video ? ", or ffmpeg failed or is missing (Debian package ffmpeg)" : "") > 0;
    return finish(ok);
}

int print_version()
{
    if (!standard_output_open())
        return status_failed;
    // AFTERGLOW_VERSION is joined to the literal at compile time, so one printf writes the whole
    // line and finish checks it together with the flush.
    return finish(std::printf("afterglow-render " AFTERGLOW_VERSION "\n") > 0);
}

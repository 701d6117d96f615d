// afterglow-render: plays the demo's timeline with no display and writes the
// frames out as checksums, PNG pictures, raw video or a video file, or times
// their drawing.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "timeline/asset_folder.h"
#include "timeline/demo.h"
#include "platform/posix/program_location.h"
#include "platform/posix/std_streams.h"
#include "timeline/schedule.h"
#include "file_io.h"
#include "options.h"
#include "outputs.h"
#include "progress.h"
#include "run_end.h"
#include "timing.h"

namespace {
// Checks that the asset folder exists and is a folder, then starts the
// timeline with the three files from it; files missing inside it read as
// zeros. Without --assets, the folder is found as the demo finds its own
// (asset_folder.h), and a line says so when none holds any of the files.
void start_timeline(const char* argv0)
{
    const char* dir = options.assets;
    asset_folder_search search;
    if (dir == nullptr) {
        find_asset_folder(argv0, search);
        dir = chosen_asset_folder(search);
        if (dir == nullptr) {
            char line[asset_folder_candidates * asset_folder_bytes + 128];
            describe_missing_artwork(search, line, sizeof line);
            std::fprintf(stderr, "%s: %s\n", tool_name, line);
        }
    } else {
        struct stat st;
        if (stat(dir, &st) != 0)
            io_error(0, errno, "cannot read assets from '%s'", dir);
        if (!S_ISDIR(st.st_mode))
            io_error(0, ENOTDIR, "cannot read assets from '%s'", dir);
        if (access(dir, X_OK) != 0)
            io_error(0, errno, "cannot read assets from '%s'", dir);
        if (std::strlen(dir) + sizeof "/vorpa2.raw" > PATH_MAX)
            io_error(0, ENAMETOOLONG, "cannot read assets from '%s'", dir);
    }
    demo_start(dir);
}

// Draws the next frame into screen_buf, timing it for --bench when it is
// one of the frames written out.
void draw_frame(std::int64_t frame)
{
    if (!options.bench || frame < options.from) {
        schedule_step();
        return;
    }
    const std::int64_t start = now_ns();
    schedule_step();
    record_time(frame, now_ns() - start);
}
} // namespace

int main(int argc, char** argv)
{
    open_missing_standard_streams();
    parse_options(argc, argv);
    install_stop_signals();
    start_timeline(argv[0]);
    open_outputs();

    // The bar stays off the terminal line that checksums are printed on.
    progress_start(isatty(STDERR_FILENO) && !(options.checksums && isatty(STDOUT_FILENO)), options.to);
    for (std::int64_t frame = 1; frame <= options.to; ++frame) {
        draw_frame(frame);
        if (frame >= options.from)
            write_frame(frame);
        if (stop_requested)
            stop_on_signal(frame);
        progress_show(frame);
    }
    progress_erase();

    if (options.bench)
        print_times();
    finish_outputs(options.to);
    return 0;
}

// afterglow-render: plays the demo's timeline with no display and writes the
// frames out as checksums, PNG pictures, raw video or a video file, or times
// their drawing. Each step returns whether it succeeded; end_run ends the
// run, removing what a failed or interrupted one left half done.
#include <cstdint>

#include "timeline/schedule.h"
#include "platform/stop.h"
#include "tools/common/tool_start.h"
#include "tools/render/options.h"
#include "tools/render/outputs.h"
#include "tools/render/run.h"

namespace {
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

// Draws frames 1..--to and writes out those from --from on; frame is left
// at the last frame drawn. False when a write failed or a stop signal came.
bool render_frames(std::int64_t& frame)
{
    // The bar stays off the terminal line that checksums are printed on.
    progress_start(is_terminal(standard_error) && !(options.checksums && is_terminal(standard_output)), options.to);
    for (frame = 1; frame <= options.to; ++frame) {
        draw_frame(frame);
        if (frame >= options.from && !write_frame(frame))
            return false;
        if (stop_requested())
            return false;
        progress_show(frame);
    }
    frame = options.to;
    progress_erase();
    if (options.bench)
        print_times();
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    tool_start("afterglow-render", argc, argv);
    const int parsed = parse_options(argc, argv);
    if (parsed != run_frames)
        return parsed;
    if (const int checked = check_output_files(); checked != status_ok)
        return checked;
    // A video with no encoder would fail after the other outputs were made.
    if (options.video_path != nullptr && !video_encoder_found())
        return status_failed;
    catch_stop_requests(tool_stops);

    std::int64_t frame = 0;
    const bool completed = start_timeline() && open_outputs() && render_frames(frame) && finish_outputs();
    return end_run(completed, frame);
}

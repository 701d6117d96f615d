/*
 * Handles a render run apart from its outputs: locating and reading the asset files, per-phase
 * drawing times for --bench, the progress bar on standard error, and the end of the run. The asset
 * folder search runs once and is cached for both asset_folder and start_timeline. The progress
 * functions share file-scope state, so progress_start comes before progress_show. output_failed
 * and end_run both erase the bar before writing. They also share pipe_closed, which output_failed
 * sets on EPIPE and end_run reads to choose how the process ends.
 */
#include "tools/render/run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/asset_loading.h"
#include "platform/default_artwork.h"
#include "timeline/assets.h"
#include "timeline/schedule.h"
#include "tools/common/file_io.h"
#include "platform/stop.h"
#include "platform/system_files.h"
#include "tools/render/options.h"
#include "tools/render/outputs.h"

// --- The asset files

namespace {
// The folders searched, once, and the one taken: the demo's search, or the
// one folder --assets names.
asset_folder_search found_folder;
bool searched = false;

const asset_folder_search& asset_folder_searched()
{
    if (!searched) {
        if (options.assets != nullptr)
            search_given_asset_folder(options.assets, found_folder);
        else
            find_asset_folder(nullptr, found_folder);
        searched = true;
    }
    return found_folder;
}

// Why the folder --assets names cannot be read from: an errno value, or 0.
int assets_option_fault(const char* dir)
{
    // Checks run in order and the first fault wins: a missing path gives the error identify_path
    // recorded, anything but a folder gives ENOTDIR, then folder_access's error.
    const file_identity folder = identify_path(dir);
    if (folder.kind == file_kind::missing)
        return folder.error;
    if (folder.kind != file_kind::folder)
        return ENOTDIR;
    if (const int err = folder_access(dir); err != 0)
        return err;
    char path[path_bytes];
    // Every asset file's path is built here, so a folder name too long for any of them is reported
    // as ENAMETOOLONG before the timeline starts.
    for (const asset_file& a : asset_files)
        if (!asset_path(dir, a.name, path, sizeof path))
            return ENAMETOOLONG;
    return 0;
}
} // namespace

const char* asset_folder()
{
    if (options.assets != nullptr)
        return options.assets;
    return chosen_asset_folder(asset_folder_searched());
}

bool asset_path(const char* folder, const char* name, char* path, std::size_t size)
{
    const int n = folder == nullptr ? std::snprintf(path, size, "%s", name)
                                    : std::snprintf(path, size, "%s/%s", folder, name);
    // snprintf returns the length the whole text needs, so a result of size or more means it was
    // cut short: with size 8, "ab/c.png" needs 8 and fails, while "a/b.png" needs 7 and fits.
    return n >= 0 && static_cast<std::size_t>(n) < size;
}

bool start_timeline()
{
    const char* dir = asset_folder();
    if (options.assets != nullptr) {
        if (const int err = assets_option_fault(dir); err != 0)
            return output_failed(err, "cannot read assets from '%s'", dir);
    }
    const asset_folder_search& search = asset_folder_searched();
    if (search.chosen < 0) {
        // --assets means that folder alone, black where its files are
        // missing; otherwise no folder found plays the artwork carried.
        if (options.assets == nullptr) {
            demo_start_carried(default_artwork);
            return true;
        }
        // With --assets the run goes on after this report and still reads from the given folder.
        report_missing_artwork(program_name, search);
    }
    // A file that is there but cannot be read would leave its picture black
    // as if it were missing: the frames would not be the artwork's.
    static asset_read_faults faults;
    demo_start(dir, &faults);
    // Each file that failed to read is reported, and the result is true only when none did.
    for (int i = 0; i < faults.count; ++i)
        output_failed(faults.error[i], "cannot read '%s'", faults.path[i]);
    return faults.count == 0;
}

// --- Timing for --bench

namespace {
constexpr int label_bytes = 64;

struct phase_times {
    std::int64_t frames, total_ns, worst_ns;
};
// Indexed in the same order as timeline_phases; as namespace-scope objects, all counts start at
// zero.
phase_times phases[timeline_phase_count];

// Prints one row of the timing table.
void print_times_row(const char* name, std::int64_t frames, std::int64_t total_ns, std::int64_t worst_ns)
{
    // A phase with no frames prints dashes rather than dividing by zero for its mean.
    if (frames == 0) {
        std::printf("%-28s %8d %10s %10s %10s\n", name, 0, "-", "-", "-");
        return;
    }
    // For 4 frames with 2000000 ns in all and a worst of 800000 ns, the row reads 500.0 mean us,
    // 800.0 worst us and 2.0 total ms.
    std::printf("%-28s %8lld %10.1f %10.1f %10.1f\n", name, static_cast<long long>(frames),
                static_cast<double>(total_ns) / static_cast<double>(frames) / ns_per_us,
                static_cast<double>(worst_ns) / ns_per_us, static_cast<double>(total_ns) / ns_per_ms);
}
} // namespace

std::int64_t now_ns()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
}

void record_time(std::int64_t frame, std::int64_t ns)
{
    // phase_of_frame returns a reference into timeline_phases, so its distance from that array's
    // start is the index of the matching entry in phases.
    phase_times& p = phases[&phase_of_frame(static_cast<std::int32_t>(frame)) - timeline_phases];
    ++p.frames;
    p.total_ns += ns;
    if (ns > p.worst_ns)
        p.worst_ns = ns;
}

void print_times()
{
    std::printf("%-28s %8s %10s %10s %10s\n", "phase", "frames", "mean us", "worst us", "total ms");
    std::int64_t frames = 0, total_ns = 0, worst_ns = 0;
    for (int i = 0; i < timeline_phase_count; ++i) {
        const phase_times& p = phases[i];
        const timeline_phase& phase = timeline_phases[i];
        char label[label_bytes];
        // A last of INT32_MAX marks a phase with no end, labelled with its first frame only, as in
        // "name 100..".
        if (phase.last == INT32_MAX)
            std::snprintf(label, sizeof label, "%s %d..", phase.name, phase.first);
        else
            std::snprintf(label, sizeof label, "%s %d..%d", phase.name, phase.first, phase.last);
        print_times_row(label, p.frames, p.total_ns, p.worst_ns);
        frames += p.frames;
        total_ns += p.total_ns;
        if (p.worst_ns > worst_ns)
            worst_ns = p.worst_ns;
    }
    print_times_row("total", frames, total_ns, worst_ns);
}

// --- The progress bar

namespace {
constexpr std::int64_t progress_delay_ns = 500 * ns_per_ms;  // quick runs show no bar
constexpr std::int64_t progress_period_ns = 100 * ns_per_ms; // redraws at most 10 a second
constexpr int bar_width = 30;
constexpr int percent = 100;

bool bar_enabled = false;
bool bar_shown = false;
std::int64_t bar_last_frame = 1;
std::int64_t bar_next_ns = 0;
int bar_line_length = 0;
} // namespace

void progress_start(bool on, std::int64_t last)
{
    bar_enabled = on;
    bar_last_frame = last;
    bar_next_ns = now_ns() + progress_delay_ns;
}

void progress_show(std::int64_t frame)
{
    if (!bar_enabled)
        return;
    const std::int64_t now = now_ns();
    if (now < bar_next_ns)
        return;
    bar_next_ns = now + progress_period_ns;
    char bar[bar_width + 1];
    // Division rounds down: frame 50 of 200 fills 7 of 30 cells and shows 25%.
    const int filled = static_cast<int>(frame * bar_width / bar_last_frame);
    for (int i = 0; i < bar_width; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[bar_width] = '\0';
    // The printed length is kept so that progress_erase blanks exactly that many columns.
    bar_line_length = std::fprintf(stderr, "\rframe %lld of %lld [%s] %3d%%", static_cast<long long>(frame),
                                   static_cast<long long>(bar_last_frame), bar,
                                   static_cast<int>(frame * percent / bar_last_frame));
    bar_shown = true;
}

void progress_erase()
{
    if (bar_shown)
        std::fprintf(stderr, "\r%*s\r", bar_line_length, "");
    bar_shown = false;
}

// --- The end of the run

namespace {
constexpr std::size_t message_bytes = 8192; // room for ffmpeg's last messages

bool pipe_closed = false;
} // namespace

bool output_failed(int err, const char* format, ...)
{
    // A failure during a stop goes unreported; end_run reports the interruption instead.
    if (stop_requested())
        return false;
    if (err == EPIPE) {
        pipe_closed = true;
        return false;
    }
    progress_erase();
    static char message[message_bytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The message passes through "%s" so any percent sign in its text is printed, not read as a
    // format.
    report_error(err, "%s", message);
    return false;
}

int end_run(bool completed, std::int64_t frame)
{
    progress_erase();
    if (completed)
        return status_ok;
    // Partial outputs are abandoned before the stop and pipe checks, so they are removed however
    // the unfinished run then ends.
    abandon_outputs();
    if (stop_requested()) {
        if (frame < 1)
            report("interrupted before the first frame");
        else
            report("interrupted at frame %lld", static_cast<long long>(frame));
        die_of_signal(received_stop_signal());
    }
    if (pipe_closed)
        die_of_signal(SIGPIPE);
    return status_failed;
}

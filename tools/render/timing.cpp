/*
 * Keeps per-phase drawing times for --bench and prints them as a table. record_time adds each
 * frame's time to the phase that phase_of_frame finds. print_times walks the phases in order,
 * printing a row for each, then a total row that sums frames and time and takes the largest worst.
 * The clock is steady_clock, so its readings serve only for differences.
 */
#include "tools/render/timing.h"

#include <chrono>
#include <cstdio>

#include "timeline/schedule.h"

namespace {
constexpr int label_bytes = 64;

struct phase_times {
    std::int64_t frames, total_ns, worst_ns;
};
phase_times phases[timeline_phase_count];

// Prints one row of the timing table.
void print_times_row(const char* name, std::int64_t frames, std::int64_t total_ns, std::int64_t worst_ns)
{
    // A phase with no frames prints dashes instead of dividing by zero for its mean.
    if (frames == 0) {
        std::printf("%-28s %8d %10s %10s %10s\n", name, 0, "-", "-", "-");
        return;
    }
    // For 4 frames with 2000000 ns in all and a worst of 800000 ns, the row reads 500.0, 800.0 and
    // 2.0.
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
    // The reference phase_of_frame returns, minus the start of timeline_phases, gives the index of
    // the matching entry in phases.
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

// Benchmarks of the drawing core: each optimised routine beside its
// straightforward reference in the same run, the diffusion beside its floors,
// then the whole timeline frame by frame, and a summary of the ratios at the
// end. The frames come from the timeline's phase table.
//
//   afterglow-bench [--timeline-runs=N] [Google Benchmark options]
//
// --timeline-runs=N times the whole timeline N times (default 5; the
// reference half as often); 0 leaves the timeline out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/sdl/display_internal.h"
#include "timeline/schedule.h"
#include "effects/fire.h"
#include "effects/polar.h"
#include "reference.h"
#include "screen/diffuse_chain.h"
#include "screen/screen.h"
#include "testkit.h"

namespace {

// Frames are timed in the thread's own CPU time: the figures stay meaningful
// on a machine that is busy with other work.
double thread_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds_since(double t0)
{
    return thread_seconds() - t0;
}

// Frames of the timeline's phases: the first, the middle (for the end
// picture, the middle of its stretch within the whole timeline) and the last
// (the settled frame for the end picture).
int phase_first(timeline_phase_index i)
{
    return timeline_phases[i].first;
}

int phase_last(timeline_phase_index i)
{
    return i == phase_end ? timeline_settled_frame : timeline_phases[i].last;
}

int phase_middle(timeline_phase_index i)
{
    return (phase_first(i) + phase_last(i)) / 2;
}

// The state just before the given frame is drawn.
void prepare_before_frame(int frame)
{
    start_with_test_assets(golden_fixture_seed);
    while (schedule_state.frame_no < frame - 1)
        schedule_step();
}

using draw_fn = void (*)();

// A routine on the picture of a given frame, drawn again and again in place.
void bench_in_place(benchmark::State& state, int frame, draw_fn draw)
{
    prepare_before_frame(frame);
    for (auto _ : state) {
        draw();
        benchmark::ClobberMemory();
    }
}

// One ring frame's 25 rings.
void optimised_rings()
{
    for (int radius : ring_frame_radii)
        draw_ring(radius, 0, 0, 0);
}

void reference_rings()
{
    for (int radius : ring_frame_radii)
        reference_draw_ring(radius, 0, 0, 0);
}

// One step of the one schedule, drawing the straightforward way.
void reference_schedule_step()
{
    schedule_step_with(reference_routines);
}

using fan_fn = void (*)(float, float);

// A fan at step 0.02 and start 0 over and over. With `fresh` the start
// alternates between +0 and -0, which draw the same points but are different
// parameters to the optimised fans, so that every call works its pixels out
// anew instead of replaying the previous call's.
void bench_fan(benchmark::State& state, fan_fn fan, bool fresh)
{
    prepare_before_frame(phase_first(phase_fans));
    bool negative = false;
    for (auto _ : state) {
        fan(0.02f, negative ? -0.0f : 0.0f);
        if (fresh)
            negative = !negative;
        benchmark::ClobberMemory();
    }
}

// One frame of the timeline, drawn again and again from the same state; only
// the step itself is timed.
void bench_frame(benchmark::State& state, int frame, draw_fn step)
{
    static demo_snapshot before;
    prepare_before_frame(frame);
    save_demo_state(before);
    for (auto _ : state) {
        restore_demo_state(before);
        const auto t0 = thread_seconds();
        step();
        benchmark::ClobberMemory();
        state.SetIterationTime(seconds_since(t0));
    }
}

// The presentation's row copy into a texture-like destination of 960-byte
// rows, and the same copy done byte by byte.
alignas(64) unsigned char surface[picture_bytes];

void reference_copy_rows(unsigned char* pixels, int pitch, int rows)
{
    for (int r = 0; r < rows && r < screen_height; ++r) {
        const unsigned char* src = screen_buf + row_bytes * r;
        unsigned char* dst = pixels + static_cast<long>(r) * pitch;
        for (int k = 0; k < row_bytes; ++k) {
            dst[k] = src[k];
            benchmark::ClobberMemory();
        }
    }
}

void bench_copy(benchmark::State& state, void (*copy)(unsigned char*, int, int))
{
    prepare_before_frame(phase_middle(phase_fans));
    for (auto _ : state) {
        copy(surface, row_bytes, screen_height);
        benchmark::DoNotOptimize(surface);
        benchmark::ClobberMemory();
    }
}

// A pair of benchmarks, "<what>/optimised" and "<what>/reference".
template <typename Optimised, typename Reference>
void register_pair(const std::string& what, Optimised optimised, Reference reference, bool manual_time = false)
{
    auto* o = benchmark::RegisterBenchmark((what + "/optimised").c_str(), optimised);
    auto* r = benchmark::RegisterBenchmark((what + "/reference").c_str(), reference);
    for (auto* b : {o, r}) {
        b->Unit(benchmark::kMicrosecond);
        if (manual_time)
            b->UseManualTime();
    }
}

// The diffusion's floors, on the picture it is timed on: the word form's
// serial row recurrence alone (the addition form has no such chain), and one
// pass that reads and writes each byte it rewrites.
void read_modify_write()
{
    for (int i = diffuse_first; i <= diffuse_last; ++i)
        screen_buf[i] = static_cast<unsigned char>(screen_buf[i] + 1);
}

const char* const diffuse_floors[] = {"diffuse_floor/chain_alone", "diffuse_floor/read_modify_write"};

// Each form of the diffusion's recurrence this processor runs, timed on the
// same picture, so that the chosen form can be read against the others.
void diffuse_words()
{
    diffuse_screen_with(diffuse_chain::words);
}

void diffuse_bytes()
{
    diffuse_screen_with(diffuse_chain::bytes);
}

void diffuse_addition()
{
    diffuse_screen_with(diffuse_chain::addition);
}

struct diffuse_form {
    const char* name;
    draw_fn run;
    bool available;
};

const diffuse_form diffuse_forms[] = {
    {"diffuse_form/addition", diffuse_addition, diffuse_addition_supported()},
    {"diffuse_form/words", diffuse_words, std::endian::native == std::endian::little},
    {"diffuse_form/bytes", diffuse_bytes, true},
};

void register_diffuse_floors()
{
    for (const diffuse_form& f : diffuse_forms) {
        if (!f.available)
            continue;
        const draw_fn run = f.run;
        benchmark::RegisterBenchmark(f.name, [run](benchmark::State& s) {
            bench_in_place(s, phase_middle(phase_fans), run);
        })->Unit(benchmark::kMicrosecond);
    }
    const int frame = phase_middle(phase_fans);
    const draw_fn floors[] = {diffuse_chain_alone, read_modify_write};
    for (int k = 0; k < 2; ++k) {
        const draw_fn floor = floors[k];
        benchmark::RegisterBenchmark(diffuse_floors[k], [frame, floor](benchmark::State& s) {
            bench_in_place(s, frame, floor);
        })->Unit(benchmark::kMicrosecond);
    }
}

// A benchmark name for a phase: its name with underscores for spaces.
std::string phase_label(timeline_phase_index i)
{
    std::string name = timeline_phases[i].name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

void register_benchmarks()
{
    const int diffuse_frame = phase_middle(phase_fans);
    register_pair(
        "diffuse_screen", [diffuse_frame](benchmark::State& s) { bench_in_place(s, diffuse_frame, diffuse_screen); },
        [diffuse_frame](benchmark::State& s) { bench_in_place(s, diffuse_frame, reference_diffuse_screen); });
    register_diffuse_floors();
    // The fire at its height, just before it glows away.
    const int fire_at = phase_last(phase_fire);
    register_pair(
        "fire_frame", [fire_at](benchmark::State& s) { bench_in_place(s, fire_at, fire_frame); },
        [fire_at](benchmark::State& s) { bench_in_place(s, fire_at, reference_fire_frame); });
    struct fan_pair {
        const char* name;
        fan_fn optimised, reference;
    };
    const fan_pair fans[] = {
        {"draw_fan70", draw_fan70, reference_draw_fan70},
        {"draw_fan90", draw_fan90, reference_draw_fan90},
        {"draw_fan100", draw_fan100, reference_draw_fan100},
    };
    for (const fan_pair& f : fans) {
        register_pair(
            std::string(f.name) + "_fresh", [f](benchmark::State& s) { bench_fan(s, f.optimised, true); },
            [f](benchmark::State& s) { bench_fan(s, f.reference, true); });
        register_pair(
            std::string(f.name) + "_repeated", [f](benchmark::State& s) { bench_fan(s, f.optimised, false); },
            [f](benchmark::State& s) { bench_fan(s, f.reference, false); });
    }
    const int rings_at = phase_middle(phase_rings);
    register_pair(
        "rings_frame", [rings_at](benchmark::State& s) { bench_in_place(s, rings_at, optimised_rings); },
        [rings_at](benchmark::State& s) { bench_in_place(s, rings_at, reference_rings); });
    // One step at the first and the middle frame of each phase.
    for (int i = 0; i < timeline_phase_count; ++i) {
        const auto phase = static_cast<timeline_phase_index>(i);
        const std::pair<const char*, int> frames[] = {{"first", phase_first(phase)}, {"middle", phase_middle(phase)}};
        for (const auto& [where, frame] : frames)
            register_pair(
                "schedule_step_" + phase_label(phase) + "_" + where + "_" + std::to_string(frame),
                [frame](benchmark::State& s) { bench_frame(s, frame, schedule_step); },
                [frame](benchmark::State& s) { bench_frame(s, frame, reference_schedule_step); }, true);
    }
    register_pair(
        "copy_rows", [](benchmark::State& s) { bench_copy(s, copy_rows); },
        [](benchmark::State& s) { bench_copy(s, reference_copy_rows); });
}

// Keeps every result's time per iteration, in microseconds, for the summary.
class recording_reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> micros;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // Process CPU time, or for the frames the thread CPU time that
            // the benchmark measured itself.
            const bool manual_time = run.run_name.time_type == "manual_time";
            const double t = manual_time ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
            double scale = 1.0;
            switch (run.time_unit) {
            case benchmark::kNanosecond:
                scale = 1e-3;
                break;
            case benchmark::kMicrosecond:
                scale = 1.0;
                break;
            case benchmark::kMillisecond:
                scale = 1e3;
                break;
            case benchmark::kSecond:
                scale = 1e6;
                break;
            }
            // Manual-time runs carry "/manual_time" after the name.
            std::string name = run.benchmark_name();
            const std::string manual = "/manual_time";
            if (name.size() > manual.size() && name.compare(name.size() - manual.size(), manual.size(), manual) == 0)
                name.resize(name.size() - manual.size());
            micros[name] = t * scale;
        }
    }
};

// The whole timeline, frame by frame: the fastest of several runs for each
// frame, in seconds.
struct timeline_times {
    std::vector<double> frame; // index 1..timeline_settled_frame
    double best_total = 0;     // the fastest whole run
};

timeline_times time_timeline(draw_fn step, int runs)
{
    timeline_times t;
    t.frame.assign(timeline_settled_frame + 1, 1e9);
    t.best_total = 1e9;
    for (int run = 0; run < runs; ++run) {
        start_with_test_assets(golden_fixture_seed);
        double total = 0;
        for (int f = 1; f <= timeline_settled_frame; ++f) {
            const auto t0 = thread_seconds();
            step();
            benchmark::ClobberMemory();
            const double s = seconds_since(t0);
            t.frame[f] = std::min(t.frame[f], s);
            total += s;
        }
        t.best_total = std::min(t.best_total, total);
    }
    return t;
}

double sum_frames(const timeline_times& t, int first, int last)
{
    double s = 0;
    for (int f = first; f <= last; ++f)
        s += t.frame[f];
    return s;
}

int worst_frame(const timeline_times& t, int first, int last)
{
    int worst = first;
    for (int f = first; f <= last; ++f)
        if (t.frame[f] > t.frame[worst])
            worst = f;
    return worst;
}

void print_pair_summary(const recording_reporter& r)
{
    std::printf("\nOptimised against reference, CPU time per call (microseconds):\n");
    std::printf("  %-40s %12s %12s %9s\n", "", "optimised", "reference", "ratio");
    for (const auto& [name, t] : r.micros) {
        const std::string suffix = "/optimised";
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string what = name.substr(0, name.size() - suffix.size());
        auto ref = r.micros.find(what + "/reference");
        if (ref == r.micros.end())
            continue;
        std::printf("  %-40s %12.2f %12.2f %8.1fx\n", what.c_str(), t, ref->second, ref->second / t);
    }
}

// The diffusion beside its floors measured in the same run.
void print_floor_summary(const recording_reporter& r)
{
    const auto blur = r.micros.find("diffuse_screen/optimised");
    if (blur == r.micros.end())
        return;
    std::printf("\nThe diffusion beside its floors, CPU time per call (microseconds):\n");
    std::printf("  %-40s %12.2f\n", "diffuse_screen", blur->second);
    for (const char* floor : diffuse_floors) {
        const auto f = r.micros.find(floor);
        if (f != r.micros.end())
            std::printf("  %-40s %12.2f   diffuse_screen is %.2fx this\n", floor, f->second, blur->second / f->second);
    }
    std::printf("\nThe forms of its recurrence on this processor, same run (microseconds):\n");
    for (const diffuse_form& form : diffuse_forms) {
        const auto f = r.micros.find(form.name);
        if (f != r.micros.end())
            std::printf("  %-40s %12.2f   %.2fx diffuse_screen\n", form.name, f->second, f->second / blur->second);
    }
}

void print_timeline_summary(const timeline_times& o, const timeline_times& r, double table_seconds)
{
    const int settled = timeline_settled_frame;
    const double o_sum = sum_frames(o, 1, settled);
    const double r_sum = sum_frames(r, 1, settled);
    std::printf("\nWhole timeline, frames 1..%d (CPU time, fastest run of each frame, ms):\n", settled);
    std::printf("  %-20s %11s %12s %12s %9s\n", "phase", "frames", "optimised", "reference", "ratio");
    for (const timeline_phase& p : timeline_phases) {
        const int last = std::min(p.last, settled);
        const double os = sum_frames(o, p.first, last);
        const double rs = sum_frames(r, p.first, last);
        std::printf("  %-20s %5d..%-5d %12.3f %12.3f %8.1fx\n", p.name, p.first, last, os * 1e3, rs * 1e3, rs / os);
    }
    std::printf("  %-20s %5d..%-5d %12.3f %12.3f %8.1fx\n", "all", 1, settled, o_sum * 1e3, r_sum * 1e3, r_sum / o_sum);
    std::printf("  fastest whole run: optimised %.3f ms, reference %.3f ms, ratio %.1fx\n", o.best_total * 1e3,
                r.best_total * 1e3, r.best_total / o.best_total);
    const int ow = worst_frame(o, 1, settled);
    const int rw = worst_frame(r, 1, settled);
    std::printf("  worst single frame: optimised %.4f ms (frame %d), reference %.4f ms (frame %d)\n", o.frame[ow] * 1e3,
                ow, r.frame[rw] * 1e3, rw);
    const int ring_phase_first = timeline_phases[phase_rings].first;
    const int orw = worst_frame(o, ring_phase_first, settled);
    const int rrw = worst_frame(r, ring_phase_first, settled);
    std::printf("  worst frame with rings (%d..%d): optimised %.4f ms (frame %d), reference %.4f ms (frame %d)\n",
                ring_phase_first, settled, o.frame[orw] * 1e3, orw, r.frame[rrw] * 1e3, rrw);
    std::printf("  start-up tables (polar_init, first call): %.3f ms\n", table_seconds * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    // The tables are built once, before anything else has warmed the caches.
    const auto t0 = thread_seconds();
    polar_init();
    const double table_seconds = seconds_since(t0);

    int timeline_runs = 5;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--timeline-runs=", 16) == 0)
            timeline_runs = std::max(0, std::atoi(argv[i] + 16));
        else
            args.push_back(argv[i]);
    }
    int bench_argc = static_cast<int>(args.size());
    benchmark::Initialize(&bench_argc, args.data());
    if (benchmark::ReportUnrecognizedArguments(bench_argc, args.data()))
        return 1;

    register_benchmarks();
    recording_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    print_pair_summary(reporter);
    print_floor_summary(reporter);
    if (timeline_runs > 0) {
        const timeline_times optimised = time_timeline(schedule_step, timeline_runs);
        const timeline_times reference = time_timeline(reference_schedule_step, std::max(1, timeline_runs / 2));
        print_timeline_summary(optimised, reference, table_seconds);
    } else {
        std::printf("  start-up tables (polar_init, first call): %.3f ms\n", table_seconds * 1e3);
    }
    benchmark::Shutdown();
    return 0;
}

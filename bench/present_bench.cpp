// The demo's presentation on the display it runs on, each figure beside its
// floor measured in the same run, interleaved so that a busy machine weighs
// on each alike.
//
//   afterglow-present-bench [frames [rounds [ways]]]
//
// In this process: each round opens the display once per way and runs the
// frame loop's draw and present over frames frames of the timeline (by
// default one run of it, from the first frame to the end picture), then
// closes it again:
//   surface   the window surface and the program's own scaler
//   renderer  SDL's renderer (OpenGL through Mesa's llvmpipe on Xvfb)
//   floor     the picture's rectangle filled with memset and sent with
//             SDL_UpdateWindowSurfaceRects: what any presentation through
//             the window surface costs at least
// (ways: a comma-separated choice of these, all three by default). Reports
// per frame the median and 99th percentile of the presentation and of the
// whole frame (draw + present), the whole frame's mean over a run (the
// rounds' mean, lowest and highest), and the heap allocations made while
// presenting. Pacing is off (as with SDL_RENDER_VSYNC=0 and --fps max): the
// work alone. Each round of each way is said on standard error as it ends.
//
//   afterglow-present-bench --outside PROGRAM [runs]
//
// From outside: starts PROGRAM (the demo) and the floor program in turn,
// runs times each (5 by default), with pacing as the environment says, and
// reports for each the time from start to the first frame sent, the
// resident memory after 5 s of play, and the CPU time of the program and of
// the X server over 5 s once the demo has sent no frame for a second (its
// end picture, held; at the latest after 90 s), with the frames sent
// meanwhile. The floor program (afterglow-present-floor) opens the same
// window as the demo, sends a ready frame through the window surface and
// sends it again, without copying, at every refresh. Run it where the demo
// finds its asset files.
//
// Run it on the X display to be measured, e.g. a fresh Xvfb per size:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/afterglow-present-bench
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include "platform/sdl/display_internal.h"
#include "screen/picture.h"
#include "testkit.h"
#include "timeline/schedule.h"

// Counts the heap allocations made through malloc (SDL's, Xlib's, Mesa's and
// the driver's alike) where the C library lets a program stand in for it.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define AFTERGLOW_COUNT_MALLOC 1
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
namespace {
long malloc_calls = 0;
} // namespace
extern "C" void* malloc(std::size_t n)
{
    __atomic_add_fetch(&malloc_calls, 1, __ATOMIC_RELAXED);
    return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t count, std::size_t size)
{
    __atomic_add_fetch(&malloc_calls, 1, __ATOMIC_RELAXED);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, std::size_t n)
{
    __atomic_add_fetch(&malloc_calls, 1, __ATOMIC_RELAXED);
    return __libc_realloc(p, n);
}
#endif

namespace {
using wall_clock = std::chrono::steady_clock;

constexpr int default_rounds = 3;
constexpr int default_outside_runs = 5;
constexpr double play_seconds = 5; // play before memory is read
constexpr double rest_seconds = 5; // CPU measured over this long
constexpr double start_limit_seconds = 30;
constexpr double rest_limit_seconds = 90; // for the demo to reach its end picture

// ---- In this process ----

enum way { surface_way, renderer_way, floor_way, way_count };
constexpr const char* way_names[way_count] = {"surface", "renderer", "floor"};

struct samples {
    std::vector<double> present, frame, run_means;
    long allocations = 0;
    long frames = 0;
};
samples results[way_count];
char renderer_name[64] = "not run";

double ms_between(wall_clock::time_point a, wall_clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

long allocations_so_far()
{
#ifdef AFTERGLOW_COUNT_MALLOC
    return __atomic_load_n(&malloc_calls, __ATOMIC_RELAXED);
#else
    return 0;
#endif
}

double percentile(std::vector<double> t, int pct)
{
    if (t.empty())
        return 0;
    std::sort(t.begin(), t.end());
    return t[std::min(t.size() - 1, t.size() * static_cast<std::size_t>(pct) / 100)];
}

double mean(const std::vector<double>& t)
{
    double sum = 0;
    for (double v : t)
        sum += v;
    return t.empty() ? 0 : sum / static_cast<double>(t.size());
}

// The floor: the picture's rectangle of the window surface filled and sent.
void present_floor(int frame)
{
    SDL_Window* window = display_window();
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (s == nullptr)
        return;
    const picture_layout p = fit_picture(s->w, s->h);
    const SDL_Rect rect = {p.x, p.y, p.width, p.height};
    auto* pixels = static_cast<unsigned char*>(s->pixels);
    for (int y = 0; y < p.height; ++y)
        std::memset(pixels + static_cast<std::ptrdiff_t>(p.y + y) * s->pitch + p.x * 4, frame & 0xff,
                    static_cast<std::size_t>(p.width) * 4);
    SDL_UpdateWindowSurfaceRects(window, &rect, 1);
}

// One round of one way: false when the display could not be opened so.
bool run_round(way w, int frames)
{
    const present_path asked = w == renderer_way ? present_path::renderer : present_path::surface;
    if (!open_display(asked) || current_present_path() != asked) {
        std::fprintf(stderr, "%s: cannot open the display so: %s\n", way_names[w], SDL_GetError());
        return false;
    }
    if (w == renderer_way) {
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(SDL_GetRenderer(display_window()), &info) == 0)
            std::snprintf(renderer_name, sizeof renderer_name, "%s", info.name);
    }
    samples& r = results[w];
    start_with_test_assets(golden_fixture_seed);
    double run_ms = 0;
    for (int f = 0; f < frames; ++f) {
        const auto t0 = wall_clock::now();
        schedule_step();
        const auto t1 = wall_clock::now();
        const long before = allocations_so_far();
        if (w == floor_way)
            present_floor(f);
        else
            present_screen();
        const long after = allocations_so_far();
        const auto t2 = wall_clock::now();
        r.allocations += after - before;
        r.present.push_back(ms_between(t1, t2));
        r.frame.push_back(ms_between(t0, t2));
        run_ms += ms_between(t0, t2);
        ++r.frames;
        SDL_PumpEvents();
    }
    r.run_means.push_back(run_ms / frames);
    close_display();
    return true;
}

int run_in_process(int frames, int rounds, const bool (&wanted)[way_count])
{
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    set_frame_pace({pace_kind::unpaced, 0});
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::fprintf(stderr, "Couldn't initialize SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_DisplayMode desktop{};
    SDL_GetDesktopDisplayMode(0, &desktop);

    // Progress on standard error, a line per round of each way: a run at 4K
    // takes minutes.
    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round)
        for (int w = 0; w < way_count && ok; ++w) {
            if (!wanted[w])
                continue;
            const auto started = wall_clock::now();
            ok = run_round(static_cast<way>(w), frames);
            if (ok)
                std::fprintf(stderr, "round %d of %d, %s: %d frames in %.1f s\n", round + 1, rounds, way_names[w],
                             frames, ms_between(started, wall_clock::now()) / 1000);
        }
    if (!ok) {
        SDL_Quit();
        return 1;
    }

    const picture_layout p = fit_picture(desktop.w, desktop.h);
    std::printf("video driver %s, output %d x %d, picture %d x %d (factor %d%s), renderer %s, "
                "%d rounds of frames 1..%d\n",
                SDL_GetCurrentVideoDriver(), desktop.w, desktop.h, p.width, p.height, p.factor,
                p.width == p.factor * screen_width ? "" : " and a remainder", renderer_name, rounds, frames);
    std::printf("%-9s %17s %44s %12s\n", "", "present, ms", "whole frame, ms", "allocations");
    std::printf("%-9s %8s %8s %8s %8s %8s %17s %12s\n", "", "median", "99%", "median", "99%", "mean",
                "(lowest-highest)", "per present");
    for (int w = 0; w < way_count; ++w) {
        const samples& r = results[w];
        if (r.frames == 0)
            continue;
        const auto [lo, hi] = std::minmax_element(r.run_means.begin(), r.run_means.end());
        std::printf("%-9s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f-%-8.3f %12.2f\n", way_names[w], percentile(r.present, 50),
                    percentile(r.present, 99), percentile(r.frame, 50), percentile(r.frame, 99), mean(r.run_means), *lo,
                    *hi, static_cast<double>(r.allocations) / static_cast<double>(r.frames));
    }
    const double floor_mean = mean(results[floor_way].run_means);
    if (floor_mean > 0 && !results[surface_way].run_means.empty())
        std::printf("whole frame, surface / floor: mean over a run %.2f, medians %.2f (target: at most 1.5)\n",
                    mean(results[surface_way].run_means) / floor_mean,
                    percentile(results[surface_way].frame, 50) / percentile(results[floor_way].frame, 50));
#ifndef AFTERGLOW_COUNT_MALLOC
    std::printf("(allocations are not counted in this build)\n");
#endif
    SDL_Quit();
    return 0;
}

// ---- From outside ----

struct outside_run {
    double first_ms = -1; // start to first frame sent
    double rss_mb = 0;    // resident after play_seconds
    double peak_mb = 0;   // highest resident by then
    double cpu_pct = 0;   // of one core, at rest
    double server_cpu_pct = 0;
    long frames_at_rest = 0; // frames sent while the CPU was measured
};

double seconds_since(wall_clock::time_point t)
{
    return std::chrono::duration<double>(wall_clock::now() - t).count();
}

// utime + stime of a process, in seconds; negative when it cannot be read.
double cpu_seconds(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (f == nullptr)
        return -1;
    char text[1024] = "";
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    const char* p = std::strrchr(text, ')'); // the name may hold spaces
    if (p == nullptr)
        return -1;
    unsigned long utime = 0;
    unsigned long stime = 0;
    // Fields after the name: state (3) ... utime (14), stime (15).
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A line "Name: N kB" of /proc/PID/status, in MB.
double status_mb(pid_t pid, const char* name)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (f == nullptr)
        return 0;
    char line[256];
    double mb = 0;
    const std::size_t len = std::strlen(name);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, name, len) == 0 && line[len] == ':')
            mb = std::atof(line + len + 1) / 1024;
    std::fclose(f);
    return mb;
}

// The X server of DISPLAY: the process named X, Xorg, Xvfb, Xwayland or the
// like whose arguments include the display's name (":N"); 0 when not found.
pid_t find_x_server()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr)
        return 0;
    const std::string name(display, std::strcspn(display, "."));
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return 0;
    pid_t found = 0;
    while (dirent* d = readdir(proc)) {
        const int pid = std::atoi(d->d_name);
        if (pid <= 0)
            continue;
        const std::string path = std::string("/proc/") + d->d_name + "/cmdline";
        FILE* f = std::fopen(path.c_str(), "r");
        if (f == nullptr)
            continue;
        char args[4096];
        const std::size_t n = std::fread(args, 1, sizeof args - 1, f);
        std::fclose(f);
        args[n] = '\0';
        const char* program = std::strrchr(args, '/') != nullptr ? std::strrchr(args, '/') + 1 : args;
        if (program[0] != 'X')
            continue;
        for (std::size_t at = std::strlen(args) + 1; at < n; at += std::strlen(args + at) + 1)
            if (name == args + at)
                found = pid;
    }
    closedir(proc);
    return found;
}

// Starts argv with the first-present library preloaded; returns its pid and
// the pipe's read end.
pid_t start_child(char* const* argv, int& report_fd)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // A program started in the background by a shell inherits SIGINT
        // ignored, and SDL then makes no quit event of it.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        close(fds[0]);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
        char fd_text[16];
        std::snprintf(fd_text, sizeof fd_text, "%d", fds[1]);
        setenv("AFTERGLOW_FIRST_PRESENT_FD", fd_text, 1);
        setenv("LD_PRELOAD", AFTERGLOW_FIRST_PRESENT_LIB, 1);
        execvp(argv[0], argv);
        _exit(127);
    }
    close(fds[1]);
    report_fd = fds[0];
    return pid;
}

// Frames the program reported sending within the next `seconds`.
long frames_within(int report_fd, double seconds)
{
    long frames = 0;
    const auto until = wall_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const double left = std::chrono::duration<double>(until - wall_clock::now()).count();
        if (left <= 0)
            return frames;
        pollfd p = {report_fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) != 1)
            continue;
        char bytes[256];
        const ssize_t n = read(report_fd, bytes, sizeof bytes);
        if (n <= 0)
            return frames;
        frames += n;
    }
}

// One run of a program: start, first frame, memory after play_seconds, then
// the CPU over rest_seconds once it has sent no frame for a second (with
// wait_for_rest; the floor program never rests) or at once.
bool measure(char* const* argv, bool wait_for_rest, pid_t server, outside_run& out)
{
    int report_fd = -1;
    const auto start = wall_clock::now();
    const pid_t pid = start_child(argv, report_fd);
    if (pid < 0)
        return false;
    pollfd p = {report_fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(start_limit_seconds * 1000)) == 1)
        out.first_ms = seconds_since(start) * 1000;
    bool ok = out.first_ms >= 0;
    if (ok) {
        frames_within(report_fd, play_seconds);
        out.rss_mb = status_mb(pid, "VmRSS");
        out.peak_mb = status_mb(pid, "VmHWM");
        // A program that never rests is measured after rest_limit_seconds,
        // with the frames it sent meanwhile.
        const auto resting_from = wall_clock::now();
        while (wait_for_rest && seconds_since(resting_from) < rest_limit_seconds && frames_within(report_fd, 1) > 0) {
        }
        const double cpu0 = cpu_seconds(pid);
        const double server0 = server > 0 ? cpu_seconds(server) : 0;
        const auto t0 = wall_clock::now();
        out.frames_at_rest = frames_within(report_fd, rest_seconds);
        const double span = seconds_since(t0);
        out.cpu_pct = 100 * (cpu_seconds(pid) - cpu0) / span;
        if (server > 0)
            out.server_cpu_pct = 100 * (cpu_seconds(server) - server0) / span;
    }
    close(report_fd);
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ok;
}

void print_spread(const char* what, const std::vector<double>& demo, const std::vector<double>& floor,
                  const char* target)
{
    const auto [dlo, dhi] = std::minmax_element(demo.begin(), demo.end());
    const auto [flo, fhi] = std::minmax_element(floor.begin(), floor.end());
    const double dm = percentile(demo, 50);
    const double fm = percentile(floor, 50);
    std::printf("%-30s %8.1f (%.1f-%.1f) %8.1f (%.1f-%.1f) %7.2f %s\n", what, dm, *dlo, *dhi, fm, *flo, *fhi,
                fm > 0 ? dm / fm : 0, target);
}

int run_outside(const char* program, int runs)
{
    SDL_Init(SDL_INIT_VIDEO);
    SDL_DisplayMode desktop{};
    SDL_GetDesktopDisplayMode(0, &desktop);
    const int hz = desktop.refresh_rate > 0 ? desktop.refresh_rate : fallback_refresh_hz;
    SDL_Quit();
    const bool paced = std::getenv("SDL_RENDER_VSYNC") == nullptr || std::strcmp(std::getenv("SDL_RENDER_VSYNC"), "0");
    const pid_t server = find_x_server();

    // Unpaced as the floor program is: the demo keeps its pace by its own
    // clock without vsync unless told otherwise.
    char fps_option[] = "--fps";
    char fps_max[] = "max";
    char* demo_argv[] = {const_cast<char*>(program), paced ? nullptr : fps_option, fps_max, nullptr};
    char* floor_argv[] = {const_cast<char*>(AFTERGLOW_PRESENT_FLOOR), nullptr};
    std::vector<double> first[2], rss[2], peak[2], cpu[2], server_cpu[2], both_cpu[2];
    for (int run = 0; run < runs; ++run) {
        for (int which = 0; which < 2; ++which) {
            outside_run r;
            const bool ok = measure(which == 0 ? demo_argv : floor_argv, which == 0, server, r);
            if (!ok) {
                std::fprintf(stderr, "%s: no frame within %.0f s\n", which == 0 ? program : "the floor program",
                             start_limit_seconds);
                return 1;
            }
            std::printf("run %d %-6s first frame %7.1f ms, resident %6.1f MB (peak %6.1f), at rest %5.2f %% "
                        "+ X server %5.2f %%, %ld frames sent\n",
                        run + 1, which == 0 ? "demo" : "floor", r.first_ms, r.rss_mb, r.peak_mb, r.cpu_pct,
                        r.server_cpu_pct, r.frames_at_rest);
            std::fflush(stdout);
            first[which].push_back(r.first_ms);
            rss[which].push_back(r.rss_mb);
            peak[which].push_back(r.peak_mb);
            cpu[which].push_back(r.cpu_pct);
            server_cpu[which].push_back(r.server_cpu_pct);
            both_cpu[which].push_back(r.cpu_pct + r.server_cpu_pct);
        }
    }
    std::printf("output %d x %d at %d Hz, %s, %d runs each; medians (lowest-highest)\n", desktop.w, desktop.h, hz,
                paced ? "paced" : "unpaced", runs);
    std::printf("%-30s %24s %24s %7s\n", "", "demo", "floor", "ratio");
    print_spread("first frame, ms", first[0], first[1], "(target: at most 1.5)");
    print_spread("resident after 5 s, MB", rss[0], rss[1], "(target: at most 1.5)");
    print_spread("peak resident by 5 s, MB", peak[0], peak[1], "");
    print_spread("CPU at rest, % of a core", cpu[0], cpu[1], "");
    print_spread("X server at rest, %", server_cpu[0], server_cpu[1], server > 0 ? "" : "(no X server found)");
    print_spread("together at rest, %", both_cpu[0], both_cpu[1], "(target for the demo: at most 1 %)");
    return 0;
}

constexpr int status_usage = 2;

void print_usage(std::FILE* to)
{
    std::fprintf(to,
                 "Usage: afterglow-present-bench [FRAMES [ROUNDS [WAYS]]]\n"
                 "       afterglow-present-bench --outside PROGRAM [RUNS]\n"
                 "FRAMES: frames of the timeline per round (default: up to the end picture);\n"
                 "ROUNDS: default %d; WAYS: surface, renderer and floor, comma-separated\n"
                 "(default all three). RUNS: default %d.\n",
                 default_rounds, default_outside_runs);
}

int refuse(const char* what, const char* text)
{
    std::fprintf(stderr, "afterglow-present-bench: %s '%s' (try --help)\n", what, text);
    return status_usage;
}

// A count from 1 to INT32_MAX written in decimal digits alone; 0 otherwise.
int parse_count(const char* text)
{
    long long value = 0;
    if (*text == '\0')
        return 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + (*c - '0');
        if (value > INT32_MAX)
            return 0;
    }
    return static_cast<int>(value);
}

// WAYS as the ways to run; false for an empty list or a name it does not know.
bool parse_ways(const char* text, bool (&wanted)[way_count])
{
    std::fill(std::begin(wanted), std::end(wanted), false);
    const std::string list = text;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto found = std::find_if(std::begin(way_names), std::end(way_names),
                                        [&](const char* known) { return name == known; });
        if (found == std::end(way_names))
            return false;
        wanted[found - std::begin(way_names)] = true;
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_usage(stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--outside") == 0) {
        if (argc < 3) {
            std::fprintf(stderr, "afterglow-present-bench: --outside needs PROGRAM (try --help)\n");
            return status_usage;
        }
        if (argc > 4)
            return refuse("--outside takes PROGRAM [RUNS], not also", argv[4]);
        const int runs = argc > 3 ? parse_count(argv[3]) : default_outside_runs;
        if (runs == 0)
            return refuse("RUNS is a count from 1, not", argv[3]);
        return run_outside(argv[2], runs);
    }
    if (argc > 4)
        return refuse("at most FRAMES ROUNDS WAYS, not also", argv[4]);
    const int frames = argc > 1 ? parse_count(argv[1]) : timeline_phases[phase_end].first;
    if (frames == 0)
        return refuse("FRAMES is a count from 1, not", argv[1]);
    const int rounds = argc > 2 ? parse_count(argv[2]) : default_rounds;
    if (rounds == 0)
        return refuse("ROUNDS is a count from 1, not", argv[2]);
    bool wanted[way_count] = {true, true, true};
    if (argc > 3 && !parse_ways(argv[3], wanted))
        return refuse("WAYS is surface, renderer or floor, comma-separated, not", argv[3]);
    return run_in_process(frames, rounds, wanted);
}

// The demo's presentation on the display it runs on: both ways of presenting
// and the floor, in one run, interleaved so that a busy machine weighs on
// each alike.
//
//   afterglow-present-bench [frames [rounds [ways]]]
//
// Each round opens the display once per way, runs the frame loop's draw and
// present for frames / rounds frames of the timeline and closes it again:
//   surface   the window surface and the program's own scaler
//   renderer  SDL's renderer (OpenGL through Mesa's llvmpipe on Xvfb)
//   floor     the picture's rectangle filled with memset and sent with
//             SDL_UpdateWindowSurfaceRects: what any presentation through
//             the window surface costs at least
// (ways: a comma-separated choice of these, all three by default)
// and reports per frame the median and the 99th percentile of the
// presentation and of the whole frame (draw + present), and the heap
// allocations made while presenting. Pacing is turned off (as with
// SDL_RENDER_VSYNC=0), so the figures are the work alone.
//
// Run it on the X display to be measured, e.g. a fresh Xvfb per size:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/afterglow-present-bench
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <SDL.h>

#include "platform/sdl/display.h"
#include "timeline/schedule.h"
#include "screen/screen.h"
#include "testkit.h"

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

constexpr int default_frames = 1500;
constexpr int default_rounds = 5;

enum way { surface_way, renderer_way, floor_way, way_count };
constexpr const char* way_names[way_count] = {"surface", "renderer", "floor"};

struct samples {
    std::vector<double> present, frame;
    long allocations = 0;
    long frames = 0;
};
samples results[way_count];
char renderer_name[64] = "";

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
    if (!open_display(asked)) {
        std::fprintf(stderr, "%s: cannot open the display: %s\n", way_names[w], SDL_GetError());
        return false;
    }
    if (w == renderer_way) {
        SDL_RendererInfo info;
        if (SDL_GetRendererInfo(SDL_GetRenderer(display_window()), &info) == 0)
            std::snprintf(renderer_name, sizeof renderer_name, "%s", info.name);
    }
    samples& r = results[w];
    start_with_test_assets(golden_fixture_seed);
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
        ++r.frames;
        SDL_PumpEvents();
    }
    close_display();
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_frames;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : default_rounds;
    const int per_round = std::max(1, frames / rounds);
    bool wanted[way_count];
    for (int w = 0; w < way_count; ++w)
        wanted[w] = argc <= 3 || std::strstr(argv[3], way_names[w]) != nullptr;
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::fprintf(stderr, "Couldn't initialize SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_DisplayMode desktop{};
    SDL_GetDesktopDisplayMode(0, &desktop);

    bool ok = true;
    for (int round = 0; round < rounds && ok; ++round)
        for (int w = 0; w < way_count && ok; ++w)
            ok = !wanted[w] || run_round(static_cast<way>(w), per_round);
    if (!ok) {
        SDL_Quit();
        return 1;
    }

    const picture_layout p = fit_picture(desktop.w, desktop.h);
    std::printf("video driver %s, output %d x %d, picture %d x %d (factor %d%s), renderer %s, "
                "%d rounds of %d frames\n",
                SDL_GetCurrentVideoDriver(), desktop.w, desktop.h, p.width, p.height, p.factor,
                p.width == p.factor * screen_width ? "" : " and a remainder", renderer_name, rounds, per_round);
    std::printf("%-9s %17s %17s %19s\n", "", "present, ms", "whole frame, ms", "allocations");
    std::printf("%-9s %8s %8s %8s %8s %19s\n", "", "median", "99%", "median", "99%", "per present");
    for (int w = 0; w < way_count; ++w) {
        const samples& r = results[w];
        if (r.frames == 0)
            continue;
        std::printf("%-9s %8.3f %8.3f %8.3f %8.3f %19.2f\n", way_names[w], percentile(r.present, 50),
                    percentile(r.present, 99), percentile(r.frame, 50), percentile(r.frame, 99),
                    static_cast<double>(r.allocations) / static_cast<double>(r.frames));
    }
    const double floor_median = percentile(results[floor_way].present, 50);
    if (floor_median > 0)
        std::printf("surface / floor, medians: %.2f\n", percentile(results[surface_way].present, 50) / floor_median);
#ifndef AFTERGLOW_COUNT_MALLOC
    std::printf("(allocations are not counted in this build)\n");
#endif
    SDL_Quit();
    return 0;
}

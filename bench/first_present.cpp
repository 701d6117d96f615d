// Loaded with LD_PRELOAD into a program that presents through SDL (the demo,
// or the present benchmark's floor program): each time the program has sent
// a frame to the display, writes one byte to the file descriptor named by
// AFTERGLOW_FIRST_PRESENT_FD (non-blocking: a full pipe drops it), so that
// the benchmark sees the first frame and when frames stop. Every call is
// passed on to SDL unchanged.
#include <cstdlib>

#include <dlfcn.h>
#include <unistd.h>

#include <SDL.h>

namespace {
int report_fd = -2; // -2: not looked up yet, -1: none

void report_present()
{
    if (report_fd == -2) {
        const char* fd_text = std::getenv("AFTERGLOW_FIRST_PRESENT_FD");
        report_fd = fd_text != nullptr ? std::atoi(fd_text) : -1;
    }
    if (report_fd < 0)
        return;
    const char byte = 1;
    const ssize_t ignored = write(report_fd, &byte, 1);
    (void)ignored;
}

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" {

int SDL_UpdateWindowSurface(SDL_Window* window)
{
    static auto next = real<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    const int result = next(window);
    report_present();
    return result;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count)
{
    static auto next = real<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    const int result = next(window, rects, count);
    report_present();
    return result;
}

void SDL_RenderPresent(SDL_Renderer* renderer)
{
    static auto next = real<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    next(renderer);
    report_present();
}
}

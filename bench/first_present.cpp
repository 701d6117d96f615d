// Loaded with LD_PRELOAD into a program that presents through SDL (the demo,
// or the present benchmark's floor program): when the program's first frame
// has been sent to the display, writes one byte to the file descriptor named
// by AFTERGLOW_FIRST_PRESENT_FD and closes it. Every call is passed on to
// SDL unchanged.
#include <cstdlib>

#include <dlfcn.h>
#include <unistd.h>

#include <SDL.h>

namespace {
bool reported = false;

void report_first_present()
{
    if (reported)
        return;
    reported = true;
    const char* fd_text = std::getenv("AFTERGLOW_FIRST_PRESENT_FD");
    if (fd_text == nullptr)
        return;
    const int fd = std::atoi(fd_text);
    const char byte = 1;
    const ssize_t ignored = write(fd, &byte, 1);
    (void)ignored;
    close(fd);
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
    report_first_present();
    return result;
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count)
{
    static auto next = real<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    const int result = next(window, rects, count);
    report_first_present();
    return result;
}

void SDL_RenderPresent(SDL_Renderer* renderer)
{
    static auto next = real<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    next(renderer);
    report_first_present();
}
}

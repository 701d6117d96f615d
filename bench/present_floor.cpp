// The floor of the demo's start-up, memory and CPU at rest, for
// afterglow-present-bench --outside: the least an SDL2 program does to show a
// picture as the demo does. Opens a desktop-sized full-screen window, fills
// the picture's 4:3 rectangle of the window surface once, sends the whole
// window, then sends the rectangle again, unchanged, at every refresh until
// the quit event (SIGINT or SIGTERM). Links SDL2 alone.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>

#include <SDL.h>

namespace {
constexpr int fallback_refresh_hz = 60;
constexpr int aspect_width = 4;
constexpr int aspect_height = 3;
constexpr int grey = 0x80;
} // namespace

int main(int, char**)
{
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::fprintf(stderr, "Couldn't initialize SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_DisplayMode desktop{};
    SDL_GetDesktopDisplayMode(0, &desktop);
    SDL_Window* window = SDL_CreateWindow("afterglow", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, desktop.w,
                                          desktop.h, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_Surface* s = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
    if (s == nullptr) {
        std::fprintf(stderr, "afterglow-present-floor: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_Rect rect = {0, 0, s->w, s->h};
    if (s->w * aspect_height >= s->h * aspect_width)
        rect.w = s->h * aspect_width / aspect_height;
    else
        rect.h = s->w * aspect_height / aspect_width;
    rect.x = (s->w - rect.w) / 2;
    rect.y = (s->h - rect.h) / 2;
    auto* pixels = static_cast<unsigned char*>(s->pixels);
    for (int y = 0; y < rect.h; ++y)
        std::memset(pixels + static_cast<std::ptrdiff_t>(rect.y + y) * s->pitch + rect.x * 4, grey,
                    static_cast<std::size_t>(rect.w) * 4);
    SDL_UpdateWindowSurface(window);

    using clock = std::chrono::steady_clock;
    const int hz = desktop.refresh_rate > 0 ? desktop.refresh_rate : fallback_refresh_hz;
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::seconds(1)) / hz;
    auto next = clock::now();
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0)
            if (e.type == SDL_QUIT) {
                SDL_Quit();
                return 0;
            }
        next += period;
        std::this_thread::sleep_until(next);
        SDL_UpdateWindowSurfaceRects(window, &rect, 1);
    }
}

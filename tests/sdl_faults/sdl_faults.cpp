// Fault injection for the demo's SDL calls, loaded with LD_PRELOAD into the
// real binary. It replaces a few SDL functions, passes each call on to the
// real SDL unless told to make it fail, and keeps a count of every call.
//
// Environment:
//   AFTERGLOW_SDL_FAULTS    Comma-separated list of calls to make fail, every
//                           time they are called:
//                             create_window    SDL_CreateWindow returns NULL
//                             create_renderer  SDL_CreateRenderer returns NULL
//                             create_texture   SDL_CreateTexture returns NULL
//                             lock_texture     SDL_LockTexture returns -1
//                             no_render_targets
//                                              SDL_RenderTargetSupported
//                                              returns SDL_FALSE
//                             window_surface   SDL_GetWindowSurface returns
//                                              NULL
//                             silent_window_surface
//                                              SDL_GetWindowSurface returns
//                                              NULL and clears SDL's error
//                                              text (as SDL's Wayland driver
//                                              does without a surface)
//                             vsync_renderer   not a fault: the renderer
//                                              passes for one on a graphics
//                                              card with vsync (as
//                                              SDL_GetRendererInfo tells it),
//                                              and SDL_RenderPresent returns
//                                              at the next tick of a 60 Hz
//                                              clock, as a vsynced present
//                                              would, and logs "vsync <tick>"
//                                              (the tick's number)
//                           A failing call (except SDL_RenderTargetSupported)
//                           sets SDL's error text to
//                           "injected fault: <SDL function name>".
//   AFTERGLOW_SDL_LOCK_FAULT_AT
//                           A number N: the N-th call of SDL_LockTexture
//                           fails, and only that one (as lock_texture fails
//                           every call).
//   AFTERGLOW_SDL_READBACK  When set: before each SDL_RenderPresent, the
//                           renderer's output is read back and logged (see
//                           "present" below).
//   AFTERGLOW_SDL_FAULT_LOG Path of a file to append records to (none when
//                           unset). Lines, each ending in "\n":
//                             "first <SDL function>"  on the first call of each
//                                                     replaced function (so a
//                                                     test can see that frames
//                                                     are being presented)
//                             "present <locks> <hash>"
//                                                     with AFTERGLOW_SDL_READBACK,
//                                                     on each SDL_RenderPresent:
//                                                     the SDL_LockTexture calls
//                                                     so far and a 64-bit FNV-1a
//                                                     hash (hex) of the output's
//                                                     pixels, as ARGB8888 rows
//                             "SDL_Quit <name>=<calls>/<failures> ..."
//                                                     on every SDL_Quit call,
//                                                     with the counts so far of
//                                                     every replaced function
//                                                     except SDL_Quit
//                             "monitors <index>=<presents> ..."
//                                                     after each SDL_Quit line:
//                                                     the pictures presented
//                                                     (SDL_RenderPresent,
//                                                     SDL_UpdateWindowSurface
//                                                     and ..Rects) on each
//                                                     monitor, by SDL's index
//                                                     of the window's display
//
// Replaced functions: SDL_CreateWindow, SDL_CreateRenderer, SDL_CreateTexture,
// SDL_LockTexture, SDL_RenderTargetSupported, SDL_GetWindowSurface,
// SDL_GetRendererInfo (not counted),
// SDL_RenderPresent, SDL_UpdateWindowSurface and SDL_UpdateWindowSurfaceRects
// (counted only),
// SDL_Quit (recorded).
// To add a fault: one entry in the table below and a wrapper like the others.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <SDL.h>

namespace {
enum call_id {
    create_window,
    create_renderer,
    create_texture,
    lock_texture,
    render_target_supported,
    get_window_surface,
    render_present,
    update_window_surface_rects,
    call_count
};

struct call_record {
    const char* fault_name; // name in AFTERGLOW_SDL_FAULTS, nullptr: never fails
    const char* sdl_name;
    long calls;
    long failures;
};

call_record records[call_count] = {
    {"create_window", "SDL_CreateWindow", 0, 0},
    {"create_renderer", "SDL_CreateRenderer", 0, 0},
    {"create_texture", "SDL_CreateTexture", 0, 0},
    {"lock_texture", "SDL_LockTexture", 0, 0},
    {"no_render_targets", "SDL_RenderTargetSupported", 0, 0},
    {"window_surface", "SDL_GetWindowSurface", 0, 0},
    {nullptr, "SDL_RenderPresent", 0, 0},
    {nullptr, "SDL_UpdateWindowSurfaceRects", 0, 0},
};

// Pictures presented on each monitor, by SDL's display index.
constexpr int monitors_counted = 16;
long monitor_presents[monitors_counted] = {};

void count_present_on(SDL_Window* window)
{
    const int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : -1;
    if (display >= 0 && display < monitors_counted)
        ++monitor_presents[display];
}

// Appends text to the log file, if one is named; one write per record so
// that lines from separate calls never interleave.
void log_text(const char* text)
{
    const char* path = std::getenv("AFTERGLOW_SDL_FAULT_LOG");
    if (path == nullptr || *path == '\0')
        return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const ssize_t ignored = write(fd, text, std::strlen(text));
    (void)ignored;
    close(fd);
}

// True when name appears as a whole item of the comma-separated fault list.
bool fault_wanted(const char* name)
{
    const char* list = std::getenv("AFTERGLOW_SDL_FAULTS");
    if (list == nullptr || name == nullptr)
        return false;
    const std::size_t len = std::strlen(name);
    for (const char* p = list; *p != '\0';) {
        const char* end = std::strchr(p, ',');
        const std::size_t item = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        if (item == len && std::strncmp(p, name, len) == 0)
            return true;
        if (end == nullptr)
            break;
        p = end + 1;
    }
    return false;
}

// Counts a call and says whether it must fail; a failing call sets SDL's
// error text when set_error is true.
bool enter(call_id id, bool set_error = true)
{
    call_record& r = records[id];
    if (r.calls++ == 0) {
        char line[128];
        std::snprintf(line, sizeof line, "first %s\n", r.sdl_name);
        log_text(line);
    }
    if (!fault_wanted(r.fault_name))
        return false;
    ++r.failures;
    if (set_error)
        SDL_SetError("injected fault: %s", r.sdl_name);
    return true;
}

// The real SDL function of this name.
template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" {

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags)
{
    if (enter(create_window))
        return nullptr;
    static auto next = real<SDL_Window* (*)(const char*, int, int, int, int, Uint32)>("SDL_CreateWindow");
    return next(title, x, y, w, h, flags);
}

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags)
{
    if (enter(create_renderer))
        return nullptr;
    static auto next = real<SDL_Renderer* (*)(SDL_Window*, int, Uint32)>("SDL_CreateRenderer");
    return next(window, index, flags);
}

SDL_Texture* SDL_CreateTexture(SDL_Renderer* renderer, Uint32 format, int access, int w, int h)
{
    if (enter(create_texture))
        return nullptr;
    static auto next = real<SDL_Texture* (*)(SDL_Renderer*, Uint32, int, int, int)>("SDL_CreateTexture");
    return next(renderer, format, access, w, h);
}

int SDL_LockTexture(SDL_Texture* texture, const SDL_Rect* rect, void** pixels, int* pitch)
{
    if (enter(lock_texture))
        return -1;
    const char* at = std::getenv("AFTERGLOW_SDL_LOCK_FAULT_AT");
    if (at != nullptr && std::atol(at) == records[lock_texture].calls) {
        ++records[lock_texture].failures;
        SDL_SetError("injected fault: SDL_LockTexture");
        return -1;
    }
    static auto next = real<int (*)(SDL_Texture*, const SDL_Rect*, void**, int*)>("SDL_LockTexture");
    return next(texture, rect, pixels, pitch);
}

SDL_bool SDL_RenderTargetSupported(SDL_Renderer* renderer)
{
    if (enter(render_target_supported, false))
        return SDL_FALSE;
    static auto next = real<SDL_bool (*)(SDL_Renderer*)>("SDL_RenderTargetSupported");
    return next(renderer);
}

SDL_Surface* SDL_GetWindowSurface(SDL_Window* window)
{
    if (enter(get_window_surface))
        return nullptr;
    if (fault_wanted("silent_window_surface")) {
        ++records[get_window_surface].failures;
        SDL_ClearError();
        return nullptr;
    }
    static auto next = real<SDL_Surface* (*)(SDL_Window*)>("SDL_GetWindowSurface");
    return next(window);
}

int SDL_UpdateWindowSurfaceRects(SDL_Window* window, const SDL_Rect* rects, int count)
{
    enter(update_window_surface_rects);
    count_present_on(window);
    static auto next = real<int (*)(SDL_Window*, const SDL_Rect*, int)>("SDL_UpdateWindowSurfaceRects");
    return next(window, rects, count);
}

// Logs the locks so far and a hash of what the renderer is about to show.
void log_readback(SDL_Renderer* renderer)
{
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0 || width <= 0 || height <= 0)
        return;
    const std::size_t pitch = static_cast<std::size_t>(width) * 4;
    auto* pixels = static_cast<unsigned char*>(std::malloc(pitch * static_cast<std::size_t>(height)));
    if (pixels == nullptr)
        return;
    unsigned long long hash = 14695981039346656037ull;
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels, static_cast<int>(pitch)) == 0) {
        for (std::size_t i = 0; i < pitch * static_cast<std::size_t>(height); ++i)
            hash = (hash ^ pixels[i]) * 1099511628211ull;
    }
    std::free(pixels);
    char line[96];
    std::snprintf(line, sizeof line, "present %ld %016llx\n", records[lock_texture].calls, hash);
    log_text(line);
}

int SDL_UpdateWindowSurface(SDL_Window* window)
{
    count_present_on(window);
    static auto next = real<int (*)(SDL_Window*)>("SDL_UpdateWindowSurface");
    return next(window);
}

int SDL_GetRendererInfo(SDL_Renderer* renderer, SDL_RendererInfo* info)
{
    static auto next = real<int (*)(SDL_Renderer*, SDL_RendererInfo*)>("SDL_GetRendererInfo");
    const int result = next(renderer, info);
    if (result == 0 && fault_wanted("vsync_renderer")) {
        info->name = "vsynced graphics card";
        info->flags = (info->flags & ~SDL_RENDERER_SOFTWARE) | SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC;
    }
    return result;
}

void SDL_RenderPresent(SDL_Renderer* renderer)
{
    enter(render_present);
    count_present_on(SDL_RenderGetWindow(renderer));
    if (std::getenv("AFTERGLOW_SDL_READBACK") != nullptr)
        log_readback(renderer);
    static auto next = real<void (*)(SDL_Renderer*)>("SDL_RenderPresent");
    next(renderer);
    if (fault_wanted("vsync_renderer")) {
        // The next tick of a 60 Hz refresh on the monotonic clock.
        using steady = std::chrono::steady_clock;
        constexpr auto refresh = std::chrono::duration_cast<steady::duration>(std::chrono::seconds(1)) / 60;
        const auto tick = steady::now().time_since_epoch() / refresh + 1;
        std::this_thread::sleep_until(steady::time_point(tick * refresh));
        char line[64];
        std::snprintf(line, sizeof line, "vsync %lld\n", static_cast<long long>(tick));
        log_text(line);
    }
}

void SDL_Quit(void)
{
    char line[512];
    int n = std::snprintf(line, sizeof line, "SDL_Quit");
    for (const call_record& r : records) {
        if (n > 0 && static_cast<std::size_t>(n) < sizeof line)
            n += std::snprintf(line + n, sizeof line - n, " %s=%ld/%ld", r.sdl_name, r.calls, r.failures);
    }
    if (n > 0 && static_cast<std::size_t>(n) < sizeof line - 1) {
        line[n] = '\n';
        line[n + 1] = '\0';
    }
    log_text(line);
    n = std::snprintf(line, sizeof line, "monitors");
    for (int i = 0; i < monitors_counted; ++i)
        if (monitor_presents[i] > 0 && n > 0 && static_cast<std::size_t>(n) < sizeof line)
            n += std::snprintf(line + n, sizeof line - n, " %d=%ld", i, monitor_presents[i]);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof line - 1) {
        line[n] = '\n';
        line[n + 1] = '\0';
    }
    log_text(line);
    static auto next = real<void (*)(void)>("SDL_Quit");
    next();
}
}

// A lost display on Linux: the X server or the Wayland compositor going
// away under the demo.
#include "platform/sdl/display_loss.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>

namespace {
constexpr int status_lost_display = 1;
constexpr char lost_x_server[] = "Lost the connection to the X server\n";
constexpr char lost_compositor[] = "Lost the connection to the Wayland compositor\n";

// Set by the first thread that ends the process for a lost display.
std::atomic_flag ending; // clear at start

// Our duplicate of SDL's Wayland socket, -1 while none is watched.
int compositor_fd = -1;

// Writes the message and ends the process; only async-signal-safe calls. A
// second thread that gets here waits for the first to end the process, so
// the message is written once.
[[noreturn]] void end_lost(const char* message, std::size_t length)
{
    if (ending.test_and_set()) {
        for (;;)
            pause();
    }
    const ssize_t ignored = write(STDERR_FILENO, message, length);
    (void)ignored;
    _exit(status_lost_display);
}

// Xlib's I/O error handler takes the Display and must not return. It may run
// in any thread that used the connection.
int on_io_error(void*)
{
    end_lost(lost_x_server, sizeof lost_x_server - 1);
}

// True once the compositor has closed its end of the connection; waits at
// most timeout_ms for it (-1: no limit). Nothing is read: the socket stays
// SDL's.
bool compositor_gone(int timeout_ms)
{
    struct pollfd p = {compositor_fd, 0, 0}; // no events asked: only hang-up and error are reported
    for (;;) {
        const int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
    }
}

// A function of a library SDL loaded, privately or not; null when absent.
void* library_function(const char* library, const char* name)
{
    void* fn = dlsym(RTLD_DEFAULT, name);
    if (fn == nullptr) {
        void* lib = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
        if (lib != nullptr)
            fn = dlsym(lib, name);
    }
    return fn;
}
} // namespace

void end_on_lost_display()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0)
        return;
    using io_error_handler = int (*)(void*);
    using set_io_error_handler = io_error_handler (*)(io_error_handler);
    void* set = library_function("libX11.so.6", "XSetIOErrorHandler");
    if (set != nullptr)
        reinterpret_cast<set_io_error_handler>(set)(on_io_error);
}

void watch_display_connection(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || compositor_fd >= 0 || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_WAYLAND || info.info.wl.display == nullptr)
        return;
    using get_fd = int (*)(wl_display*);
    void* fn = library_function("libwayland-client.so.0", "wl_display_get_fd");
    if (fn == nullptr)
        return;
    // No thread needs to wait on it: once the compositor has closed the
    // connection, every call SDL and the EGL driver make on it fails at once
    // (a wait blocked in one wakes), SDL makes the failure a quit event, and
    // the frame loop, which takes the events every frame, ends; then
    // end_if_display_lost tells the loss from a quit.
    compositor_fd = fcntl(reinterpret_cast<get_fd>(fn)(info.info.wl.display), F_DUPFD_CLOEXEC, 0);
#else
    (void)window;
#endif
}

void end_if_display_lost()
{
    if (compositor_fd >= 0 && compositor_gone(0))
        end_lost(lost_compositor, sizeof lost_compositor - 1);
}

void explain_missing_display(char* hint, std::size_t size)
{
    if (size == 0)
        return;
    const char* x = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const bool has_x = x != nullptr && *x != '\0';
    const bool has_wayland = wayland != nullptr && *wayland != '\0';
    if (!has_x && !has_wayland)
        SDL_snprintf(hint, size, "neither DISPLAY nor WAYLAND_DISPLAY is set: start it from a desktop session");
    else if (has_x && has_wayland)
        SDL_snprintf(hint, size, "neither DISPLAY '%s' nor WAYLAND_DISPLAY '%s' could be reached", x, wayland);
    else if (has_x)
        SDL_snprintf(hint, size, "DISPLAY '%s' could not be reached", x);
    else
        SDL_snprintf(hint, size, "WAYLAND_DISPLAY '%s' could not be reached", wayland);
}

#include "platform/sdl/display_loss.h"

#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

#include <SDL.h>

namespace {
constexpr int status_lost_display = 1;
constexpr char lost_message[] = "Lost the connection to the X server\n";

// Xlib's I/O error handler takes the Display and must not return. Only
// async-signal-safe calls: it may run in any thread that used the connection.
int on_io_error(void*)
{
    const ssize_t ignored = write(STDERR_FILENO, lost_message, sizeof lost_message - 1);
    (void)ignored;
    _exit(status_lost_display);
}
} // namespace

void end_on_lost_display()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0)
        return;
    using io_error_handler = int (*)(void*);
    using set_io_error_handler = io_error_handler (*)(io_error_handler);
    void* set = dlsym(RTLD_DEFAULT, "XSetIOErrorHandler");
    if (set == nullptr) {
        // SDL may have loaded libX11 privately.
        void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (lib != nullptr)
            set = dlsym(lib, "XSetIOErrorHandler");
    }
    if (set != nullptr)
        reinterpret_cast<set_io_error_handler>(set)(on_io_error);
}

// The display on Linux: an X server or a Wayland compositor. What an X
// server offers to render on a GPU, a lost X server or compositor, another
// program's X window drawn into (xscreensaver's), the monitors of the root
// window. SDL tells every renderer's device itself. libX11, libXrandr and
// libwayland-client are looked up at run time: the demo links none of them,
// and plays on where they are missing.
#include "platform/sdl/display_system.h"

#include <algorithm>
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
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {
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

// libX11's function of that name, or null where libX11 is not loaded (SDL
// has loaded it by the time anything asks for one on X11).
void* x11_function(const char* name)
{
    return library_function("libX11.so.6", name);
}

// ---- A graphics card

#ifdef SDL_VIDEO_DRIVER_X11
// The X extensions through which a client renders on the GPU.
constexpr const char* gpu_extensions[] = {"DRI3", "DRI2", "NV-GLX"};

// Xlib's XQueryExtension.
using query_extension = int (*)(Display*, const char*, int*, int*, int*);
#endif

// ---- A lost display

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

// ---- Another program's window

Window watched = 0;                 // the X window, 0: none
Display* watched_display = nullptr; // SDL's connection, on which it is watched
std::atomic<bool> gone{false};

// Every X error is passed over (Xlib's own handler would end the process):
// errors about the watched window (gone while
// a frame was sent to it) end the run, through foreign_window_gone.
int on_x_error(Display*, XErrorEvent* error)
{
    if ((error->error_code == BadWindow || error->error_code == BadDrawable) && error->resourceid == watched)
        gone = true;
    return 0;
}

int note_destroyed(void*, SDL_Event* event)
{
    if (event->type == SDL_SYSWMEVENT && event->syswm.msg != nullptr && event->syswm.msg->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = event->syswm.msg->msg.x11.event;
        if (x.type == DestroyNotify && x.xdestroywindow.window == watched)
            gone = true;
    }
    return 1;
}

// ---- The root window's monitors

// libXrandr is looked up when needed, as libX11 is: the demo links neither,
// and plays on where they are missing.
void* xrandr_function(const char* name)
{
    void* lib = dlopen("libXrandr.so.2", RTLD_LAZY);
    return lib != nullptr ? dlsym(lib, name) : nullptr;
}
} // namespace

// Other video drivers (Wayland, KMS/DRM) are not asked.
#ifdef SDL_VIDEO_DRIVER_X11
bool display_may_have_gpu(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return true;
    const auto query = reinterpret_cast<query_extension>(x11_function("XQueryExtension"));
    if (query == nullptr)
        return true;
    for (const char* name : gpu_extensions) {
        int opcode = 0;
        int first_event = 0;
        int first_error = 0;
        if (query(info.info.x11.display, name, &opcode, &first_event, &first_error) != 0)
            return true;
    }
    return false;
}
#else
// An SDL built without X11: nothing here to ask.
bool display_may_have_gpu(SDL_Window*)
{
    return true;
}
#endif

// SDL describes every renderer's device fully here.
bool device_draws_in_software(SDL_Renderer*)
{
    return false;
}

void end_on_lost_display()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0)
        return;
    using io_error_handler = int (*)(void*);
    using set_io_error_handler = io_error_handler (*)(io_error_handler);
    void* set = x11_function("XSetIOErrorHandler");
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

const window_naming foreign_window_naming = window_naming::x_window_ids;

std::uint64_t prepare_foreign_window(std::uint64_t id)
{
    using open_display = Display* (*)(const char*);
    using close_display = int (*)(Display*);
    using get_attributes = int (*)(Display*, Window, XWindowAttributes*);
    using error_handler = int (*)(Display*, XErrorEvent*);
    using set_error_handler = error_handler (*)(error_handler);
    void* open = x11_function("XOpenDisplay");
    void* close = x11_function("XCloseDisplay");
    void* attributes = x11_function("XGetWindowAttributes");
    void* set_handler = x11_function("XSetErrorHandler");
    if (open == nullptr || close == nullptr || attributes == nullptr || set_handler == nullptr) {
        SDL_SetError("another program's window needs X11 (libX11)");
        return 0;
    }
    // From here on no X error ends the process, this check's included.
    reinterpret_cast<set_error_handler>(set_handler)(on_x_error);
    Display* display = reinterpret_cast<open_display>(open)(nullptr);
    XWindowAttributes a;
    const bool exists = display != nullptr &&
        reinterpret_cast<get_attributes>(attributes)(display, static_cast<Window>(id), &a) != 0;
    if (display != nullptr)
        reinterpret_cast<close_display>(close)(display);
    if (!exists) {
        SDL_SetError("there is no X window %#llx", static_cast<unsigned long long>(id));
        return 0;
    }
    // An InputOnly window has no pixels: drawing into it shows nothing and
    // ends in X errors.
    if (a.c_class == InputOnly) {
        SDL_SetError("X window %#llx is InputOnly: it cannot be drawn into", static_cast<unsigned long long>(id));
        return 0;
    }
    return id;
}

std::uint64_t root_window_id()
{
    using open_display = Display* (*)(const char*);
    using close_display = int (*)(Display*);
    using default_root = Window (*)(Display*);
    void* open = x11_function("XOpenDisplay");
    void* close = x11_function("XCloseDisplay");
    void* root = x11_function("XDefaultRootWindow");
    if (open == nullptr || close == nullptr || root == nullptr)
        return 0;
    Display* display = reinterpret_cast<open_display>(open)(nullptr);
    if (display == nullptr)
        return 0;
    const Window id = reinterpret_cast<default_root>(root)(display);
    reinterpret_cast<close_display>(close)(display);
    return id;
}

void watch_foreign_window(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return;
    using select_input = int (*)(Display*, Window, long);
    using error_handler = int (*)(Display*, XErrorEvent*);
    using set_error_handler = error_handler (*)(error_handler);
    void* select = x11_function("XSelectInput");
    void* set_handler = x11_function("XSetErrorHandler");
    if (select == nullptr || set_handler == nullptr)
        return;
    watched = info.info.x11.window;
    watched_display = info.info.x11.display;
    gone = false;
    reinterpret_cast<set_error_handler>(set_handler)(on_x_error);
    // Only what any number of clients may ask for: no keys, no buttons.
    reinterpret_cast<select_input>(select)(info.info.x11.display, info.info.x11.window,
                                           StructureNotifyMask | ExposureMask);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    SDL_DelEventWatch(note_destroyed, nullptr);
    SDL_AddEventWatch(note_destroyed, nullptr);
}

// SDL hears of the window's new size from the X server.
bool foreign_window_resized()
{
    return false;
}

// Asked of the X server, which may have resized the window since SDL last
// heard of it.
bool foreign_window_size(int& width, int& height)
{
    using get_attributes = int (*)(Display*, Window, XWindowAttributes*);
    static void* const attributes = x11_function("XGetWindowAttributes");
    XWindowAttributes a;
    if (watched == 0 || watched_display == nullptr || attributes == nullptr ||
        reinterpret_cast<get_attributes>(attributes)(watched_display, watched, &a) == 0)
        return false;
    width = a.width;
    height = a.height;
    return true;
}

bool foreign_window_gone()
{
    return gone;
}

int root_monitors(output_area* areas)
{
    using open_display = Display* (*)(const char*);
    using close_display = int (*)(Display*);
    using default_root = Window (*)(Display*);
    using get_monitors = XRRMonitorInfo* (*)(Display*, Window, Bool, int*);
    using free_monitors = void (*)(XRRMonitorInfo*);
    void* open = x11_function("XOpenDisplay");
    void* close = x11_function("XCloseDisplay");
    void* root = x11_function("XDefaultRootWindow");
    void* get = xrandr_function("XRRGetMonitors");
    void* release = xrandr_function("XRRFreeMonitors");
    if (open == nullptr || close == nullptr || root == nullptr || get == nullptr || release == nullptr)
        return 0;
    Display* display = reinterpret_cast<open_display>(open)(nullptr);
    if (display == nullptr)
        return 0;
    int count = 0;
    XRRMonitorInfo* monitors = reinterpret_cast<get_monitors>(get)(
        display, reinterpret_cast<default_root>(root)(display), True, &count);
    const int kept = std::clamp(count, 0, max_picture_areas);
    for (int i = 0; i < kept; ++i)
        areas[i] = {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
    if (monitors != nullptr)
        reinterpret_cast<free_monitors>(release)(monitors);
    reinterpret_cast<close_display>(close)(display);
    return monitors != nullptr ? kept : 0;
}

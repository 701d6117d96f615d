#include "platform/sdl/foreign_window.h"
#include "platform/sdl/x11_library_linux.h"

#include <atomic>

#include <dlfcn.h>

#include <SDL.h>
#include <SDL_syswm.h>

namespace {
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
} // namespace

void* x11_function(const char* name)
{
    void* fn = dlsym(RTLD_DEFAULT, name);
    if (fn == nullptr) {
        void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (lib != nullptr)
            fn = dlsym(lib, name);
    }
    return fn;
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

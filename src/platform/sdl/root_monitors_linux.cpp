/*
 * Asks the X server for the default screen's monitors through libX11 and libXrandr functions
 * looked up at run time, and copies each monitor's position and size into areas. A missing
 * function or display gives 0. The monitor list is freed and the display closed before returning.
 */
#include "platform/sdl/root_monitors.h"
#include "platform/sdl/x11_library_linux.h"

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

namespace {
// libXrandr is looked up when needed, as libX11 is: the demo links neither,
// and plays on where they are missing.
void* xrandr_function(const char* name)
{
    // A missing library gives null for every name, so root_monitors returns 0.
    void* lib = dlopen("libXrandr.so.2", RTLD_LAZY);
    return lib != nullptr ? dlsym(lib, name) : nullptr;
}
} // namespace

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
    // A negative count becomes 0, and one above max_picture_areas is cut to it, so areas is never
    // written past its room.
    const int kept = std::clamp(count, 0, max_picture_areas);
    for (int i = 0; i < kept; ++i)
        areas[i] = {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
    if (monitors != nullptr)
        reinterpret_cast<free_monitors>(release)(monitors);
    reinterpret_cast<close_display>(close)(display);
    // A failed query gives 0, whatever count says.
    return monitors != nullptr ? kept : 0;
}

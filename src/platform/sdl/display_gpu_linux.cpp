// The graphics card on Linux: what an X server offers its clients to render
// on a GPU. Other video drivers (Wayland, KMS/DRM) are not asked.
#include "platform/sdl/display_gpu.h"

#include <SDL.h>
#include <SDL_syswm.h>

#ifdef SDL_VIDEO_DRIVER_X11
#include <dlfcn.h>

namespace {
// The X extensions through which a client renders on the GPU.
constexpr const char* gpu_extensions[] = {"DRI3", "DRI2", "NV-GLX"};

// Xlib's XQueryExtension from the libX11 SDL loaded, or null; looked up at
// run time, so that the program does not depend on libX11.
using query_extension = int (*)(Display*, const char*, int*, int*, int*);
query_extension find_query_extension()
{
    void* fn = dlsym(RTLD_DEFAULT, "XQueryExtension");
    if (fn == nullptr) {
        // SDL may have loaded libX11 privately.
        void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (lib != nullptr)
            fn = dlsym(lib, "XQueryExtension");
    }
    return reinterpret_cast<query_extension>(fn);
}
} // namespace

bool display_may_have_gpu(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
        return true;
    const query_extension query = find_query_extension();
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

// The display on Windows: software Direct3D devices told apart from
// graphics cards (under wine through the OpenGL it draws with), and another
// program's window drawn into (a screensaver's preview). No display to lose,
// none to ask about a graphics card, no root window's monitors.
#include "platform/sdl/display_system.h"

#include <cstdint>

#include <SDL.h>
#include <d3d11.h>
#include <d3d9.h>
#include <dxgi.h>
#include <windows.h>

#include <GL/gl.h>

#include "platform/sdl/display_internal.h"

namespace {
// ---- The renderer's device

// What the Basic Render Driver's description says in English.
constexpr const char basic_render_driver[] = "Microsoft Basic Render Driver";
constexpr int description_capacity = 256;

// The Basic Render Driver's ids, for a description in another language.
constexpr UINT microsoft_vendor = 0x1414;
constexpr UINT basic_render_device = 0x8c;

bool d3d9_description(IDirect3DDevice9* device, char* out, int capacity)
{
    IDirect3D9* d3d = nullptr;
    D3DDEVICE_CREATION_PARAMETERS params;
    D3DADAPTER_IDENTIFIER9 id;
    bool found = false;
    if (device->GetDirect3D(&d3d) == D3D_OK && device->GetCreationParameters(&params) == D3D_OK &&
        d3d->GetAdapterIdentifier(params.AdapterOrdinal, 0, &id) == D3D_OK) {
        SDL_strlcpy(out, id.Description, static_cast<size_t>(capacity));
        found = true;
    }
    if (d3d != nullptr)
        d3d->Release();
    return found;
}

bool d3d11_description(ID3D11Device* device, char* out, int capacity)
{
    IDXGIDevice* dxgi = nullptr;
    IDXGIAdapter* adapter = nullptr;
    DXGI_ADAPTER_DESC desc;
    bool found = false;
    if (device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi)) == S_OK &&
        dxgi->GetAdapter(&adapter) == S_OK && adapter->GetDesc(&desc) == S_OK) {
        if (desc.VendorId == microsoft_vendor && desc.DeviceId == basic_render_device)
            SDL_strlcpy(out, basic_render_driver, static_cast<size_t>(capacity));
        else if (WideCharToMultiByte(CP_UTF8, 0, desc.Description, -1, out, capacity, nullptr, nullptr) <= 0)
            out[0] = '\0';
        found = out[0] != '\0';
    }
    if (adapter != nullptr)
        adapter->Release();
    if (dxgi != nullptr)
        dxgi->Release();
    return found;
}

// True when the program runs under wine, whose ntdll says so.
bool under_wine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The GL_RENDERER of the OpenGL that wine's Direct3D draws with, read from a
// context on a hidden window of its own. Wine names a graphics card of its
// choosing as the Direct3D adapter, whatever draws underneath.
bool wine_gl_renderer(char* out, int capacity)
{
    out[0] = '\0';
    const HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr)
        return false;
    const HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    const int format = dc != nullptr ? ChoosePixelFormat(dc, &pfd) : 0;
    if (format != 0 && SetPixelFormat(dc, format, &pfd)) {
        const HGLRC context = wglCreateContext(dc);
        if (context != nullptr) {
            const HGLRC previous_context = wglGetCurrentContext();
            const HDC previous_dc = wglGetCurrentDC();
            if (wglMakeCurrent(dc, context)) {
                const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
                if (name != nullptr)
                    SDL_strlcpy(out, name, static_cast<size_t>(capacity));
                wglMakeCurrent(previous_dc, previous_context);
            }
            wglDeleteContext(context);
        }
    }
    if (dc != nullptr)
        ReleaseDC(window, dc);
    DestroyWindow(window);
    return out[0] != '\0';
}

// Writes the description of the adapter that the renderer's Direct3D device
// draws on into out as UTF-8, cut to capacity bytes with the terminator.
// Returns false, out empty, for other renderers or when the device does not
// tell.
bool direct3d_adapter_description(SDL_Renderer* renderer, char* out, int capacity)
{
    if (capacity <= 0)
        return false;
    out[0] = '\0';
    SDL_RendererInfo info;
    if (renderer == nullptr || SDL_GetRendererInfo(renderer, &info) != 0)
        return false;
    bool found = false;
    if (SDL_strcmp(info.name, "direct3d") == 0) {
        IDirect3DDevice9* device = SDL_RenderGetD3D9Device(renderer);
        if (device != nullptr) {
            found = d3d9_description(device, out, capacity);
            device->Release();
        }
    } else if (SDL_strcmp(info.name, "direct3d11") == 0) {
        ID3D11Device* device = SDL_RenderGetD3D11Device(renderer);
        if (device != nullptr) {
            found = d3d11_description(device, out, capacity);
            device->Release();
        }
    }
    if (!found)
        out[0] = '\0';
    return found;
}

// ---- Another program's window

// How often the picture is drawn again in another program's window, whose
// paint messages do not reach this process: the owner may have painted
// over it.
constexpr Uint64 repaint_ms = 1000;

HWND owner = nullptr;        // the other program's window
SDL_Window* drawn = nullptr; // SDL's window made from it
RECT area{};                 // its client area as SDL knows it
Uint64 last_repaint = 0;

HWND as_window(std::uint64_t id)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
}
} // namespace

// A renderer is made to tell.
bool display_may_have_gpu(SDL_Window*)
{
    return true;
}

bool device_draws_in_software(SDL_Renderer* renderer)
{
    char description[description_capacity];
    if (!direct3d_adapter_description(renderer, description, description_capacity))
        return false;
    if (names_software_rasteriser(description))
        return true;
    char gl_renderer[description_capacity];
    return under_wine() && wine_gl_renderer(gl_renderer, description_capacity) &&
        names_software_rasteriser(gl_renderer);
}

// The display cannot go away under the demo: nothing to watch.
void end_on_lost_display() { }

void watch_display_connection(SDL_Window*) { }

void end_if_display_lost() { }

void explain_missing_display(char* hint, std::size_t size)
{
    if (size > 0)
        hint[0] = '\0';
}

const window_naming foreign_window_naming = window_naming::screensaver_handle;

std::uint64_t prepare_foreign_window(std::uint64_t id)
{
    owner = as_window(id);
    if (IsWindow(owner) == FALSE) {
        SDL_SetError("there is no window %llu", static_cast<unsigned long long>(id));
        owner = nullptr;
        return 0;
    }
    GetClientRect(owner, &area);
    return id;
}

std::uint64_t root_window_id()
{
    return 0;
}

// SDL draws into the window through its device context, which works across
// processes; its window procedure, and so its size and paint messages, stay
// with the owner.
void watch_foreign_window(SDL_Window* window)
{
    drawn = window;
    last_repaint = SDL_GetTicks64();
}

bool foreign_window_resized()
{
    RECT now;
    return owner != nullptr && GetClientRect(owner, &now) != FALSE &&
        (now.right != area.right || now.bottom != area.bottom);
}

// SDL's window is made anew whenever the size changes
// (foreign_window_resized), so SDL's own size is the window's.
bool foreign_window_size(int&, int&)
{
    return false;
}

bool foreign_window_gone()
{
    if (owner == nullptr)
        return false;
    if (IsWindow(owner) == FALSE)
        return true;
    const Uint64 ticks = SDL_GetTicks64();
    if (drawn != nullptr && ticks - last_repaint >= repaint_ms) {
        last_repaint = ticks;
        SDL_Event exposed{};
        exposed.type = SDL_WINDOWEVENT;
        exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
        exposed.window.windowID = SDL_GetWindowID(drawn);
        SDL_PushEvent(&exposed);
    }
    return false;
}

// No X server: a root window is never drawn on.
int root_monitors(output_area*)
{
    return 0;
}

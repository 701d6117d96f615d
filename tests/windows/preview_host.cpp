// A stand-in for the screensaver settings dialog of Windows in the wine
// tests: makes a borderless window at the top left of the screen,
//
//   preview_host WIDTH HEIGHT
//
// prints its handle in decimal on standard output (one line), and runs
// until the window is closed or the process is ended. Whatever a program
// started with "/p HANDLE" draws into the window is what the screen shows
// there.
#include <cstdio>
#include <cstdlib>

#include <windows.h>

namespace {
LRESULT CALLBACK host_procedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: preview_host WIDTH HEIGHT\n");
        return 2;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW c{};
    c.lpfnWndProc = host_procedure;
    c.hInstance = instance;
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    c.lpszClassName = L"preview host";
    RegisterClassW(&c);
    HWND window = CreateWindowExW(0, c.lpszClassName, L"preview host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                  std::atoi(argv[1]), std::atoi(argv[2]), nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "preview_host: no window (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    std::fflush(stdout);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}

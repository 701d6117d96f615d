#include "platform/sdl/foreign_window.h"

#include <cstdint>

#include <windows.h>

#include <SDL.h>

namespace {
constexpr wchar_t child_class[] = L"afterglow inside";

HWND owner = nullptr; // the other program's window
HWND child = nullptr; // ours inside it, which SDL draws into
RECT child_area{};

LRESULT CALLBACK child_procedure(HWND window, UINT message, WPARAM w, LPARAM l)
{
    return DefWindowProcW(window, message, w, l);
}

HWND as_window(std::uint64_t id)
{
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id));
}
} // namespace

std::uint64_t prepare_foreign_window(std::uint64_t id)
{
    owner = as_window(id);
    if (IsWindow(owner) == FALSE) {
        SDL_SetError("there is no window %llu", static_cast<unsigned long long>(id));
        owner = nullptr;
        return 0;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW c{};
    c.lpfnWndProc = child_procedure;
    c.hInstance = instance;
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    c.lpszClassName = child_class;
    RegisterClassW(&c); // fails harmlessly when registered already
    GetClientRect(owner, &child_area);
    // Disabled: clicks and keys go to the owner, as though we were not there.
    child = CreateWindowExW(0, child_class, L"afterglow", WS_CHILD | WS_VISIBLE | WS_DISABLED, 0, 0, child_area.right,
                            child_area.bottom, owner, nullptr, instance, nullptr);
    if (child == nullptr) {
        SDL_SetError("cannot make a window inside window %llu (error %lu)", static_cast<unsigned long long>(id),
                     GetLastError());
        owner = nullptr;
        return 0;
    }
    return reinterpret_cast<std::uintptr_t>(child);
}

std::uint64_t root_window_id()
{
    return 0;
}

// SDL takes over the window procedure of our child window, so its size
// changes and paints reach SDL as window events.
void watch_foreign_window(SDL_Window*) { }

bool foreign_window_gone()
{
    if (owner == nullptr)
        return false;
    if (IsWindow(owner) == FALSE)
        return true;
    RECT area;
    if (GetClientRect(owner, &area) != FALSE && (area.right != child_area.right || area.bottom != child_area.bottom)) {
        child_area = area;
        MoveWindow(child, 0, 0, area.right, area.bottom, TRUE);
    }
    return false;
}

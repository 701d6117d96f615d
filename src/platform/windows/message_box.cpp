// Keeping a start-up failure or a bad command line in view on Windows, where
// a windowed program has no terminal to leave its message on: a modal error
// box.
#include "platform/system.h"

#include <windows.h>

namespace {
constexpr int title_capacity = 256;
constexpr int message_capacity = 4096;

void show_error_box(const char* title, const char* message)
{
    wchar_t wide_title[title_capacity];
    wchar_t wide_message[message_capacity];
    if (MultiByteToWideChar(CP_UTF8, 0, title, -1, wide_title, title_capacity) <= 0)
        wide_title[0] = L'\0';
    // A message too long for the box is cut, not lost: it is on standard error too.
    if (MultiByteToWideChar(CP_UTF8, 0, message, -1, wide_message, message_capacity) <= 0) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, message, message_capacity - 1, wide_message,
                                          message_capacity - 1);
        wide_message[n > 0 ? n : 0] = L'\0';
    }
    MessageBoxW(nullptr, wide_message, wide_title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
} // namespace

void keep_failure_in_view(const char* title, const char* message)
{
    show_error_box(title, message);
}

void show_usage_failure(const char* title, const char* message)
{
    show_error_box(title, message);
}

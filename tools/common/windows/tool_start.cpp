#include "tools/common/tool_start.h"

#include <cstdlib>

#include <io.h>
#include <windows.h>

// After windows.h, whose types it uses.
#include <shellapi.h>

#include "platform/system.h"
#include "tools/common/report.h"

namespace {
bool output_closed = false;

// True when descriptor fd cannot be written: it has no handle, or one that
// takes no write (what a POSIX parent's closed descriptor becomes under
// wine). A write of no bytes tells, and writes nothing; a pipe is left
// alone, where it could be a message of its own.
bool stream_closed(int fd)
{
    const intptr_t h = _get_osfhandle(fd);
    if (h < 0)
        return true;
    const auto handle = reinterpret_cast<HANDLE>(h);
    if (GetFileType(handle) == FILE_TYPE_PIPE)
        return false;
    DWORD written = 0;
    return !WriteFile(handle, "", 0, &written, nullptr);
}

// The command line as typed, split as the C library splits it, in UTF-8:
// one block holding the pointers and the words, taken once for the whole
// run. Leaves argc and argv as they are if it cannot.
void utf8_arguments(int& argc, char**& argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return;
    std::size_t bytes = sizeof(char*) * (static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        if (n <= 0) {
            LocalFree(wide);
            return;
        }
        bytes += static_cast<std::size_t>(n);
    }
    auto* block = static_cast<char*>(std::malloc(bytes));
    if (block == nullptr) {
        LocalFree(wide);
        return;
    }
    auto** words = reinterpret_cast<char**>(block);
    char* text = block + sizeof(char*) * (static_cast<std::size_t>(count) + 1);
    char* const end = block + bytes;
    for (int i = 0; i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text, static_cast<int>(end - text), nullptr,
                                          nullptr);
        words[i] = text;
        text += n;
    }
    words[count] = nullptr;
    LocalFree(wide);
    argc = count;
    argv = words;
}
} // namespace

void tool_start(const char* name, int& argc, char**& argv)
{
    program_name = name;
    utf8_arguments(argc, argv);
    output_closed = stream_closed(standard_output);
    open_missing_standard_streams();
}

bool standard_output_was_closed()
{
    return output_closed;
}

bool is_terminal(int stream)
{
    // A console, that is; _isatty also says yes for NUL and serial ports.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(stream));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

#include "platform/windows/console_stop.h"

#include <windows.h>

namespace {
// How long closing the console waits for the run to end by itself.
constexpr DWORD close_grace_ms = 4000;

volatile std::sig_atomic_t* stop_flag = nullptr;
void (*stop_callback)(int) = nullptr;
HANDLE run_thread = nullptr; // the thread that installed the handler

BOOL WINAPI on_console_event(DWORD event)
{
    int sig = SIGTERM;
    if (event == CTRL_C_EVENT)
        sig = SIGINT;
    else if (event == CTRL_BREAK_EVENT)
        sig = SIGBREAK;
    if (*stop_flag == 0)
        *stop_flag = sig;
    if (stop_callback != nullptr)
        stop_callback(sig);
    // The counterpart of a signal interrupting a blocked call.
    if (run_thread != nullptr)
        CancelSynchronousIo(run_thread);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(close_grace_ms); // the process ends meanwhile, or when this returns
    return TRUE;
}
} // namespace

void stop_on_console_events(volatile std::sig_atomic_t* flag, void (*on_stop)(int sig))
{
    stop_flag = flag;
    stop_callback = on_stop;
    if (run_thread == nullptr)
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &run_thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

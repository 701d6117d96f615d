// Stop requests on Windows: the console's control events (Ctrl+C,
// Ctrl+Break, closing the console, logging off, shutting down), which
// Windows delivers to a thread of their own, not as signals; SIGINT and
// SIGTERM raised inside the process are never sent from outside.
#include "platform/stop.h"

#include <csignal>
#include <cstdlib>

#include <windows.h>

namespace {
// How long closing the console waits for the run to end by itself.
constexpr DWORD close_grace_ms = 4000;
// The status a console program gets when Ctrl+C or Ctrl+Break ends it.
constexpr unsigned control_c_exit = 0xC000013A;

volatile std::sig_atomic_t first_stop = 0;
HANDLE run_thread = nullptr; // the thread that installed the handler

BOOL WINAPI on_console_event(DWORD event)
{
    int sig = SIGTERM;
    if (event == CTRL_C_EVENT)
        sig = SIGINT;
    else if (event == CTRL_BREAK_EVENT)
        sig = SIGBREAK;
    if (first_stop == 0)
        first_stop = sig;
    // The counterpart of a signal interrupting a blocked call.
    if (run_thread != nullptr)
        CancelSynchronousIo(run_thread);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(close_grace_ms); // the process ends meanwhile, or when this returns
    return TRUE;
}
} // namespace

void catch_stop_requests(const stop_handling&)
{
    if (run_thread == nullptr)
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &run_thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

int received_stop_signal()
{
    return first_stop;
}

void hold_stop_signals(bool) { }

void die_of_signal(int sig)
{
    if (sig == SIGINT || sig == SIGBREAK)
        ExitProcess(control_c_exit);
    std::_Exit(128 + sig);
}

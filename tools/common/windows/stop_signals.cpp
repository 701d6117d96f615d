#include "tools/common/stop_signals.h"

#include <cstdlib>

#include <windows.h>

#include "platform/windows/console_stop.h"

volatile std::sig_atomic_t received_stop_signal = 0;

namespace {
// The status a console program gets when Ctrl+C or Ctrl+Break ends it.
constexpr unsigned control_c_exit = 0xC000013A;
} // namespace

void install_stop_signals(void (*on_stop)(int sig))
{
    // Windows has no stop signals from outside but the console's events;
    // SIGINT and SIGTERM raised inside the process are never sent.
    stop_on_console_events(&received_stop_signal, on_stop);
}

void hold_stop_signals(bool)
{
    // A console event only records the stop and cancels a blocked read or
    // write; renaming a file is not cut short by it.
}

void die_of_signal(int sig)
{
    if (sig == SIGINT || sig == SIGBREAK)
        ExitProcess(control_c_exit);
    std::_Exit(128 + sig);
}

// The demo's stop requests on Windows: the console's control events (Ctrl+C,
// Ctrl+Break, closing the console), which Windows delivers on a thread of
// their own, set the flag that the frame loop reads.
#include <csignal>

#include "platform/system.h"
#include "platform/windows/console_stop.h"

namespace {
volatile std::sig_atomic_t stop_flag = 0;
} // namespace

void catch_stop_requests()
{
    stop_on_console_events(&stop_flag);
}

bool stop_requested()
{
    return stop_flag != 0;
}

// Stopping a console program's run on Windows: Ctrl+C, Ctrl+Break, closing
// the console window, logging off or shutting down. Windows delivers these
// as console control events to a thread of their own, not as signals.
#pragma once

#include <csignal>

// Installs a console control handler that records the event in *flag as the
// signal it stands for (SIGINT for Ctrl+C, SIGBREAK for Ctrl+Break, SIGTERM
// for the rest), the first one only, instead of ending the process, and
// then calls on_stop(signal) if given. A read or write the calling thread
// is blocked in (a pipe whose reader stalled) is cancelled, so that it
// returns with an error and the run sees the stop. For closing, logging off
// and shutting down, after which Windows ends the process once the handler
// returns, the handler gives the run a few seconds to clean up and end.
void stop_on_console_events(volatile std::sig_atomic_t* flag, void (*on_stop)(int sig) = nullptr);

// The demo's stop signals: SIGINT and SIGTERM ask the frame loop to finish
// its frame and end; a stop that the loop does not act on in time (a present
// blocked inside the display's libraries, a shutdown that hangs) ends the
// process anyway.
#pragma once

// Installs the handlers of SIGINT and SIGTERM (a signal the process was
// started ignoring stays ignored). The first stop signal sets the flag that
// stop_requested reads and starts a deadline of stop_deadline_seconds; when it
// passes with the process still running, "The display did not respond within
// 2 s of the stop request" goes to standard error and the process ends at
// once with status 1, without exit handlers. Call before SDL starts
// its video, which then leaves these signals alone.
void catch_stop_signals();

// True once SIGINT or SIGTERM has arrived.
bool stop_requested();

// How long a stop request may wait for the frame loop and the shutdown.
constexpr unsigned stop_deadline_seconds = 2;

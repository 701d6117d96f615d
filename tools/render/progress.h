// The progress bar on standard error: "frame N of M [####......]  P%",
// redrawn in place on a terminal once a run has lasted a moment.
#pragma once

#include <cstdint>

// Starts the clock for a run that ends at frame last. The bar is shown only
// if enabled (standard error is a terminal that no other output shares).
void progress_start(bool enabled, std::int64_t last);

// Redraws the bar after the given frame: not in the first half second, and
// at most ten times a second.
void progress_show(std::int64_t frame);

// Overwrites the bar with spaces and returns to the start of the line, if
// it is shown, so that a message or the shell's prompt can follow.
void progress_erase();

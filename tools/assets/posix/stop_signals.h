// Stop signals during a run of afterglow-assets: the temporaries being
// written are removed before the process ends.
#pragma once

// Catches the stop signals (unless ignored when the run started): the
// handler removes every staged temporary (discard_staged_files), says so and
// exits with status 1. Ignores SIGXFSZ, so that a file-size limit fails the
// write with EFBIG instead of killing the process with a temporary left.
void install_stop_signals();

// Holds the stop signals back (hold true) or lets them through again; a
// signal that came meanwhile is handled on release. Held while files change
// names, so the handler never sees a set half renamed.
void hold_stop_signals(bool hold);

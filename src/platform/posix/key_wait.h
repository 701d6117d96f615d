// Waits for one key press on the terminal, without echo and without Enter,
// after a start-up failure, having written the line "Press any key to exit."
// to the terminal. Reads the controlling terminal, never the standard input;
// returns at once, writing nothing, when there is no terminal or the process
// is not in its foreground.
#pragma once

void wait_for_key();

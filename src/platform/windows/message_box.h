// Messages for the user of a windowed program on Windows, which has no
// terminal to leave them on.
#pragma once

// Shows the UTF-8 message in a modal error box titled with the program's
// name and returns when the user closes it. This is the Windows counterpart
// of the terminal key wait after a start-up failure: the message stays in
// view until it has been seen. Returns at once when no box can be shown.
void show_error_box(const char* title, const char* message);

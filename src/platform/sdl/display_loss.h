// What the demo does when its X server goes away.
#pragma once

// Where SDL's video runs on X11: makes a lost connection to the X server (the
// server ended, or the client killed) end the process at once with status 1
// and the line "Lost the connection to the X server" on standard error. By
// default Xlib would call exit, whose exit handlers (SDL_Quit among them)
// call into the dead connection again and spin for ever. Does nothing under
// other video drivers or where libX11 is not loaded; libX11 is looked up at
// run time, so the program does not depend on it.
void end_on_lost_display();

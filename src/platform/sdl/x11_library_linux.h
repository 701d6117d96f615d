// libX11's functions, looked up when needed: the demo links no X library,
// and SDL has loaded libX11 by the time anything asks for one on X11.
#pragma once

// The address of libX11's function of that name, or null where libX11 is
// not loaded.
void* x11_function(const char* name);

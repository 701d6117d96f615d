// What the display says about drawing on a graphics card, asked without
// loading a graphics driver (which, in software, costs hundreds of
// milliseconds and tens of megabytes that stay). Each system has its file
// (display_gpu_linux.cpp, which asks an X server; display_gpu_none.cpp where
// there is nothing to ask).
#pragma once

struct SDL_Window;

// False when the display the window is on certainly has no graphics card
// that this program could draw with: an X server that offers none of the
// extensions through which clients render on a GPU (DRI3, DRI2, NVIDIA's
// NV-GLX), as Xvfb, Xvnc and X servers on plain framebuffers do. True where
// it may have one (then only a renderer can tell), and under every other
// video driver.
bool display_may_have_gpu(SDL_Window* window);

// The device behind an SDL renderer, as only its system can tell: on
// Windows a Direct3D device may draw in software (Microsoft's Basic Render
// Driver where no graphics card driver is installed, or wine's Direct3D on a
// software OpenGL), and SDL still reports it as accelerated. Each system has
// its file (render_device_windows.cpp; render_device_none.cpp where SDL's own
// report and the OpenGL test are all there is).
#pragma once

struct SDL_Renderer;

// True when the renderer's device is known to draw in software by a test of
// the system's own: on Windows, a Direct3D renderer ("direct3d",
// "direct3d11") whose adapter description names a software rasteriser, or,
// under wine (which names a graphics card of its choosing as the adapter),
// whose underlying OpenGL's GL_RENDERER does. False elsewhere, and when the
// device does not tell.
bool device_draws_in_software(SDL_Renderer* renderer);

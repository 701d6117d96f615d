// The graphics adapter behind an SDL renderer on Windows: a Direct3D device
// may draw in software (Microsoft's Basic Render Driver where no graphics
// card driver is installed, or wine's Direct3D on a software OpenGL), and
// SDL still reports it as accelerated.
#pragma once

struct SDL_Renderer;

// Writes the description of the adapter that the renderer's Direct3D device
// draws on (renderers "direct3d" and "direct3d11") into out as UTF-8, cut to
// capacity bytes with the terminator. Returns false, out empty, for other
// renderers or when the device does not tell.
bool direct3d_adapter_description(SDL_Renderer* renderer, char* out, int capacity);

// True when the adapter description names a software rasteriser: "Microsoft
// Basic Render Driver" or Mesa's llvmpipe, softpipe or swrast (the names
// wine passes on from the OpenGL it draws with), case ignored.
bool software_adapter(const char* description);

// True when the renderer is a Direct3D one that draws in software: its
// adapter is a software rasteriser, or, under wine (which names a graphics
// card of its choosing as the adapter), the OpenGL that wine translates
// Direct3D onto is one (its GL_RENDERER, read from a context of its own).
// What the display asks on Windows besides the OpenGL test.
bool direct3d_draws_in_software(SDL_Renderer* renderer);

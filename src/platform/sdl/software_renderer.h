// Whether a renderer draws in software, from what SDL and the device say of
// it: one test and one list of software rasterisers for every system.
#pragma once

#include <cstdint>

// True when the description of a device (an OpenGL GL_RENDERER string, a
// Direct3D adapter's description) names a software rasteriser, case
// ignored: Mesa's llvmpipe, softpipe or swrast, "Software Rasterizer",
// Microsoft's Basic Render Driver or Basic Display Adapter. False for null.
bool names_software_rasteriser(const char* description);

// True when a renderer draws in software: SDL's own "software" renderer, one
// that does not report SDL_RENDERER_ACCELERATED, or one whose device (the
// GL_RENDERER string of an OpenGL renderer; null when unknown) names a
// software rasteriser, which SDL reports as accelerated.
bool software_rendering(const char* renderer_name, std::uint32_t renderer_flags, const char* device_name);

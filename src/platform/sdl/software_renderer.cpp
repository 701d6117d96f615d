/*
 * Decides whether an SDL renderer draws in software: by its name, by a missing accelerated flag,
 * or by a device description that contains a known rasteriser name anywhere, case ignored.
 */
#include "platform/sdl/software_renderer.h"

#include <cstring>

#include <SDL.h>

namespace {
constexpr const char* software_rasterisers[] = {"llvmpipe",
                                                "softpipe",
                                                "swrast",
                                                "software rasterizer",
                                                "Microsoft Basic Render Driver",
                                                "Microsoft Basic Display Adapter"};
} // namespace

bool names_software_rasteriser(const char* description)
{
    if (description == nullptr)
        return false;
    for (const char* word : software_rasterisers) {
        const std::size_t n = std::strlen(word);
        // Every start position is tried, so "Mesa llvmpipe" matches at offset 5. A tail shorter
        // than the word mismatches at the terminator instead of reading past it.
        for (const char* p = description; *p != '\0'; ++p)
            if (SDL_strncasecmp(p, word, n) == 0)
                return true;
    }
    return false;
}

bool software_rendering(const char* renderer_name, std::uint32_t renderer_flags, const char* device_name)
{
    if (renderer_name != nullptr && SDL_strcmp(renderer_name, "software") == 0)
        return true;
    // A renderer without the accelerated flag counts as software, whatever its device.
    if ((renderer_flags & SDL_RENDERER_ACCELERATED) == 0)
        return true;
    return names_software_rasteriser(device_name);
}

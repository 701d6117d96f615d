// The two forms of the diffusion's row recurrence. diffuse_screen picks the
// word form on little-endian hosts and the byte form elsewhere; both leave
// the same bytes, which the equivalence tests check on any host.
#pragma once

enum class diffuse_chain {
    words, // four pixels a step, three channels in one 64-bit word (little-endian only)
    bytes, // one byte at a time
};

// diffuse_screen with the given form of the recurrence.
void diffuse_screen_with(diffuse_chain chain);

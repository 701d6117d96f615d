// The two forms of the diffusion's row recurrence, and the recurrence alone
// for the benchmark. diffuse_screen picks the word form on little-endian
// hosts and the byte form elsewhere; both leave the same bytes, which the
// equivalence tests check on any host.
#pragma once

enum class diffuse_chain {
    words, // four pixels a step, three channels in one 64-bit word (little-endian only)
    bytes, // one byte at a time
};

// diffuse_screen with the given form of the recurrence.
void diffuse_screen_with(diffuse_chain chain);

// The word form of the recurrence alone, as diffuse_screen runs it through
// its 238 blocks, over the neighbour sums of the first block taken once;
// changes no picture, only its own scratch: the cost of the serial part of the
// sweep as it is run.
void diffuse_chain_alone();

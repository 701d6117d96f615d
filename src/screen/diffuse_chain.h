// The forms of the diffusion's row recurrence, and the recurrence alone for
// the benchmark. diffuse_screen picks the addition form where the processor
// has it, else the word form on little-endian hosts and the byte form
// elsewhere; all leave the same bytes, which the equivalence tests check on
// any host for every form it can run.
#pragma once

enum class diffuse_chain {
    words,    // four pixels a step, three channels in one 64-bit word (little-endian only)
    bytes,    // one byte at a time
    addition, // each block's recurrence as one long addition (x86-64 with AVX-512 VBMI and VNNI only)
};

// Whether this processor and build can run the addition form.
bool diffuse_addition_supported();

// diffuse_screen in the addition form; only where diffuse_addition_supported().
void diffuse_screen_addition();

// diffuse_screen with the given form of the recurrence; the addition form
// where the processor lacks it runs as the host's portable form.
void diffuse_screen_with(diffuse_chain chain);

// The word form of the recurrence alone, as diffuse_screen runs it through
// its 238 blocks, over the neighbour sums of the first block taken once;
// changes no picture, only its own scratch: the cost of the serial part of the
// sweep as it is run.
void diffuse_chain_alone();

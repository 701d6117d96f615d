// The golden frames: the CRC-32 of chosen frames of the timeline drawn from
// the fixture assets of golden_fixture_seed, checked against a list compiled
// in, with pictures of what differs written for a failure, and the list
// rewritten in the source tree in update mode.
#pragma once

#include <cstddef>
#include <cstdint>

struct golden_frame {
    int frame;
    std::uint32_t crc = 0; // a new line {N}, has none until the list is rewritten
};

// Runs the timeline from the fixture assets (as started by the caller) and
// checks the checksum of each listed frame, reporting each difference as a
// test failure, with the frame, its phase and, for the first failing frame of
// each phase, PNGs of the frame, the reference routines' frame and their
// difference in the test output folder. The list must be in ascending order
// without repeats. With AFTERGLOW_UPDATE_GOLDEN set (to anything but 0),
// instead reads the list file at list_path as it stands (lines {N, CRC}, or
// {N}, for a frame not pinned yet), and rewrites it in order with the
// checksums drawn now, printing the frames whose checksums changed.
void check_golden_frames(const golden_frame* compiled, std::size_t count, const char* list_path);

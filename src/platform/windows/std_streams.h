// Standard input, output and error as every program here expects them, on
// Windows.
#pragma once

// Opens NUL on each of descriptors 0, 1 and 2 that has no handle behind it
// (a windowed program started without redirections has none), so that no
// file opened later takes its number, and puts all three in binary mode:
// what a program writes to standard output or reads from standard input
// passes byte for byte, LF stays LF and 0x1A is an ordinary byte. Called
// first thing in main.
void open_missing_standard_streams();

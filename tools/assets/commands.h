// The commands of afterglow-assets. pack and unpack report their faults on
// standard error and return the exit status: status_ok or status_failed,
// also when a stop signal came (stop_requested, platform/stop.h), with
// nothing reported.
#pragma once

#include <string>

// Reads the three PNG sources from the folder from and writes the three raw
// asset files into the folder to (made when missing): all three are decoded
// and checked, the targets checked and the raw files written to temporaries
// before the first is renamed into place, and a failure after that puts the
// old files back, so the folder holds the old set or the new one, never a
// mix. Another run writing into the same folder is waited for.
int pack(const std::string& from, const std::string& to);

// Turns each raw asset file in from into its PNG in to (made when missing),
// each independently of the others; a raw file of the wrong size is read as
// the demo reads it, with a warning.
int unpack(const std::string& from, const std::string& to);

// Prints a line for each asset file on standard output: the raw file's name,
// the bytes the demo reads from it, its PNG source and the picture's width
// and height, e.g. "end.raw 230400 end.png 320 240".
void list();

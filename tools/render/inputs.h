// What a run of afterglow-render reads: the three asset files (the core's
// asset_files table) from the asset folder.
#pragma once

#include <cstddef>

// The folder the asset files are read from: --assets, else the one the demo
// reads (find_asset_folder, platform/asset_loading.h: the current folder
// when it holds any of the files, else share/afterglow above the program's
// folder, else the program's folder), found once; nullptr when none holds
// any (the files are then opened by their bare names, in the current
// folder, and read as missing).
const char* asset_folder();

// Writes into path (size bytes) the name the asset file name is opened by
// in folder (nullptr: by its bare name, in the current folder). False if it
// does not fit.
bool asset_path(const char* folder, const char* name, char* path, std::size_t size);

// Checks that the asset folder, if one was given, exists, is a folder that
// can be searched and leaves room for the file names; reports the fault and
// returns false otherwise. Then starts the timeline with the files from it
// (demo_start); files missing inside it read as zeros. When no folder holds
// any of them: without --assets, the artwork the program carries
// (default_artwork), silently; with it, the demo's line
// (report_missing_artwork) on standard error names the folder. A file that is there but cannot be read is
// named with its reason, and the result is false.
bool start_timeline();

// What a run of afterglow-render reads: the three asset files (the core's
// asset_files table) from the asset folder.
#pragma once

#include <cstddef>

#include "platform/asset_loading.h"

// The folder the asset files are read from: --assets, else the one the demo
// would read (platform/asset_loading.h: the current folder when it holds any
// of the files, else share/afterglow above the program's folder, else the
// program's folder), found once; nullptr (the current folder) when none
// holds any.
const char* asset_folder();

// The folders searched for the asset folder and the one taken: without
// --assets the search of the demo (done once, on first use), with it the
// folder given alone.
const asset_folder_search& asset_folder_searched();

// When none of the asset files is in the folders searched, says so on
// standard error in the one line every program uses (report_missing_artwork).
void report_if_no_artwork();

// Writes into path (size bytes) the name the asset file name is opened by
// in folder (nullptr: the current folder). False if it does not fit.
bool asset_path(const char* folder, const char* name, char* path, std::size_t size);

// Checks that the asset folder, if one was given, exists, is a folder that
// can be searched and leaves room for the file names; reports the fault and
// returns false otherwise. Then starts the timeline with the files from it (demo_start); files
// missing inside it read as zeros, and when none of them is found a line on
// standard error names the folders searched.
bool start_timeline();

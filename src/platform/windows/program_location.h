// Where the running program's file is, and the asset folder that goes with
// it: the Windows twin of platform/posix/program_location.h.
#pragma once

#include <cstddef>

#include "timeline/asset_folder.h"

// Writes the folder that holds the running program's file, from
// GetModuleFileNameW, into out as UTF-8 with '/' as the separator (which
// Windows accepts) and none at the end but after a drive ("C:/"). argv0 is
// not needed. Returns false, with out unchanged, when the folder is unknown
// or does not fit size bytes.
bool program_folder(const char* argv0, char* out, std::size_t size);

// The asset folder search of a program: search_asset_folders from the
// current folder and the program's own folder.
void find_asset_folder(const char* argv0, asset_folder_search& search);

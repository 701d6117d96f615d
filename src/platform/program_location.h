// Where the running program's file is, and the asset folder that goes with
// it. program_folder is each system's own (platform/posix/program_location.cpp,
// platform/windows/program_location.cpp); find_asset_folder is shared.
#pragma once

#include <cstddef>

#include "timeline/asset_folder.h"

// Writes the folder that holds the running program's file, as an absolute
// path with no trailing separator but for a root ("/", "C:/"), into out.
// POSIX: from /proc/self/exe with symbolic links resolved; where that cannot
// be read, from argv0 when it names a path (it holds a '/'). Windows: from
// GetModuleFileNameW, as UTF-8 with '/' as the separator (which Windows
// accepts); argv0 is not needed. Returns false, with out unchanged, when the
// folder is unknown or does not fit size bytes.
bool program_folder(const char* argv0, char* out, std::size_t size);

// The asset folder search of a program: search_asset_folders from the
// current folder and the program's own folder (only the current folder when
// that is unknown).
void find_asset_folder(const char* argv0, asset_folder_search& search);

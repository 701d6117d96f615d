// Where the running program's file is, and the asset folder that goes with it.
#pragma once

#include <cstddef>

#include "timeline/asset_folder.h"

// Writes the folder that holds the running program's file, as an absolute
// path with symbolic links resolved and no trailing separator ("/" for the
// root), into out. Read from /proc/self/exe; where that cannot be read, from
// argv0 when it names a path (it holds a '/'). Returns false, with out
// unchanged, when the folder is unknown or does not fit size bytes.
bool program_folder(const char* argv0, char* out, std::size_t size);

// The asset folder search of a program: search_asset_folders from the
// current folder and the program's own folder (only the current folder when
// that is unknown).
void find_asset_folder(const char* argv0, asset_folder_search& search);

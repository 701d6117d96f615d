// Which folder the programs read the three asset files from: the current
// folder when it holds any of them, otherwise the data folder that belongs to
// the program, found from the program's own folder. No folder is built in.
#pragma once

#include <cstddef>

// The longest folder name kept, with its terminating zero.
inline constexpr std::size_t asset_folder_bytes = 4096;
// The current folder, the data folder beside the program's, the program's own.
inline constexpr int asset_folder_candidates = 3;

// The folders looked in, in order, and the one taken.
struct asset_folder_search {
    int count; // folders in searched
    char searched[asset_folder_candidates][asset_folder_bytes];
    int chosen; // index into searched of the folder taken; -1 when none holds any file
};

// Fills search with the folders to look in, in this order: the current folder
// ("."); then, when program_folder (the folder holding the running program's
// file, an absolute path) is not null, "share/afterglow" in its parent (the
// bin/ or games/ of an installed tree, the build tree's bin/) and
// program_folder itself (an archive that keeps the files beside the
// program). A folder whose name would not fit asset_folder_bytes is left out.
// chosen is the first of them in which read_regular_file reads at least one
// of the files of asset_files; -1 when none does.
void search_asset_folders(const char* program_folder, asset_folder_search& search);

// Fills search with the one folder given by the user (a tool's --assets):
// chosen is 0 when read_regular_file reads at least one of the files in it,
// else -1. A name that would not fit asset_folder_bytes leaves search empty.
void search_given_asset_folder(const char* folder, asset_folder_search& search);

// The folder to give demo_start: the chosen one, or nullptr (the current
// folder, where every file then reads as missing) when none was chosen.
const char* chosen_asset_folder(const asset_folder_search& search);

// Writes into out, as one line without a newline, that none of the asset
// files was found and where they were looked for, for example "no artwork
// (end.raw, vorpa2.raw, newfire.raw) in the current folder,
// /usr/share/afterglow or /usr/games; playing without it". Truncated to fit
// size bytes (at least 1), always terminated.
void describe_missing_artwork(const asset_folder_search& search, char* out, std::size_t size);

// Loading the demo's artwork from files: which folder the programs read the
// three asset files from, reading them into the core's buffers, and the one
// line that says none was found. The same on every system; the files are
// read through read_regular_file and the program's folder comes from
// program_folder (platform/system.h). The current folder is taken when it
// holds any of the files, otherwise the data folder that belongs to the
// program, found from the program's own folder. No folder is built in.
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

// The asset folder search of a program: search_asset_folders from the
// current folder and the program's own folder (only the current folder when
// that is unknown).
void find_asset_folder(const char* argv0, asset_folder_search& search);

// The search of a folder the user named (afterglow-render --assets): that
// folder alone, chosen when it holds any of the files, as the search above
// would judge it. A name that does not fit asset_folder_bytes is searched
// as nothing found.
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

// Prints "PROGRAM: " and the line of describe_missing_artwork on standard
// error: the one way every program says that it found no artwork.
void report_missing_artwork(const char* program, const asset_folder_search& search);

// Loads "end.raw", "vorpa2.raw" and "newfire.raw", in that order, into
// end_pic, mask_pic and spark_sprite from the given folder (nullptr: the
// current folder, by the plain file names), each through
// read_regular_file. A missing, unreadable or non-regular file reads nothing
// and a short one fills only the start of its buffer; nothing is reported,
// and bytes not read keep their values.
void load_assets(const char* folder);

// Zeroes end_pic, mask_pic and spark_sprite, loads the asset files into
// them from folder (nullptr: the current folder), then demo_rewind(): how
// every program that reads the artwork from files starts the timeline.
void demo_start(const char* folder);

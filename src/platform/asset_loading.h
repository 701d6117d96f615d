// Loading the demo's artwork from files: which folder the programs read the
// three asset files from, reading them into the core's buffers, and the one
// line that says none was found. The same on every system; the files are
// read through read_regular_file and the program's folder comes from
// program_folder (platform/system.h). The current folder is taken when it
// holds any of the files, otherwise the data folder that belongs to the
// program, found from the program's own folder. No folder is built in.
#pragma once

#include <cstddef>

#include "timeline/assets.h"

// The longest folder name kept, with its terminating zero.
inline constexpr std::size_t asset_folder_bytes = 4096;
// The current folder, the data folder beside the program's, the program's own.
inline constexpr int asset_folder_candidates = 3;

// A folder's name, a separator and an asset file's name.
inline constexpr std::size_t asset_path_bytes = asset_folder_bytes + 32;

// The folders looked in, in order, and the one taken.
struct asset_folder_search {
    int count; // folders in searched
    char searched[asset_folder_candidates][asset_folder_bytes];
    // Per folder searched: 0, or the errno value (EACCES) of a folder that
    // is there but that this user may not enter.
    int entry_error[asset_folder_candidates];
    int chosen; // index into searched of the folder taken; -1 when none holds any file
};

// The asset files that are there but could not be read (no permission, a
// file held open without sharing on Windows, a read error), as load_assets
// found them; missing files and anything that is not a regular file are not
// among them: those read as missing.
struct asset_read_faults {
    int count;
    char path[asset_count][asset_path_bytes];
    int error[asset_count]; // the errno value
};

// Fills search with the folders to look in, in this order: the current folder
// ("."); then, when program_folder (the folder holding the running program's
// file, an absolute path) is not null, "share/afterglow" in its parent (the
// bin/ or games/ of an installed tree, the build tree's bin/) and
// program_folder itself (an archive that keeps the files beside the
// program). A folder whose name would not fit asset_folder_bytes is left out.
// chosen is the first of them that holds at least one of the files of
// asset_files (read_regular_file reads it, or it is there but cannot be
// read); -1 when none does. A folder that is there but may not be entered
// is not chosen; its entry_error says why.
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
// /usr/share/afterglow or /usr/games; playing without it", a folder that
// may not be entered named as such ("/usr/share/afterglow (which cannot be
// entered: Permission denied)"). Truncated to fit size bytes (at least 1),
// always terminated.
void describe_missing_artwork(const asset_folder_search& search, char* out, std::size_t size);

// Prints "PROGRAM: " and the line of describe_missing_artwork on standard
// error: the one way every program says that it found no artwork.
void report_missing_artwork(const char* program, const asset_folder_search& search);

// Loads "end.raw", "vorpa2.raw" and "newfire.raw", in that order, into
// end_pic, mask_pic and spark_sprite from the given folder (nullptr: the
// current folder, by the plain file names), each through
// read_regular_file. A missing, unreadable or non-regular file reads nothing
// and a short one fills only the start of its buffer; bytes not read keep
// their values. Nothing is reported: the files that are there but could not
// be read are put in faults, when it is given, for the program to name.
void load_assets(const char* folder, asset_read_faults* faults = nullptr);

// Zeroes end_pic, mask_pic and spark_sprite, loads the asset files into
// them from folder (nullptr: the current folder), then demo_rewind(): how
// every program that reads the artwork from files starts the timeline.
// faults as for load_assets.
void demo_start(const char* folder, asset_read_faults* faults = nullptr);

// Artwork a program carries inside it: the bytes of each asset file, in the
// order of asset_files.
struct carried_artwork {
    const unsigned char* bytes[asset_count];
    std::size_t size[asset_count];
};

// Zeroes end_pic, mask_pic and spark_sprite, copies each file of art into
// its buffer (at most the buffer's size; a short one fills only its start),
// then demo_rewind(): the start of a program that found no artwork folder
// and plays the artwork it carries.
void demo_start_carried(const carried_artwork& art);

// Writes into out, as one line without a newline, why the fault-th file of
// faults could not be read: "cannot read PATH: REASON". Truncated to fit size
// bytes (at least 1), always terminated.
void describe_unreadable_asset(const asset_read_faults& faults, int fault, char* out, std::size_t size);

// Prints "PROGRAM: cannot read PATH: REASON; playing without it" on standard
// error for each file of faults: how a program that plays on without a file
// it could not read (the demo) names it.
void report_unreadable_artwork(const char* program, const asset_read_faults& faults);

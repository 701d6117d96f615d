// Files written into one folder by afterglow-assets: each written whole under
// a temporary name and renamed into place, a set of them replaced all or none,
// and the folder locked so that two runs never write into it at once. What
// the operating system does for it is in file_set_system.h.
#pragma once

#include <cstddef>
#include <string>

// How many files one run stages at once: the three asset files of pack.
inline constexpr int max_staged = 3;

// Makes the folder when it is missing (its parent must exist) and takes its
// lock, which lasts until the process ends. While another run holds the lock
// it says so once and waits. Returns false after a report when the folder
// cannot be made or opened, and without one when a stop signal ends the
// wait.
bool open_target_folder(const std::string& folder);

// Removes the folder open_target_folder made, if it is still empty: a run
// that wrote nothing leaves no folder behind.
void remove_new_target_folder();

// Checks that path can be replaced: it is missing, or a regular file or a
// link, and the folder lets this user replace it. Reports and returns false
// otherwise.
bool check_target(const std::string& path);

// Writes count bytes into a new temporary beside path, in slot 0 ..
// max_staged - 1, and flushes them to the disk. On failure reports it naming
// path (unless a stop signal cut the write short) and leaves no temporary.
bool stage(int slot, const std::string& path, const unsigned char* bytes, std::size_t count);

// Renames the temporaries of slots 0 .. count - 1 over their targets in
// order, keeping each replaced file aside until all are in place. When one
// cannot be put in place, it is reported, the files already replaced get
// their old bytes back (a file that did not exist is removed again), the
// other temporaries are removed and the result is false.
bool replace_all(int count);

// Removes the temporaries of slots 0 .. count - 1.
void discard_staged(int count);

// Closes and removes every temporary. Safe in a signal handler.
void discard_staged_files();

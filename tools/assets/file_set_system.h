// The operating system's side of the locked folder of staged files
// (file_set.h): each system defines these calls in file_set_system.cpp of
// its folder (posix/, windows/), and file_set.cpp writes the staging, the
// replacing of a set and its undoing once over them and
// tools/common/system_files.h.
#pragma once

// Takes the lock of the existing folder at path, which lasts until the
// process ends. While another run holds the lock it says so once and waits.
// Returns false after a report when the folder cannot be opened, and without
// one when a stop signal ends the wait.
bool lock_target_folder(const char* path);

// What a target's name stands for, the name itself looked at (a link is not
// followed).
enum class target_kind {
    missing, // or cannot be looked at: target_look::error says why
    folder,
    file, // a regular file, or a link where the system replaces links
    other,
};

struct target_look {
    target_kind kind = target_kind::missing;
    int error = 0;            // errno value, for missing
    bool may_replace = false; // this user may replace the file (a file)
};

target_look look_at_target(const char* path);

// Whether there is a file at target to keep aside while it is replaced: 1
// when there is, 0 when there is none, -1 with errno set when it cannot be
// told.
int target_present(const char* target);

// The number of this process, which makes the name of a kept file its own.
unsigned long process_number();

// Gives the file at target the second name kept, replacing a stale file of
// that name: by a link, so that target never goes missing, or, where the
// file system has no links, by a rename, which sets moved. False with errno
// set.
bool keep_under(const char* target, const char* kept, bool& moved);

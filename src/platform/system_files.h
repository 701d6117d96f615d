// The operating system's file calls under the tools, part of what each
// system gives the programs (platform/system.h): each system's folder defines
// them (platform/posix/system_files.cpp, platform/windows/...), and
// everything above them (limits, checks, messages, statuses) is written once
// against this contract. Paths are UTF-8 as the programs receive them; open
// files are descriptors of the C library on every system. A call that fails
// returns -1 or false with errno set, unless it says otherwise.
#pragma once

#include <cstddef>

// Room for a path in the tools, terminator included: Linux's PATH_MAX, and
// on Windows room for long paths ("\\?\" ones, or past 260 characters),
// whose PATH_MAX is 260.
inline constexpr std::size_t path_bytes = 4096;

// Why a read failed (open_regular_file, and the tools' read_whole).
enum class read_fault {
    none,
    cannot_open, // errno-like code in read_result::error
    not_regular, // a folder, a FIFO, a device: nothing is read from it
    too_large,   // more bytes than the limit; nothing beyond limit + 1 is read
    read_error,  // errno-like code in read_result::error
};

struct read_result {
    read_fault fault;
    int error;        // errno of cannot_open and read_error, else 0
    std::size_t size; // the file's size when it was opened (too_large), else bytes read
};

// What a name is, links followed.
enum class file_kind {
    missing, // or cannot be looked at: file_identity::error says why
    regular, // a file on a disk
    folder,
    device, // a character device: /dev/null, NUL, a terminal, a console
    pipe,   // a FIFO, a pipe or a socket
    other,
};

// Which file a name or a descriptor stands for: two names of one file give
// the same volume and index (device and inode number on POSIX).
struct file_identity {
    file_kind kind = file_kind::missing;
    int error = 0;      // why the name could not be looked at (kind missing)
    bool known = false; // volume and index are valid
    unsigned long long volume = 0;
    unsigned long long index = 0;
};

// The longest name of one file in a folder, in bytes on POSIX and in
// characters on Windows.
inline constexpr int file_name_max = 255;

// True for a character that separates the folders of a path: '/', and on
// Windows '\\' as well.
bool is_path_separator(char c);

// How many characters at the start of path name a root that can never be
// made: leading separators, and on Windows a drive ("C:") or a share
// ("\\server\share\") with them.
int path_root_length(const char* path);

// Whether file names that differ only in the case of their letters name
// one file (Windows) or two (POSIX).
extern const bool file_names_ignore_case;

// How many of the first length characters of the file name word (one name
// between separators) the system keeps when it looks the name up: Windows
// drops a name's trailing dots and spaces ("d." and "d " name d), POSIX keeps
// every character. A name made only of dots and spaces keeps its length.
std::size_t stored_name_length(const char* word, std::size_t length);

// The file path names, links followed.
file_identity identify_path(const char* path);

// The absolute name of the existing file or folder path, with its links,
// "." and ".." resolved, into resolved (size bytes): one file has one such
// name whichever way path spells it. False with errno set when path does not
// exist or the name does not fit.
bool resolve_existing_path(const char* path, char* resolved, std::size_t size);

// The name path itself: a symbolic link is not followed.
file_identity identify_link(const char* path);

// The file the open descriptor fd writes to or reads from.
file_identity identify_open_file(int fd);

// True when path names a terminal (a console on Windows), which takes text
// for a person to read. Only asked of a device: path is opened to tell.
bool names_terminal(const char* path);

// 0 when the files of the folder path can be opened (on POSIX: it may be
// searched), else an errno value.
int folder_access(const char* path);

// Opens path for reading when it is a regular file, never blocking on a
// FIFO, and returns its size: fault none with fd open, not_regular for a
// folder, a pipe or a device, or cannot_open / read_error with the errno
// value.
read_result open_regular_file(const char* path, int& fd);

// Reads into buffer until count bytes are in or the file ends, retrying
// short and interrupted reads. Returns the bytes read, or -1.
long read_file_up_to(int fd, unsigned char* buffer, std::size_t count);

// One write of at most count bytes: returns the bytes written (at least 1),
// or -1 (EINTR when a signal or a stop cut it short; a write that took
// nothing fails with EIO, or ENOSPC on Windows).
long write_some(int fd, const void* bytes, std::size_t count);

// Opens path for writing, created (with the access a new file gets) or
// truncated, in binary mode and never as a controlling terminal; on Windows
// with the right to delete it (remove_open_file). Returns the descriptor.
int open_output_file(const char* path);

// Removes the regular file fd has open, which was opened as path: on POSIX
// by its name, if that still names this file; on Windows through fd itself,
// when it is closed. False when it cannot, for the caller to empty it.
bool remove_open_file(int fd, const char* path);

// Truncates the open file to no bytes. False with errno set.
bool empty_open_file(int fd);

// Closes fd; 0, or -1 with errno set when what was written may be lost.
int close_file(int fd);

// Flushes what was written to fd to the disk; 0 or -1.
int flush_file(int fd);

// Creates a new file exclusively, never through a link, under path, whose
// six 'X' before its last suffix_length characters are replaced by random
// letters and digits; with the access of the regular file replaced, when
// there is one, else those a new file gets. Returns the descriptor.
int create_temporary(char* path, int suffix_length, const char* replaced);

// Renames from over to in one step; with write_through, carried to the
// disk before it returns (where the system does that per file).
bool replace_file(const char* from, const char* to, bool write_through);

// Gives the file existing the second name name, a hard link (a symbolic
// link itself is linked, not followed). False with errno set: EEXIST when
// name is taken; on POSIX EPERM, EOPNOTSUPP or EMLINK where the file system
// has no links for it.
bool link_file(const char* existing, const char* name);

// Removes the file path names.
bool remove_file(const char* path);

// Makes the folder path (its parent must exist); errno EEXIST when a file
// or folder of that name is there.
bool make_folder(const char* path);

// Removes the folder path when it is empty; false, leaving it, when it is
// not or cannot be removed.
bool remove_empty_folder(const char* path);

// Flushes to the disk everything written in the file system of the folder
// at path, the folder's own entries included: one sync for a batch of files
// committed with stage_sync::later (the tools' file_io.h). Returns false with
// errno set.
bool sync_folder(const char* path);

// 0 when sync_folder can be called on the folder path (on POSIX: it can be
// opened for reading, which a write-only folder cannot), else an errno value.
int folder_sync_access(const char* path);

// Whether sync_folder carries the files written in the folder to the disk;
// where it does not, each file is flushed when it is committed.
extern const bool folder_sync_covers_files;

// File input and output shared by the tools: whole files read with a size
// limit, writes carried through to the last byte, and files replaced whole
// (written under a temporary name beside the target, then renamed) or not
// at all.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/system_files.h"

// Reads the whole regular file at path into bytes. A file whose size is
// above limit is refused before anything is read, and one that grows past
// limit while it is read is refused after limit + 1 bytes: at most that much
// memory is ever taken. Never blocks on a FIFO.
read_result read_whole(const char* path, std::size_t limit, std::vector<unsigned char>& bytes);

// Writes all count bytes to fd, retrying short writes and interrupted calls
// until a stop signal is recorded (stop_requested, platform/stop.h);
// then it stops at once, even part way (errno EINTR), so a write blocked on
// a pipe or a terminal gives up. Returns false with errno set on failure.
bool write_all(int fd, const void* bytes, std::size_t count);

// A file being replaced whole: its temporary, created exclusively beside the
// target under an unpredictable name, never through a link.
struct staged_file {
    int fd = -1;
    char temp_path[path_bytes] = "";
    char target[path_bytes] = "";
};

// Opens a temporary beside target for writing. The file will get the
// permissions of the file it replaces, or those a new file would get (on
// Windows always the latter: the rights its folder hands down).
// Returns false with errno set.
bool stage_open(staged_file& f, const char* target);

// As stage_open, but the temporary's name ends in the last suffix_length
// characters of target (such as ".mkv"), for writers that choose a file
// format from the name: "DIR/.NAME.XXXXXX.mkv" for "DIR/NAME.mkv". (Both
// forms shorten the copy of NAME in the temporary's name so that it stays
// within NAME_MAX whenever the target's name does.)
bool stage_open_keeping_suffix(staged_file& f, const char* target, int suffix_length);

// Whether stage_commit flushes the file to the disk before the rename.
enum class stage_sync {
    each,  // now, so that the target is on the disk once renamed
    later, // not: the caller calls sync_folder (platform/system_files.h) after a batch
};

// Flushes the temporary to the disk (unless sync is later), closes it and
// renames it over the target, which never holds a partial file. On failure
// removes the temporary and returns false with errno set; the target is
// then untouched.
bool stage_commit(staged_file& f, stage_sync sync = stage_sync::each);

// Closes and removes the temporary, if any. Safe in a signal handler.
void stage_discard(staged_file& f);

// The last character of path that separates folders (is_path_separator,
// platform/system_files.h), or nullptr when there is none.
const char* last_path_separator(const char* path);

// Reads the start of the regular file at path into buffer: at most count
// bytes, and nothing past them, whatever the file's size or growth. The
// result's size is the number of bytes read; *file_size gets the file's size
// when it was opened. Never blocks on a FIFO.
read_result read_head(const char* path, unsigned char* buffer, std::size_t count, std::size_t* file_size);

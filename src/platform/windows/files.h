// File reads and file names on Windows, shared by the demo's asset loading
// (read_regular_file, declared in platform/system.h) and the tools' file
// calls (platform/system_files.h) in this folder. Paths are UTF-8, as the
// programs receive them from SDL and from the command line.
#pragma once

#include <cstddef>

// The longest path the programs convert, in wide characters.
inline constexpr int wide_path_capacity = 32768;

// Converts the path to UTF-16 in out (capacity counted in wide characters,
// terminator included): as UTF-8, or in the system's code page when it is
// not valid UTF-8. A path too long for the file calls as it is (260
// characters, less for a folder) is made absolute under "\\?\", and in a
// "\\?\" path each '/' becomes '\', so that long paths and "\\?\" ones
// with names joined by '/' open as others do. False when it does not fit;
// out is then an empty string.
bool widen_path(const char* path, wchar_t* out, int capacity);

// The errno value closest to the calling thread's last Windows error of a
// file call (ENOENT, EACCES, EEXIST, ENAMETOOLONG, ENOSPC, EPIPE, EINTR for a call
// cancelled by a stop request, else EIO).
int errno_from_last_error();

// Opens the regular (disk) file at the UTF-8 path for reading in binary
// mode, shared with other readers and writers, and returns its handle, or
// null with errno set: EISDIR for a folder, EINVAL for a pipe, a console
// or a device, ENOENT and the like when it cannot be opened. Never blocks.
void* open_disk_file(const char* path);

// Reads from the open file handle into buffer until count bytes are in or
// the file ends, in chunks a single read can take. Returns the bytes read;
// on an error returns -1 with errno set. Bytes are never translated: CR LF
// pairs and 0x1A read as they are.
long read_handle_up_to(void* handle, unsigned char* buffer, std::size_t count);

// File reads and file names on Windows, shared by the demo's asset loading
// (read_regular_file, declared in timeline/assets.h) and the tools. Paths are
// UTF-8, as the programs receive them from SDL and from the command line.
#pragma once

#include <cstddef>

// Converts the UTF-8 path to UTF-16 in out (capacity counted in wide
// characters, terminator included). False when it does not fit or is not
// valid UTF-8; out is then an empty string.
bool widen_path(const char* path, wchar_t* out, int capacity);

// Reads from the open file handle into buffer until count bytes are in or
// the file ends, in chunks a single read can take. Returns the bytes read;
// on an error returns -1 with errno set. Bytes are never translated: CR LF
// pairs and 0x1A read as they are.
long read_handle_up_to(void* handle, unsigned char* buffer, std::size_t count);

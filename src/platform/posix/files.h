// File reads on a POSIX system, shared by the demo's asset loading
// (read_regular_file, declared in platform/system.h) and the tools' file
// calls (platform/system_files.h) in this folder.
#pragma once

#include <cstddef>

// Reads from fd into buffer until count bytes are in or the file ends,
// retrying interrupted and short reads. Returns the bytes read; on an error
// returns -1 with errno set.
long read_up_to(int fd, unsigned char* buffer, std::size_t count);

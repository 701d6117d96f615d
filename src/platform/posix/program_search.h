// Where a POSIX system gives no direct way to learn the running program's
// file, the file is found from argv[0] as a shell found it.
#pragma once

#include <cstddef>

// Writes into out (size bytes) the absolute path, symbolic links resolved,
// of the program file argv0 names: argv0 itself when it holds a '/', else
// the first executable regular file of that name in the folders of
// search_path (the value of PATH: folders separated by ':', an empty one
// meaning the current folder), as a shell searches. False, with out
// unchanged, when argv0 is null or empty, search_path is null, nothing is
// found or the path does not fit.
bool find_program_file(const char* argv0, const char* search_path, char* out, std::size_t size);

// Writes into out (size bytes) the folder of the absolute path of a program
// file: the path up to its last '/', with no trailing '/' but for the root
// ("/usr/games/afterglow" gives "/usr/games", "/afterglow" gives "/"). False,
// with out unchanged, when the path is not absolute or the folder does not
// fit.
bool program_file_folder(const char* path, char* out, std::size_t size);

// What an operating system gives the programs, declared once. Each system's
// folder defines these with its own calls: platform/posix/ (with
// platform/linux/ for what only Linux has) and platform/windows/.
// Everything above this header is the same on every system. Requests to stop
// a run are declared apart, in platform/stop.h, and the file calls under the
// tools in platform/system_files.h.
#pragma once

#include <cstddef>

// --- Start-up

// Gives each of standard input, output and error that is closed a null
// device (/dev/null, NUL), so that no file, socket or display connection
// opened later takes its number and receives text meant for a standard
// stream. On Windows the three are also put in binary mode: bytes pass
// unchanged, LF stays LF and 0x1A is an ordinary byte. Called first thing in
// main. Returns true when standard output was closed: what the program
// writes there is lost.
bool open_missing_standard_streams();

// Keeps a start-up failure in view after its message has gone to standard
// error: on a terminal, writes "Press any key to exit." and waits for one
// key press (raw, without echo; returns at once when there is no terminal,
// the process is not in its foreground, or a stop was requested); on
// Windows, where a windowed program has no terminal, shows the UTF-8 message
// in a modal error box with the title and returns once it is closed.
void keep_failure_in_view(const char* title, const char* message);

// Shows a bad command line's message, which went to standard error, where
// the user of a windowed program sees it: on Windows, where a program
// started from a shortcut, by a double-click or by the screen saver
// settings has no console, in the same error box, returning once it is
// closed; on POSIX does nothing, the line having reached the terminal,
// script or log that started the program.
void show_usage_failure(const char* title, const char* message);

// --- Files

// Writes the folder that holds the running program's file, as an absolute
// path with no trailing separator but for a root ("/", "C:/"), into out.
// Linux: from /proc/self/exe with symbolic links resolved; where that cannot
// be read, from argv0 (null: the C library's copy of argv[0]) as a shell
// found it: the path it names, or a bare name looked up in PATH. Windows: from
// GetModuleFileNameW, as UTF-8 with '/' as the separator (which Windows
// accepts); argv0 is not needed. Returns false, with out unchanged, when the
// folder is unknown or does not fit size bytes.
bool program_folder(const char* argv0, char* out, std::size_t size);

// Reads up to count bytes of the named file into buffer, from its first
// byte, in binary mode. The file is opened read-only and never created, and
// only a regular file is read: a missing or unreadable file, a folder, a
// FIFO or a device reads nothing and never blocks. Returns the bytes read
// (fewer than count for a short file), or -1 when the file could not be
// read, with errno saying why: ENOENT (or ENOTDIR, ELOOP) when there is no
// such file, EISDIR for a folder, EINVAL (or ENXIO) for anything else that
// is not a regular file, and for a file that is there but cannot be read
// its reason (EACCES, EIO, ...); bytes not read keep their values.
long read_regular_file(const char* path, unsigned char* buffer, std::size_t count);

// 0 when the files in the folder can be reached by their names, else the
// errno value: EACCES when this user may not enter the folder (on POSIX, no
// search permission), ENOENT or ENOTDIR when there is no such folder.
int folder_entry_error(const char* folder);

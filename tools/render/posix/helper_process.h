// Helper programs (ffmpeg, ffprobe) run by afterglow-render: started with
// their standard streams on given descriptors, waited for, and their
// status and messages turned into text.
#pragma once

#include <cstddef>

#include <sys/types.h>

// Starts the program args[0] (looked up in PATH) with the nullptr-terminated
// args, its standard input, output and error on in_fd, out_fd and err_fd
// (-1: /dev/null). Returns 0 and sets pid, or the errno value of the
// failure (ENOENT: the program is not installed).
int start_helper(const char* const* args, int in_fd, int out_fd, int err_fd, pid_t& pid);

// Waits for the helper to end and sets status to its wait status. Returns
// false, with the helper still running, when a stop signal arrives first.
bool wait_for_helper(pid_t pid, int& status);

// True if the wait status is a normal exit with status 0.
bool helper_succeeded(int status);

// Describes a wait status: "exit status 3" or "killed by signal 9 (Killed)".
void describe_status(int status, char* text, std::size_t size);

// Reads the last bytes a helper wrote into the file fd (its standard error
// kept in memory), each line on a line of its own indented by two spaces,
// into text (empty if it wrote nothing).
void read_messages(int fd, char* text, std::size_t size);

// A file in memory for a helper's standard output or error: the descriptor,
// or -1 with errno set.
int memory_file(const char* name);

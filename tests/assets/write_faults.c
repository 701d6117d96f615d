/* LD_PRELOAD library for the assets tool's tests: write() to a regular file
 * fails or stalls on demand, as on a full disk or a hung file system.
 *
 *   WRITE_FAULT_BUDGET=N  writes to regular files take N bytes in all (the
 *                         last one short), then fail with ENOSPC
 *   WRITE_FAULT_STALL=1   a write to a regular file waits for a signal
 *
 * Writes to anything else (standard error on a pipe) pass unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static long long budget_left = -1; /* -1: not read from the environment yet */

ssize_t write(int fd, const void* bytes, size_t count)
{
    static ssize_t (*real_write)(int, const void*, size_t);
    if (real_write == NULL)
        real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return real_write(fd, bytes, count);
    if (getenv("WRITE_FAULT_STALL") != NULL)
        for (;;)
            pause();
    const char* budget = getenv("WRITE_FAULT_BUDGET");
    if (budget == NULL)
        return real_write(fd, bytes, count);
    if (budget_left < 0)
        budget_left = atoll(budget);
    if (budget_left == 0) {
        errno = ENOSPC;
        return -1;
    }
    if ((long long)count > budget_left)
        count = (size_t)budget_left;
    const ssize_t n = real_write(fd, bytes, count);
    if (n > 0)
        budget_left -= n;
    return n;
}

/* LD_PRELOAD library for the assets tool's tests: write() to a regular file
 * fails or stalls on demand, as on a full disk or a hung file system, and
 * renames and links fail as on an odd file system.
 *
 *   WRITE_FAULT_BUDGET=N  writes to regular files take N bytes in all (the
 *                         last one short), then fail with ENOSPC
 *   WRITE_FAULT_STALL=1   a write to a regular file waits for a signal, then
 *                         fails with EINTR
 *   WRITE_FAULT_WAIT_FOR=PATH
 *                         a write to a regular file waits until PATH exists
 *   RENAME_FAULT=NAME     the first rename onto a file called NAME fails
 *                         with EIO
 *   LINK_FAULT=1          every link fails with EPERM, as where the file
 *                         system has no hard links
 *   SYNC_FAULT=1          syncfs fails with EIO, as on a disk that fails
 *                         to take what was written
 *
 * Writes to anything else (standard error on a pipe) pass unchanged. The
 * renderer's tests use it too. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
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
    if (getenv("WRITE_FAULT_STALL") != NULL) {
        pause();
        errno = EINTR;
        return -1;
    }
    const char* wait_for = getenv("WRITE_FAULT_WAIT_FOR");
    if (wait_for != NULL) {
        const struct timespec tick = {0, 10000000};
        while (access(wait_for, F_OK) != 0)
            nanosleep(&tick, NULL);
    }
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

int rename(const char* from, const char* to)
{
    static int (*real_rename)(const char*, const char*);
    if (real_rename == NULL)
        real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    static int failed;
    const char* name = getenv("RENAME_FAULT");
    const char* slash = strrchr(to, '/');
    if (name != NULL && !failed && strcmp(slash == NULL ? to : slash + 1, name) == 0) {
        failed = 1;
        errno = EIO;
        return -1;
    }
    return real_rename(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags)
{
    static int (*real_linkat)(int, const char*, int, const char*, int);
    if (real_linkat == NULL)
        real_linkat = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
    if (getenv("LINK_FAULT") != NULL) {
        errno = EPERM;
        return -1;
    }
    return real_linkat(from_dir, from, to_dir, to, flags);
}

int syncfs(int fd)
{
    static int (*real_syncfs)(int);
    if (real_syncfs == NULL)
        real_syncfs = (int (*)(int))dlsym(RTLD_NEXT, "syncfs");
    if (getenv("SYNC_FAULT") != NULL) {
        errno = EIO;
        return -1;
    }
    return real_syncfs(fd);
}

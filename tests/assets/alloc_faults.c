/* LD_PRELOAD library for the tools' tests: memory runs out on demand, as
 * under a small ulimit -v, but at a size the test chooses rather than
 * wherever the program's own mappings happen to end.
 *
 *   ALLOC_FAULT_ABOVE=N   malloc, calloc and realloc of more than N bytes
 *                         fail with ENOMEM (operator new then throws)
 *
 * Kept apart from write_faults.c: a sanitized program has an allocator of
 * its own, which this one would replace. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

/* glibc's own allocator, under the names it exports for wrappers like this. */
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* p, size_t size);

/* Whether an allocation of size bytes is refused. */
static int alloc_refused(size_t size)
{
    const char* above = getenv("ALLOC_FAULT_ABOVE");
    return above != NULL && size > (size_t)atoll(above);
}

void* malloc(size_t size)
{
    if (alloc_refused(size)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return NULL;
    }
    if (alloc_refused(count * size)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size)
{
    if (alloc_refused(size)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(p, size);
}

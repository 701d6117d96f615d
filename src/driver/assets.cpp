/*
 * Reads the three raw asset files into their fixed buffers at start-up. load_assets builds each
 * file's path from the folder, load_asset opens it and reads only regular files, and read_up_to
 * loops over read until the buffer is full or the file ends.
 */
#include "driver/assets.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "effects/fire.h"
#include "screen/screen.h"

long read_up_to(int fd, unsigned char* buffer, std::size_t count)
{
    std::size_t done = 0;
    // A zero read means end of file, so a short file stops early; EINTR retries, while any other
    // error returns -1.
    while (done < count) {
        const ssize_t n = read(fd, buffer + done, count - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            break;
        else if (errno == EINTR)
            continue;
        else
            return -1;
    }
    return static_cast<long>(done);
}

void load_asset(const char* path, unsigned char* buffer, std::size_t count)
{
    // Non-blocking, so that a FIFO with no writer cannot hold up start-up;
    // only regular files are read, anything else counts as missing.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    // Checking the opened descriptor tests the very file that is read; the result of read_up_to is
    // ignored.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        read_up_to(fd, buffer, count);
    close(fd);
}

void load_assets(const char* folder)
{
    struct asset {
        const char* name;
        unsigned char* buffer;
        std::size_t count;
    };
    const asset assets[] = {
        {end_file, end_pic, picture_bytes},
        {mask_file, mask_pic, picture_bytes},
        {spark_file, spark_sprite, spark_sprite_bytes},
    };
    for (const asset& a : assets) {
        if (folder == nullptr) {
            load_asset(a.name, a.buffer, a.count);
        } else {
            char path[4096];
            const int n = std::snprintf(path, sizeof path, "%s/%s", folder, a.name);
            // snprintf returns the full length; a path that does not fit is skipped rather than
            // cut, so that asset stays unread.
            if (n > 0 && static_cast<std::size_t>(n) < sizeof path)
                load_asset(path, a.buffer, a.count);
        }
    }
}

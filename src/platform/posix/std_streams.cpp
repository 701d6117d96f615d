#include "platform/system.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

bool open_missing_standard_streams()
{
    bool output_closed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        output_closed = output_closed || fd == 1;
        // open returns the lowest free number, which is fd itself here.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd)
            close(opened);
    }
    return output_closed;
}

/*
 * Puts NUL behind each of descriptors 0 to 2 that lacks a handle, sets all three to binary, and
 * reports whether standard output lacked one.
 */
#include "platform/system.h"

#include <fcntl.h>
#include <io.h>

bool open_missing_standard_streams()
{
    bool output_closed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        // -1: never opened; -2: opened on a console the process does not have.
        if (_get_osfhandle(fd) < 0) {
            output_closed = output_closed || fd == 1;
            const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            // _open may already return fd itself; otherwise the new descriptor is moved onto fd.
            if (opened >= 0 && opened != fd) {
                _dup2(opened, fd);
                _close(opened);
            }
        }
        _setmode(fd, _O_BINARY);
    }
    return output_closed;
}

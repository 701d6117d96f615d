// The page has no file system: the script writes the asset bytes into the
// buffers itself, so the module's file reader reads nothing.
#include "timeline/assets.h"

long read_regular_file(const char*, unsigned char*, std::size_t)
{
    return -1;
}

// CRC-32 with the zlib polynomial, as afterglow-render prints it, for the
// module's checksums of screen_buf.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of bytes[0 .. count - 1]; bytes may be any address.
std::uint32_t crc32_of(const unsigned char* bytes, std::size_t count);

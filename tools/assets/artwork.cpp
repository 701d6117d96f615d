/*
 * Converts between the PNG sources and the raw asset buffers, through the asset's own buffer
 * asset_files[i].buffer. png_to_raw reads a whole PNG up to png_file_limit, zeroes the buffer and
 * decodes into it, turning each png_fault into one reported line. raw_to_png reads the raw file's
 * head into the same buffer, zero-fills a short file, warns on a size mismatch and encodes the
 * buffer as a PNG. join and grouped shape paths and numbers for those messages.
 */
#include "tools/assets/artwork.h"

#include <cstring>
#include <vector>

#include "effects/fire.h"
#include "tools/common/file_io.h"
#include "tools/common/png_io.h"
#include "tools/common/report.h"
#include "screen/screen.h"

// Indexed by the same i as asset_files, so the order here must match that table.
const artwork artworks[asset_count] = {
    {"end.png", "the end picture", screen_width, screen_height},
    {"logo.png", "the logo mask", screen_width, screen_height},
    {"spark.png", "the spark sprite", spark_width, spark_height},
};

namespace {
std::string size_text(unsigned w, unsigned h)
{
    // The multiplication sign between the numbers, e.g. 320 and 240 give "320 × 240".
    return std::to_string(w) + " \u00d7 " + std::to_string(h);
}

// Reports a failed read_whole or read_head of path.
void report_read_fault(const std::string& path, const read_result& r)
{
    report("cannot read %s: %s", path.c_str(),
           r.fault == read_fault::not_regular ? "not a regular file" : std::strerror(r.error));
}
} // namespace

std::string join(const std::string& folder, const char* name)
{
    // A folder of "" or "." yields the bare name, e.g. join(".", "end.png") gives "end.png".
    if (folder.empty() || folder == ".")
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string grouped(std::size_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits after it number a multiple of three: for
        // 230400 (six digits), i = 3 leaves 3 behind it, giving "230,400"; i > 0 keeps a leading
        // comma out.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

bool png_to_raw(const std::string& path, int i)
{
    const asset_file& file = asset_files[i];
    const artwork& art = artworks[i];
    const char* name = path.c_str();
    std::vector<unsigned char> bytes;
    const read_result r = read_whole(name, png_file_limit, bytes);
    // Checked before the other faults so that the message can give the file's actual size from
    // r.size against the limit.
    if (r.fault == read_fault::too_large) {
        report("%s is too large for a picture of %s (%s bytes; a PNG file may have at most %s)", name,
               size_text(art.width, art.height).c_str(), grouped(r.size).c_str(), grouped(png_file_limit).c_str());
        return false;
    }
    if (r.fault != read_fault::none) {
        report_read_fault(path, r);
        return false;
    }
    if (bytes.empty()) {
        report("%s is not a PNG file (it is empty)", name);
        return false;
    }
    // Zeroed first so that every byte past the decoded picture, up to file.bytes, is zero.
    std::memset(file.buffer, 0, file.bytes);
    const png_decoded d = png_decode(bytes.data(), bytes.size(), art.width, art.height, file.buffer);
    switch (d.fault) {
    case png_fault::none:
        return true;
    case png_fault::not_png:
        report("%s is not a PNG file", name);
        return false;
    case png_fault::wrong_size:
        report("%s is %s; %s must be %s", name, size_text(d.width, d.height).c_str(), art.what,
               size_text(art.width, art.height).c_str());
        return false;
    case png_fault::damaged:
        // A damaged file falls through to the report below, which carries the decoder's reason.
        break;
    }
    report("%s is a damaged PNG file: %s", name, d.reason);
    return false;
}

bool raw_to_png(const std::string& path, const std::string& out, int i, const unsigned char** png,
                std::size_t* png_size)
{
    const asset_file& file = asset_files[i];
    const artwork& art = artworks[i];
    const char* name = path.c_str();
    std::size_t file_size = 0;
    const read_result r = read_head(name, file.buffer, file.bytes, &file_size);
    if (r.fault != read_fault::none) {
        report_read_fault(path, r);
        return false;
    }
    const std::size_t n = r.size;
    const std::string bytes = grouped(file.bytes);
    // n is the number of bytes read into the buffer, while file_size is the whole file's size, so
    // a long file is seen only through file_size.
    if (n < file.bytes) {
        report("warning: %s has %s bytes, fewer than %s; the demo reads it so and the rest is black", name,
               grouped(n).c_str(), bytes.c_str());
        // The demo reads only n bytes, so the rest of the buffer becomes black.
        std::memset(file.buffer + n, 0, file.bytes - n);
    } else if (file_size > file.bytes) {
        report("warning: %s has %s bytes, more than %s; the demo reads only the first %s and the rest is ignored", name,
               grouped(file_size).c_str(), bytes.c_str(), bytes.c_str());
    }
    const char* reason = nullptr;
    if (!png_encode(file.buffer, art.width, art.height, png, png_size, &reason)) {
        report("cannot make %s: %s", out.c_str(), reason);
        return false;
    }
    return true;
}

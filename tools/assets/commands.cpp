/*
 * Runs the tool's commands over the staged file set. pack decodes every PNG, checks every target,
 * stages all raw files and replaces them together, undoing the temporaries and the new folder on
 * any failure or stop. unpack handles each asset alone, staging it in slot 0 and replacing it by
 * itself.
 */
#include "tools/assets/commands.h"

#include <cstdio>

#include "tools/assets/artwork.h"
#include "tools/assets/file_set.h"
#include "tools/common/report.h"
#include "platform/stop.h"

static_assert(asset_count <= max_staged, "pack stages every asset file at once");

int pack(const std::string& from, const std::string& to)
{
    bool good = true;
    for (int i = 0; i < asset_count && !stop_requested(); ++i)
        good = png_to_raw(join(from, artworks[i].png), i) && good;
    if (!good || stop_requested() || !open_target_folder(to))
        return status_failed;
    for (int i = 0; i < asset_count && good; ++i)
        good = check_target(join(to, asset_files[i].name));
    // staged counts the slots the loop reached, so discard_staged on failure covers just those.
    int staged = 0;
    for (; staged < asset_count && good && !stop_requested(); ++staged) {
        const asset_file& file = asset_files[staged];
        good = stage(staged, join(to, file.name), file.buffer, file.bytes);
    }
    if (good && !stop_requested() && replace_all(asset_count))
        return status_ok;
    discard_staged(staged);
    remove_new_target_folder();
    return status_failed;
}

int unpack(const std::string& from, const std::string& to)
{
    if (!open_target_folder(to))
        return status_failed;
    int status = status_ok;
    for (int i = 0; i < asset_count && !stop_requested(); ++i) {
        const std::string out = join(to, artworks[i].png);
        const unsigned char* png = nullptr;
        std::size_t png_size = 0;
        // Each step runs only after the previous one succeeds; a failure marks the status but the
        // loop goes on to the next asset.
        if (!raw_to_png(join(from, asset_files[i].name), out, i, &png, &png_size) || !check_target(out) ||
            !stage(0, out, png, png_size) || !replace_all(1))
            status = status_failed;
    }
    if (status != status_ok)
        remove_new_target_folder();
    return status;
}

void list()
{
    for (int i = 0; i < asset_count; ++i)
        std::printf("%s %zu %s %d %d\n", asset_files[i].name, asset_files[i].bytes, artworks[i].png, artworks[i].width,
                    artworks[i].height);
}

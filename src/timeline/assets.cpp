#include "timeline/assets.h"

#include <cstdio>

#include "effects/fire.h"
#include "screen/screen.h"

const asset_file asset_files[asset_count] = {
    {end_file, end_pic, picture_bytes},
    {mask_file, mask_pic, picture_bytes},
    {spark_file, spark_sprite, spark_sprite_bytes},
};

void load_assets(const char* folder)
{
    for (const asset_file& a : asset_files) {
        if (folder == nullptr) {
            read_regular_file(a.name, a.buffer, a.bytes);
        } else {
            char path[4096];
            const int n = std::snprintf(path, sizeof path, "%s/%s", folder, a.name);
            if (n > 0 && static_cast<std::size_t>(n) < sizeof path)
                read_regular_file(path, a.buffer, a.bytes);
        }
    }
}

/*
 * Lists each asset file's name, the buffer it fills and how many bytes it reads.
 */
#include "timeline/assets.h"

#include "effects/fire.h"
#include "screen/picture.h"

const asset_file asset_files[asset_count] = {
    {end_file, end_pic, picture_bytes},
    {mask_file, mask_pic, picture_bytes},
    {spark_file, spark_sprite, spark_sprite_bytes},
};

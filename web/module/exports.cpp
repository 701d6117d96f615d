#include "exports.h"

#include "driver/assets.h"
#include "driver/demo.h"
#include "driver/schedule.h"
#include "effects/fire.h"
#include "screen/screen.h"

namespace {
constexpr int rgba_bytes = picture_pixels * 4;
unsigned char rgba_buf[rgba_bytes];

struct asset {
    const char* name;
    unsigned char* buffer;
    int bytes;
};
const asset assets[web_asset_count] = {
    {end_file, end_pic, picture_bytes},
    {mask_file, mask_pic, picture_bytes},
    {spark_file, spark_sprite, spark_sprite_bytes},
};

bool is_asset(int i)
{
    return i >= 0 && i < web_asset_count;
}
} // namespace

unsigned char* web_asset_buffer(int i)
{
    return is_asset(i) ? assets[i].buffer : nullptr;
}

int web_asset_bytes(int i)
{
    return is_asset(i) ? assets[i].bytes : 0;
}

const char* web_asset_name(int i)
{
    return is_asset(i) ? assets[i].name : nullptr;
}

void web_rewind()
{
    demo_rewind();
}

std::int32_t web_step()
{
    schedule_step();
    return schedule_state.frame_no;
}

const unsigned char* web_screen()
{
    return screen_buf;
}

int web_screen_bytes()
{
    return picture_bytes;
}

const unsigned char* web_rgba()
{
    const unsigned char* src = screen_buf;
    unsigned char* dst = rgba_buf;
    for (int p = 0; p < picture_pixels; ++p, src += pixel_bytes, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
    }
    return rgba_buf;
}

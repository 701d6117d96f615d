/*
 * Clears both pictures, builds the figure tables, reseeds the random source and rewinds the
 * schedule, leaving the asset buffers as loaded.
 */
#include "timeline/demo.h"

#include <cstring>

#include "timeline/schedule.h"
#include "effects/fire.h"
#include "effects/polar.h"
#include "effects/random.h"
#include "screen/picture.h"

void demo_rewind()
{
    std::memset(screen_buf, 0, picture_bytes);
    std::memset(fire_buf, 0, picture_bytes);
    polar_init();
    rng_seed(demo_seed);
    schedule_reset();
}

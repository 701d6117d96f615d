/*
 * Keeps a copy of the picture last shown on each output. changed_rows compares screen_buf with the
 * selected output's copy, and picture_shown must record each band sent to keep that copy true.
 */
#include "platform/sdl/shown_picture.h"

#include <cstddef>
#include <cstring>

#include "platform/sdl/output_slot.h"
#include "screen/picture.h"

namespace {
struct shown_slot {
    unsigned char shown[picture_bytes];
    bool shown_known = false;
};

shown_slot slots[max_outputs];

shown_slot& slot()
{
    return slots[selected_output()];
}

bool same_row(int row)
{
    const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(row) * row_bytes;
    return std::memcmp(slot().shown + at, screen_buf + at, row_bytes) == 0;
}
} // namespace

row_band changed_rows()
{
    if (!slot().shown_known)
        return {0, screen_height - 1};
    row_band band = {0, screen_height - 1};
    while (band.first < screen_height && same_row(band.first))
        ++band.first;
    // Every row matches, so the band returned has first past last, which means no rows.
    if (band.first == screen_height)
        return {screen_height, screen_height - 1};
    // Row band.first differs, so this upward scan stops there at the latest and needs no lower
    // bound.
    while (same_row(band.last))
        --band.last;
    return band;
}

void picture_shown(row_band band)
{
    // While no picture is known, the copy's other rows are stale, so the whole picture is copied.
    if (!slot().shown_known)
        band = {0, screen_height - 1};
    if (band.first <= band.last) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(band.first) * row_bytes;
        std::memcpy(slot().shown + at, screen_buf + at,
                    static_cast<std::size_t>(band.last - band.first + 1) * row_bytes);
    }
    slot().shown_known = true;
}

void forget_shown_picture()
{
    slot().shown_known = false;
}

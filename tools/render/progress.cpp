/*
 * Draws a text progress bar on standard error, overwriting one line through a carriage return. The
 * three functions share file-scope state. progress_start records the last frame and sets the first
 * redraw half a second ahead. progress_show then redraws no sooner than once per period, and
 * progress_erase blanks as many columns as the last draw printed.
 */
#include "tools/render/progress.h"

#include <cstdio>

#include "tools/render/timing.h"

namespace {
constexpr std::int64_t progress_delay_ns = 500 * ns_per_ms;  // quick runs show no bar
constexpr std::int64_t progress_period_ns = 100 * ns_per_ms; // redraws at most 10 a second
constexpr int bar_width = 30;
constexpr int percent = 100;

bool enabled = false;
bool shown = false;
std::int64_t last_frame = 1;
std::int64_t next_ns = 0;
int line_length = 0;
} // namespace

void progress_start(bool on, std::int64_t last)
{
    enabled = on;
    last_frame = last;
    next_ns = now_ns() + progress_delay_ns;
}

void progress_show(std::int64_t frame)
{
    if (!enabled)
        return;
    const std::int64_t now = now_ns();
    if (now < next_ns)
        return;
    next_ns = now + progress_period_ns;
    char bar[bar_width + 1];
    // Division rounds down: frame 50 of 200 fills 50*30/200 = 7 of 30 cells and shows 50*100/200 =
    // 25%.
    const int filled = static_cast<int>(frame * bar_width / last_frame);
    for (int i = 0; i < bar_width; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[bar_width] = '\0';
    line_length = std::fprintf(stderr, "\rframe %lld of %lld [%s] %3d%%", static_cast<long long>(frame),
                               static_cast<long long>(last_frame), bar, static_cast<int>(frame * percent / last_frame));
    shown = true;
}

void progress_erase()
{
    if (shown)
        std::fprintf(stderr, "\r%*s\r", line_length, "");
    shown = false;
}

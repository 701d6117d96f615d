#include "timeline/schedule.h"

#include <array>
#include <cstring>
#include <iterator>
#include <limits>

#include "effects/fire.h"
#include "effects/polar.h"
#include "screen/screen.h"

schedule_record schedule_state = schedule_initial;

namespace {
constexpr std::int32_t counter_max = std::numeric_limits<std::int32_t>::max();

constexpr std::int32_t fire_frames_end = 210;   // fire while frame_no < 210
constexpr std::int32_t scene_start_frame = 300; // scene_clock starts here
constexpr std::int32_t fan_start_scene = 300;   // fan_clock starts here
constexpr std::int32_t clear_after = 1258;      // clear while scene_clock > 1258
constexpr std::int32_t sweep_from = 100;        // segments/bands/bars: 100..1257
constexpr std::int32_t sweep_until = 1258;
constexpr std::int32_t seg_last_left = 319; // segments while seg_x - 2 < 319
constexpr std::int32_t seg_advance = 3;
constexpr std::int32_t rings_after = 900; // rings while fan_clock > 900
constexpr std::int32_t end_after = 1220;  // end picture while scene_clock > 1220

constexpr int band_rows[] = {20, 80, 140, 200};
constexpr int bar_columns[] = {64, 128, 192, 256};
constexpr int band_height = 5;
constexpr int bar_width = 5;
constexpr int white = 255;
constexpr int black = 0;

// One fan phase: the open range of fan_clock in which it draws, the
// scene_clock period of its parameter updates, the updates themselves, and
// the fan it draws.
struct fan_phase {
    std::int32_t after, before;
    std::int32_t period;
    float start_change;
    double step_change;
    fan_figure figure;
};

constexpr fan_phase fan_phases[] = {
    {2, 100, 8, -10.0f, 0.05, fan70},  {100, 250, 5, -8.0f, 0.005, fan90}, {250, 600, 8, -5.0f, 0.15, fan100},
    {600, 750, 5, 8.0f, -0.01, fan90}, {750, 850, 8, -5.0f, 0.08, fan70},
};
// One more fan100 is drawn once, with fixed parameters, when fan_clock is 425;
// in the step it comes after the first two phases and before the others.
constexpr int single_fan_slot = 2;
constexpr std::int32_t single_fan_clock = 425;
constexpr float single_fan_step = 10.0f;
constexpr float single_fan_start = 0.05f;

// Each ring frame draws five groups; group k (1..5) has its base radius at
// 30 + 5 k and draws the rings at these offsets from it, then the inner ring.
constexpr int ring_groups = 5;
constexpr int ring_base = 30;
constexpr int ring_base_step = 5;
constexpr int ring_offsets[] = {-20, 0, 20, 40};
constexpr int ring_inner_radius = 10;
static_assert(ring_groups * (std::size(ring_offsets) + 1) == rings_per_frame);

// The frame in which scene_clock, or fan_clock, reaches a value.
constexpr std::int32_t frame_of_scene_clock(std::int32_t clock)
{
    return scene_start_frame - 1 + clock;
}
constexpr std::int32_t frame_of_fan_clock(std::int32_t clock)
{
    return frame_of_scene_clock(fan_start_scene - 1 + clock);
}

constexpr std::int32_t sweep_first_frame = frame_of_scene_clock(sweep_from);
constexpr std::int32_t fans_first_frame = frame_of_fan_clock(fan_phases[0].after + 1);
constexpr std::int32_t fans_last_frame = frame_of_fan_clock(std::end(fan_phases)[-1].before - 1);
constexpr std::int32_t rings_first_frame = frame_of_fan_clock(rings_after + 1);
constexpr std::int32_t end_first_frame = frame_of_scene_clock(end_after + 1);
// The end picture's frames within the whole timeline as tests and benchmarks
// play it: three seconds at 60 Hz.
constexpr std::int32_t end_hold_frames = 180;

// Counters stop at the top of their range rather than overflow.
void advance(std::int32_t& counter)
{
    if (counter < counter_max)
        ++counter;
}

// Updates the fan parameters when the phase's test holds and draws its fan
// unless `draw` is false.
void run_fan_phase(const fan_phase& phase, const schedule_routines& routines, bool draw)
{
    schedule_record& s = schedule_state;
    if (!(s.fan_clock > phase.after && s.fan_clock < phase.before))
        return;
    if (s.scene_clock % phase.period == 0) {
        s.fan_start = s.fan_start + phase.start_change;
        s.fan_step = static_cast<float>(static_cast<double>(s.fan_step) + phase.step_change);
    }
    if (draw)
        routines.fans[phase.figure](s.fan_step, s.fan_start);
}

// The moving segments (advancing seg_x) or the bands, then the bars; with
// `draw` false only seg_x advances.
void draw_segments_or_bands(bool draw)
{
    schedule_record& s = schedule_state;
    if (s.seg_x - 2 < seg_last_left) {
        if (draw)
            for (int y : band_rows)
                for (int x = s.seg_x - 2; x <= s.seg_x + 1; ++x)
                    draw_vsegment(x, y, band_height, white, white, white);
        s.seg_x += seg_advance;
    } else if (draw) {
        for (int y : band_rows)
            fill_band(y, band_height, white, white, white);
    }
    if (draw)
        for (int x : bar_columns)
            draw_bars(x, bar_width, white, white, white);
}
} // namespace

const timeline_phase timeline_phases[timeline_phase_count] = {
    {"fire", 1, fire_frames_end - 1},
    {"glow", fire_frames_end, sweep_first_frame - 1},
    {"segments and bands", sweep_first_frame, fans_first_frame - 1},
    {"fans", fans_first_frame, fans_last_frame},
    {"pause", fans_last_frame + 1, rings_first_frame - 1},
    {"rings", rings_first_frame, end_first_frame - 1},
    {"end", end_first_frame, counter_max},
};

// The whole timeline ends 180 frames after the end picture first shows.
const std::int32_t timeline_settled_frame = end_first_frame + end_hold_frames;

const timeline_phase& phase_of_frame(std::int32_t frame)
{
    for (const timeline_phase& p : timeline_phases)
        if (frame <= p.last)
            return p;
    return timeline_phases[timeline_phase_count - 1];
}

const std::array<int, rings_per_frame> ring_frame_radii = [] {
    std::array<int, rings_per_frame> radii{};
    int n = 0;
    for (int k = 1; k <= ring_groups; ++k) {
        for (int offset : ring_offsets)
            radii[n++] = ring_base + ring_base_step * k + offset;
        radii[n++] = ring_inner_radius;
    }
    return radii;
}();

const schedule_routines core_routines = {
    fire_frame,
    diffuse_screen,
    draw_ring,
    {draw_fan70, draw_fan90, draw_fan100},
};

void schedule_reset()
{
    schedule_state = schedule_initial;
}

void schedule_step()
{
    schedule_step_with(core_routines);
}

void schedule_step_with(const schedule_routines& routines)
{
    schedule_record& s = schedule_state;

    advance(s.frame_no);
    if (s.frame_no == scene_start_frame)
        s.scene_running = true;
    if (s.frame_no < fire_frames_end)
        routines.fire_frame();
    if (s.scene_running)
        advance(s.scene_clock);
    // From scene_clock 1221 on the step ends by copying end_pic over every
    // byte of screen_buf. The drawing before that copy writes nothing but
    // screen_buf, so such a frame skips it and keeps only the step's changes
    // of state (seg_x, the fan parameters).
    const bool covered = s.scene_clock > end_after;
    if (s.scene_clock > clear_after && !covered)
        clear_screen();
    if (s.scene_clock == fan_start_scene)
        s.fan_running = true;
    if (s.fan_running)
        advance(s.fan_clock);
    if (s.scene_clock >= sweep_from && s.scene_clock < sweep_until)
        draw_segments_or_bands(!covered);

    if (!covered)
        routines.diffuse_screen();

    for (int i = 0; i < static_cast<int>(std::size(fan_phases)); ++i) {
        if (i == single_fan_slot && s.fan_clock == single_fan_clock && !covered)
            routines.fans[fan100](single_fan_step, single_fan_start);
        run_fan_phase(fan_phases[i], routines, !covered);
    }

    if (s.fan_clock > rings_after && !covered)
        for (int radius : ring_frame_radii)
            routines.draw_ring(radius, black, black, black);
    if (covered)
        std::memcpy(screen_buf, end_pic, picture_bytes);
}

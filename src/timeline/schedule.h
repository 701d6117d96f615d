// The effect schedule: a fixed timeline counted in frames that decides what
// each frame draws into screen_buf.
#pragma once

#include <array>
#include <cstdint>

struct schedule_record {
    std::int32_t frame_no;    // 1 in the first step
    bool scene_running;       // latched when frame_no becomes 300
    std::int32_t scene_clock; // frame_no - 299 from frame 300 on
    bool fan_running;         // latched when scene_clock becomes 300
    std::int32_t fan_clock;   // frame_no - 598 from frame 599 on
    std::int32_t seg_x;       // the segment group covers seg_x - 2 .. seg_x + 1
    float fan_step;           // angle step handed to the fans
    float fan_start;          // start angle handed to the fans
};

inline constexpr schedule_record schedule_initial = {
    0, false, 0, false, 0, 2, 0.02f, 0.0f,
};

extern schedule_record schedule_state;

// The stretches of the timeline that show one kind of picture, in order; the
// last runs to the end of the counters' range.
struct timeline_phase {
    const char* name;
    std::int32_t first, last; // frame numbers, both included
};
enum timeline_phase_index {
    phase_fire,  // the fire rises with the logo cut out of it
    phase_glow,  // it glows away
    phase_sweep, // segments sweep across, then bands, beside the bars
    phase_fans,  // five phases of spiral fans
    phase_pause, // the bands and bars glow on alone
    phase_rings, // black rings over the glowing grid
    phase_end,   // the end picture, from then on
    timeline_phase_count,
};
extern const timeline_phase timeline_phases[timeline_phase_count];

// The last frame of "the whole timeline" as the tests and benchmarks play it:
// every phase has drawn, and the end picture has stood for a while since
// timeline_phases[phase_end].first.
extern const std::int32_t timeline_settled_frame;

// The phase that draws the given frame (1 and above).
const timeline_phase& phase_of_frame(std::int32_t frame);

// The fans the schedule draws, as indices into schedule_routines::fans.
enum fan_figure { fan70, fan90, fan100, fan_figure_count };

// The 25 ring radii that every ring frame draws, in the order drawn.
inline constexpr int rings_per_frame = 25;
extern const std::array<int, rings_per_frame> ring_frame_radii;

// The routines the schedule draws the fire, the glow and the polar figures
// with. The core's own are the default; the tests and the benchmark swap in
// their straightforward references (tests/reference) to prove and measure
// the optimised ones.
struct schedule_routines {
    void (*fire_frame)();
    void (*diffuse_screen)();
    void (*draw_ring)(int radius, int red, int green, int blue);
    void (*fans[fan_figure_count])(float step, float start);
};
extern const schedule_routines core_routines;

// Puts schedule_state back to its values before the first frame.
void schedule_reset();

// Advances the counters and draws one frame into screen_buf. The counters
// stop at 2,147,483,647 instead of overflowing; by then the timeline has long
// settled on the end picture, which they keep showing.
void schedule_step();

// schedule_step drawing with the given routines.
void schedule_step_with(const schedule_routines& routines);

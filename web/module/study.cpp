#include "study.h"

#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "effects/random.h"
#include "screen/screen.h"
#include "timeline/schedule.h"

namespace {
// One snapshot: the whole state after frame (slot + 1) * interval. A buffer
// equal to the previous snapshot's is that snapshot's buffer, shared.
struct snapshot {
    unsigned char* screen;
    unsigned char* fire;
    std::uint32_t rng;
    schedule_record schedule;
};
constexpr int snapshot_slots = study_frame_limit / study_snapshot_interval;
snapshot snapshots[snapshot_slots];
int snapshots_taken = 0; // slots 0 .. snapshots_taken - 1 hold snapshots
std::int32_t snapshot_bytes = 0;

// What the first pass from frame 1 saw: the first frame that drew bands
// instead of moving segments (seg_x no longer advancing within the sweep),
// and the runs of frames drawing each fan figure.
struct fan_run {
    int figure;
    std::int32_t first, last;
};
constexpr int fan_run_limit = 8;
fan_run fan_runs[fan_run_limit];
int fan_run_count = 0;
std::int32_t bands_first = 0;
bool recording = false;
bool recorded = false;

void record_fan(int figure)
{
    const std::int32_t frame = schedule_state.frame_no;
    if (fan_run_count > 0 && fan_runs[fan_run_count - 1].figure == figure) {
        fan_runs[fan_run_count - 1].last = frame;
    } else if (fan_run_count < fan_run_limit) {
        fan_runs[fan_run_count++] = {figure, frame, frame};
    }
}

void recorded_fan70(float step, float start)
{
    record_fan(fan70);
    core_routines.fans[fan70](step, start);
}
void recorded_fan90(float step, float start)
{
    record_fan(fan90);
    core_routines.fans[fan90](step, start);
}
void recorded_fan100(float step, float start)
{
    record_fan(fan100);
    core_routines.fans[fan100](step, start);
}

// The core's routines, the fans seen on their way.
const schedule_routines recording_routines = {
    core_routines.fire_frame,
    core_routines.diffuse_screen,
    core_routines.draw_ring,
    {recorded_fan70, recorded_fan90, recorded_fan100},
};

// One frame of the timeline, watched in the first pass.
void step_frame()
{
    if (!recording) {
        schedule_step();
        return;
    }
    const std::int32_t seg_x = schedule_state.seg_x;
    schedule_step_with(recording_routines);
    if (bands_first == 0 && schedule_state.frame_no >= timeline_phases[phase_sweep].first &&
        schedule_state.seg_x == seg_x)
        bands_first = schedule_state.frame_no;
}

// The study's stretches, made from the core's phases and what the first pass
// saw.
constexpr int stretch_limit = timeline_phase_count + 1 + fan_run_limit;
timeline_phase stretches[stretch_limit];
int stretch_count = 0;
const char* const fan_names[] = {"fan 1", "fan 2", "fan 3", "fan 4", "fan 5", "fan 6", "fan 7", "fan 8"};

void make_stretches()
{
    stretch_count = 0;
    for (int i = 0; i < timeline_phase_count; ++i) {
        const timeline_phase& p = timeline_phases[i];
        if (i == phase_sweep && bands_first > p.first && bands_first <= p.last) {
            stretches[stretch_count++] = {"segments", p.first, bands_first - 1};
            stretches[stretch_count++] = {"bands", bands_first, p.last};
        } else if (i == phase_fans && fan_run_count > 0) {
            // Each run reaches up to the next one's first frame.
            for (int k = 0; k < fan_run_count; ++k) {
                const std::int32_t last = k + 1 < fan_run_count ? fan_runs[k + 1].first - 1 : p.last;
                stretches[stretch_count++] = {fan_names[k], k == 0 ? p.first : fan_runs[k].first, last};
            }
        } else if (i == phase_end) {
            stretches[stretch_count++] = {"end picture", p.first, p.last};
        } else {
            stretches[stretch_count++] = p;
        }
    }
}

unsigned char previous_screen[picture_bytes];
std::int32_t previous_frame = -1; // the frame previous_screen holds; -1: none

// The buffer of a snapshot: the last snapshot's when the bytes are the same,
// else a new copy; nullptr when memory runs out.
unsigned char* keep_buffer(const unsigned char* bytes, unsigned char* last)
{
    if (last != nullptr && std::memcmp(last, bytes, picture_bytes) == 0)
        return last;
    auto* copy = static_cast<unsigned char*>(std::malloc(picture_bytes));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, bytes, picture_bytes);
    snapshot_bytes += picture_bytes;
    return copy;
}

// Takes the next snapshot when the state is at its frame; false when memory
// ran out.
bool take_snapshot()
{
    const std::int32_t frame = schedule_state.frame_no;
    if (snapshots_taken >= snapshot_slots || frame != (snapshots_taken + 1) * study_snapshot_interval)
        return true;
    const snapshot* last = snapshots_taken > 0 ? &snapshots[snapshots_taken - 1] : nullptr;
    snapshot& s = snapshots[snapshots_taken];
    s.screen = keep_buffer(screen_buf, last ? last->screen : nullptr);
    s.fire = keep_buffer(fire_buf, last ? last->fire : nullptr);
    if (s.screen == nullptr || s.fire == nullptr) {
        if (s.screen != nullptr && (last == nullptr || s.screen != last->screen)) {
            std::free(s.screen);
            snapshot_bytes -= picture_bytes;
        }
        return false;
    }
    s.rng = rng_state;
    s.schedule = schedule_state;
    ++snapshots_taken;
    return true;
}

void restore_snapshot(int slot)
{
    const snapshot& s = snapshots[slot];
    std::memcpy(screen_buf, s.screen, picture_bytes);
    std::memcpy(fire_buf, s.fire, picture_bytes);
    rng_state = s.rng;
    schedule_state = s.schedule;
}

// Draws frames until the state is at frame, taking the snapshots it passes.
void step_to(std::int32_t frame)
{
    while (schedule_state.frame_no < frame) {
        step_frame();
        take_snapshot();
    }
}

// Puts the state at frame, from where it is or from the nearest snapshot at
// or before frame, whichever is nearer.
void reach(std::int32_t frame)
{
    const std::int32_t now = schedule_state.frame_no;
    if (now == frame)
        return;
    int slot = frame / study_snapshot_interval - 1;
    if (slot >= snapshots_taken)
        slot = snapshots_taken - 1;
    const std::int32_t from = (slot + 1) * study_snapshot_interval;
    if (now < frame && now >= from) {
        step_to(frame);
        return;
    }
    if (slot >= 0)
        restore_snapshot(slot);
    else
        web_rewind();
    step_to(frame);
}
} // namespace

void web_study_reset()
{
    for (int i = 0; i < snapshots_taken; ++i) {
        const snapshot& s = snapshots[i];
        const snapshot* last = i > 0 ? &snapshots[i - 1] : nullptr;
        if (last == nullptr || s.screen != last->screen)
            std::free(s.screen);
        if (last == nullptr || s.fire != last->fire)
            std::free(s.fire);
    }
    snapshots_taken = 0;
    snapshot_bytes = 0;
    previous_frame = -1;
    web_rewind();
}

bool web_study_prepare(std::int32_t last)
{
    if (last > study_frame_limit)
        last = study_frame_limit;
    const std::int32_t first_missing = (snapshots_taken + 1) * study_snapshot_interval;
    if (first_missing > last)
        return true;
    if (!recorded) {
        // The whole timeline from its first frame, watched; the phases'
        // frames do not depend on the artwork, so once is enough.
        web_rewind();
        recording = true;
        fan_run_count = 0;
        bands_first = 0;
    } else {
        reach(first_missing - 1);
    }
    bool ok = true;
    while (ok && schedule_state.frame_no < last) {
        step_frame();
        ok = take_snapshot();
    }
    if (recording && ok && last >= timeline_phases[phase_end].first) {
        recorded = true;
        make_stretches();
    }
    recording = false;
    return ok;
}

std::int32_t web_study_seek(std::int32_t frame)
{
    if (frame < 0)
        frame = 0;
    if (frame > study_frame_limit)
        frame = study_frame_limit;
    if (frame == 0) {
        web_rewind();
        std::memset(previous_screen, 0, picture_bytes);
        previous_frame = -1;
        return 0;
    }
    if (schedule_state.frame_no == frame && previous_frame == frame - 1)
        return frame;
    reach(frame - 1);
    std::memcpy(previous_screen, screen_buf, picture_bytes);
    previous_frame = frame - 1;
    step_frame();
    take_snapshot();
    return schedule_state.frame_no;
}

std::int32_t web_study_frame()
{
    return schedule_state.frame_no;
}

const unsigned char* web_previous_screen()
{
    return previous_screen;
}

const unsigned char* web_fire_buffer()
{
    return fire_buf;
}

int web_snapshot_interval()
{
    return study_snapshot_interval;
}

std::int32_t web_snapshot_bytes()
{
    return snapshot_bytes;
}

std::int32_t web_snapshot_count()
{
    return snapshots_taken;
}

const unsigned char* web_changes_rgba()
{
    unsigned char* dst = web_rgba_buffer();
    const unsigned char* now = screen_buf;
    const unsigned char* before = previous_screen;
    for (int p = 0; p < picture_pixels; ++p, now += pixel_bytes, before += pixel_bytes, dst += 4) {
        if (now[0] != before[0] || now[1] != before[1] || now[2] != before[2]) {
            dst[0] = 255;
            dst[1] = 0;
            dst[2] = 255;
        } else {
            const auto grey = static_cast<unsigned char>((now[0] + now[1] + now[2]) / 12);
            dst[0] = dst[1] = dst[2] = grey;
        }
        dst[3] = 255;
    }
    return web_rgba_buffer();
}

std::uint32_t web_crc32_of(const unsigned char* bgr, int bytes)
{
    return bytes > 0 ? crc32(0, bgr, static_cast<uInt>(bytes)) : 0;
}

int web_stretch_count()
{
    return stretch_count;
}

const char* web_stretch_name(int i)
{
    return i >= 0 && i < stretch_count ? stretches[i].name : nullptr;
}

std::int32_t web_stretch_first(int i)
{
    return i >= 0 && i < stretch_count ? stretches[i].first : 0;
}

std::int32_t web_stretch_last(int i)
{
    return i >= 0 && i < stretch_count ? stretches[i].last : 0;
}

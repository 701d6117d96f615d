// What the study page needs of the module beyond playing: any frame reached
// quickly and exactly from snapshots of the whole timeline state, the
// previous frame's picture beside the current one, and the working buffers
// the page shows as views.
#pragma once

#include <cstdint>

#include "exports.h"

// Frames between two snapshots: a jump restores the nearest snapshot at or
// before the frame it needs and draws at most this many frames minus one.
inline constexpr int study_snapshot_interval = 16;

// The largest frame web_study_seek goes to.
inline constexpr std::int32_t study_frame_limit = 100000;

// The state a snapshot holds: screen_buf, fire_buf, the random source and
// schedule_state. The figure tables are built once and never change; the
// fans' pixel caches are redrawn from their parameters when they do not
// match, so neither needs keeping.

// Drops every snapshot and takes the demo back to before its first frame
// (web_rewind). Called whenever the asset buffers change.
WEB_EXPORT(web_study_reset) void web_study_reset();

// Draws frames up to last (at most study_frame_limit) from the first,
// keeping a snapshot every study_snapshot_interval frames; snapshots that
// exist are kept. Returns false when memory for them could not be had (the
// snapshots taken so far stay usable).
WEB_EXPORT(web_study_prepare) bool web_study_prepare(std::int32_t last);

// Puts the whole timeline state at frame (0 = before the first frame, up to
// study_frame_limit) exactly as playing from the first frame leaves it, with
// the frame before it in web_previous_screen(). Returns the frame reached.
WEB_EXPORT(web_study_seek) std::int32_t web_study_seek(std::int32_t frame);

// The frame the state is at now.
WEB_EXPORT(web_study_frame) std::int32_t web_study_frame();

// The picture of the frame before the current one (all zero for frame 1):
// 230,400 bytes of blue, green, red.
WEB_EXPORT(web_previous_screen) const unsigned char* web_previous_screen();

// Address of fire_buf.
WEB_EXPORT(web_fire_buffer) const unsigned char* web_fire_buffer();

// study_snapshot_interval, for the page to say.
WEB_EXPORT(web_snapshot_interval) int web_snapshot_interval();

// Bytes held by the snapshots now (buffers equal to the previous snapshot's
// are shared and counted once), and their number.
WEB_EXPORT(web_snapshot_bytes) std::int32_t web_snapshot_bytes();
WEB_EXPORT(web_snapshot_count) std::int32_t web_snapshot_count();

// Writes w x h pixels of blue, green, red bytes from bgr (at most the
// screen's size) into the module's RGBA picture (web_rgba's) and returns its
// address.
WEB_EXPORT(web_rgba_of) const unsigned char* web_rgba_of(const unsigned char* bgr, int w, int h);

// The frame's changes from the previous one as an RGBA picture (web_rgba's):
// each pixel that differs in magenta, each that does not in a dim grey of
// its brightness.
WEB_EXPORT(web_changes_rgba) const unsigned char* web_changes_rgba();

// The CRC-32 of bytes at address bgr (the zlib polynomial).
WEB_EXPORT(web_crc32_of) std::uint32_t web_crc32_of(const unsigned char* bgr, int bytes);

// The stretches of the timeline as the study page marks them, in order:
// the core's phases (timeline_phases), with the segments apart from the
// bands and each of the five fan phases apart, as the schedule drew them in
// the first web_study_prepare from frame 1. The page shows the number of
// stretches, and each one's name (a NUL-terminated string) and first and last
// frames; 0 stretches before that pass.
WEB_EXPORT(web_stretch_count) int web_stretch_count();
WEB_EXPORT(web_stretch_name) const char* web_stretch_name(int i);
WEB_EXPORT(web_stretch_first) std::int32_t web_stretch_first(int i);
WEB_EXPORT(web_stretch_last) std::int32_t web_stretch_last(int i);

// The polar figures: rings and spiral fans traced point by point through
// put_pixel around the centre (160, 120) in put_pixel's coordinates. Angles
// are stored as 32-bit floats between points; sines, cosines, products and
// offsets are double precision; coordinates are truncated toward zero.
#pragma once

inline constexpr int polar_centre_x = 160;
inline constexpr int polar_centre_y = 120;

inline constexpr float ring_first_angle = 1.0f;  // the angle before the first point
inline constexpr double ring_advance = 0.01;     // added to the angle before each point
inline constexpr float ring_last_angle = 180.0f; // the ring ends at the first angle not below it
inline constexpr int ring_points = 17902;        // points of every ring
inline constexpr int ring_max_radius = 119;      // largest radius inside the picture

inline constexpr float fan_turn = 180.0f;   // a fan's angle runs from start to start + 180
inline constexpr int fan_inner_radius = 10; // every sweep goes down to this radius

// Draws the 17,902 points of the ring of this radius (0..119) in one colour:
// the angle runs from 1.01 to 180.00035 in single-precision steps of 0.01.
void draw_ring(int radius, int red, int green, int blue);

// Spiral fans from outer radius 70, 90 or 100 down to 10: sweeps of points
// whose angle grows by step per point, until the angle is no longer below
// start + 180. Each point takes its colour from its own coordinates:
// fan70 (x, 255, y), fan90 (y, 255, x), fan100 (255, y, x).
void draw_fan70(float step, float start);
void draw_fan90(float step, float start);
void draw_fan100(float step, float start);

// Builds the rings' tables: the sines and cosines of the 17,902 angles and
// the pixels of every radius. Called once at start-up so that no frame pays
// for it; draw_ring builds them itself if it was not called. The fans need no
// tables: each keeps the pixels of its last call.
void polar_init();

// Presenting through SDL's renderer: a 320 x 240 streaming texture of BGR24,
// drawn to the picture's area with nearest-neighbour sampling, through a
// render target of the whole-factor enlargement (linear filtering to the
// final size) when a remainder is left and the renderer has render targets.
// Paced by the renderer's vsync where it has one. Used where a graphics card
// draws; part of the display (display.h), which chooses it.
#pragma once

struct SDL_Window;

enum class renderer_opening {
    opened,   // the renderer path is ready
    software, // only_on_gpu was asked and the renderer draws in software: nothing kept
    failed,   // no renderer, or no texture: nothing kept, SDL's error says why
};

// Makes a renderer for the window (with vsync unless SDL_RENDER_VSYNC is 0;
// SDL's software renderer when no other can be made), its texture and the
// layout for its output. With only_on_gpu a renderer that draws in software
// (software_rendering) is destroyed again.
renderer_opening open_renderer_path(SDL_Window* window, bool only_on_gpu);

// Destroys the renderer and its textures; nothing when none is open.
void close_renderer_path();

// The renderer's output size in pixels; false when it cannot be had.
bool renderer_output_size(int& width, int& height);

// True when the open renderer's presents wait for the display's refresh: it
// has vsync and draws on a graphics card.
bool renderer_has_vsync();

// What a present through the renderer did.
enum class renderer_present {
    skipped,     // nothing: the picture and the output were as last shown
    new_picture, // screen_buf shown
    old_picture, // presented, but the texture could not be locked: the previous picture shown
};

// Brings screen_buf to the screen when new_picture (screen_buf differs from
// what was shown last), redraw (the window was exposed) or the output's size
// has changed: copied into the texture (only when new_picture), drawn with
// black around it and presented. Does nothing otherwise.
renderer_present present_through_renderer(bool new_picture, bool redraw);

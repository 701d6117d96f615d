// The picture on the screen, kept to tell which rows of a new frame differ
// from it, so that a frame showing nothing new is neither scaled nor sent and
// one that changes a few rows sends only those.
#pragma once

// Rows first .. last of the picture, both included; none when first > last.
struct row_band {
    int first, last;
};

// The rows of screen_buf, from the first that differs from the picture on
// the screen to the last that does: all 240 while the screen's picture is not
// known, none when screen_buf equals it.
row_band changed_rows();

// Records that rows band.first .. band.last of screen_buf are on the screen
// now (all of them while the screen's picture was not known).
void picture_shown(row_band band);

// Forgets the picture on the screen: the next frame counts as all new.
void forget_shown_picture();

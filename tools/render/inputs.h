// What a run of afterglow-render reads: the three asset files of the folder
// given by --assets (or the current folder).
#pragma once

// Checks that the asset folder, if one was given, exists, is a folder that
// can be searched and leaves room for the file names; reports the fault and
// returns false otherwise. Then starts the timeline with the files from it
// (demo_start); files missing inside it read as zeros.
bool start_timeline();

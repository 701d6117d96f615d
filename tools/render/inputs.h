// What a run of afterglow-render reads: the three asset files of the folder
// given by --assets, or of the folder the demo would read them from
// (timeline/asset_folder.h).
#pragma once

// Checks that the asset folder, if one was given, exists, is a folder that
// can be searched and leaves room for the file names; reports the fault and
// returns false otherwise. Without --assets, finds the folder as the demo
// does, saying in one line where it looked when no folder holds any of the
// files. Then starts the timeline with the files from the folder
// (demo_start); files missing inside it read as zeros.
bool start_timeline();

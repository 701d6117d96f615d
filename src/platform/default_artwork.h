// The default artwork built into the demo and the renderer: the packed asset
// files as they were when the program was built (cmake/carried-artwork.cmake
// writes the source from AFTERGLOW_ARTWORK_DIR). A program plays it only when
// no folder holds any asset file, so that artwork files still win.
#pragma once

#include "platform/asset_loading.h"

extern const carried_artwork default_artwork;

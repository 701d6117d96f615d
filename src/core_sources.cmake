# The drawing core's sources, relative to src/: the one list that the native
# build and the browser build compile.
set(AFTERGLOW_CORE_SOURCES
  screen/screen.cpp
  screen/diffuse.cpp
  screen/diffuse_addition.cpp
  effects/random.cpp
  effects/fire.cpp
  effects/polar.cpp
  timeline/schedule.cpp
  timeline/assets.cpp
  timeline/demo.cpp
)

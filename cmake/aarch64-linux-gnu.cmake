# Cross-building for 64-bit ARM Linux (arm64) on a Debian or Ubuntu machine
# of another architecture, with the libraries of Debian's multiarch arm64
# packages (scripts/install-deps arm64 installs both):
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# Programs built here that the build or the tests run (the artwork's packer,
# the manual pages' --help, the test programs) run under qemu's user-mode
# emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(AFTERGLOW_TARGET_TRIPLET aarch64-linux-gnu)
# The Debian architecture the package is made for.
set(AFTERGLOW_DEB_ARCH arm64)

set(CMAKE_C_COMPILER ${AFTERGLOW_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${AFTERGLOW_TARGET_TRIPLET}-g++)
# Libraries and their CMake packages from /usr/lib/aarch64-linux-gnu only.
set(CMAKE_LIBRARY_ARCHITECTURE ${AFTERGLOW_TARGET_TRIPLET})
set(CMAKE_IGNORE_PREFIX_PATH /usr/local)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /lib/x86_64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE ${AFTERGLOW_TARGET_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config of the target")

find_program(AFTERGLOW_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
if(NOT AFTERGLOW_QEMU)
  message(FATAL_ERROR "qemu-${CMAKE_SYSTEM_PROCESSOR} not found: run scripts/install-deps arm64")
endif()
# The multiarch packages put the target's loader at /lib/ld-linux-aarch64.so.1,
# where the emulator finds it without a -L.
set(CMAKE_CROSSCOMPILING_EMULATOR ${AFTERGLOW_QEMU})

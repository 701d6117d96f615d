# Cross-compiling for 64-bit Windows with Debian's mingw-w64 compilers, the
# variant with posix threads (std::thread and friends through winpthreads).
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
#         -DAFTERGLOW_CROSS_PREFIX="$(scripts/cross-libs)"
#
# AFTERGLOW_CROSS_PREFIX names the folder of the cross-built libraries (SDL2,
# zlib, libpng); it is searched beside the compiler's own root.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
# The suffixed compiler names hide the tool prefix from CMake's guess.
set(CMAKE_AR ${mingw_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingw_triplet}-ranlib CACHE FILEPATH "")
set(CMAKE_NM ${mingw_triplet}-nm CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${mingw_triplet}-objcopy CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${mingw_triplet}-objdump CACHE FILEPATH "")
set(CMAKE_STRIP ${mingw_triplet}-strip CACHE FILEPATH "")

# Headers, libraries and packages come from the target's roots only; the
# programs run during the build are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
if(AFTERGLOW_CROSS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${AFTERGLOW_CROSS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries first: the archive carries no DLL.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib .dll.a)

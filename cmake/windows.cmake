# Building for Windows (cross-compiled with mingw-w64: `make windows`, the
# toolchain in cmake/toolchains/). The demo and the tools are linked
# statically with SDL2, zlib and libpng as built by scripts/cross-libs, and
# with the C++ runtime, so that the archive needs no DLL. Tests, benchmarks,
# fuzzers and the page are not built here; the artwork is packed by a native
# build and named by AFTERGLOW_ARTWORK_DIR.

set(AFTERGLOW_ARTWORK_DIR "" CACHE PATH "Folder with the packed artwork (end.raw, vorpa2.raw, newfire.raw) for the archive")
set(AFTERGLOW_ARCHIVE_OUTPUT ${CMAKE_BINARY_DIR} CACHE PATH "Folder the archive target writes the .zip into")

if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  message(STATUS "Windows build with CMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}; the archive is made from Release builds")
endif()

# The same programs from any checkout: no build folder in them (file names
# in messages, debug data) and no time stamp in their headers. They are
# stripped by the linker (-s): strip itself would stamp them again.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=
                    -fno-ident)
add_link_options(-static -s -Wl,--no-insert-timestamp)

# SDL2's static build exports SDL2::SDL2-static; the project links SDL2::SDL2.
function(afterglow_windows_sdl_target)
  if(TARGET SDL2::SDL2-static AND NOT TARGET SDL2::SDL2)
    add_library(SDL2::SDL2 INTERFACE IMPORTED GLOBAL)
    set_target_properties(SDL2::SDL2 PROPERTIES INTERFACE_LINK_LIBRARIES SDL2::SDL2-static)
  endif()
endfunction()

# Installation layout, manual pages and the Debian package.
#
# The demo is a game: its program goes to AFTERGLOW_GAMES_BINDIR and its
# manual page to section 6; afterglow-render and afterglow-assets are other
# programs, in CMAKE_INSTALL_BINDIR with section-1 pages. With
# AFTERGLOW_PACKAGE=ON (what `make package` configures) the tree is laid out
# as the Debian package: everything under /usr, the demo in /usr/games and the
# tools in /usr/bin, Debian's hardening flags, and a `package` target that
# makes afterglow_<version>_<arch>.deb with CPack. The manual pages are built
# whenever help2man and scdoc are found, and the package insists on them.
# No installed path is built into the programs: they find their artwork from
# where their own file is (src/platform/asset_loading.h).

option(AFTERGLOW_PACKAGE "Lay out the install as the Debian package and add the package target" OFF)
set(AFTERGLOW_PACKAGE_OUTPUT ${CMAKE_BINARY_DIR} CACHE PATH "Folder the package target writes the .deb into")
set(AFTERGLOW_MAINTAINER "The afterglow authors <afterglow-demo@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package")

# Manual sections: games, and other programs.
set(AFTERGLOW_DEMO_MAN_SECTION 6)
set(AFTERGLOW_TOOLS_MAN_SECTION 1)

if(AFTERGLOW_PACKAGE)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
  # Debian installs games' programs in /usr/games, other programs in /usr/bin.
  set(CMAKE_INSTALL_BINDIR bin CACHE PATH "Programs" FORCE)
  set(AFTERGLOW_GAMES_BINDIR games CACHE PATH "The demo's program" FORCE)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  # The architecture the package is for: the toolchain file's when cross-building.
  if(NOT AFTERGLOW_DEB_ARCH)
    execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE AFTERGLOW_DEB_ARCH
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            DEB_HOST_ARCH=${AFTERGLOW_DEB_ARCH} ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE deb_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  separate_arguments(deb_compile UNIX_COMMAND "${deb_CPPFLAGS} ${deb_CXXFLAGS}")
  separate_arguments(deb_link UNIX_COMMAND "${deb_LDFLAGS}")
  # -fno-ident: no compiler version note (.comment) in the programs.
  add_compile_options(${deb_compile} -fno-ident)
  add_link_options(${deb_link})
  # Reproducible programs: no build folder in them (the debug information, and
  # the build id hashed over it before stripping), the build tree's map last so
  # that it wins inside the source tree; no run path.
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
  set(CMAKE_SKIP_RPATH ON)
endif()
include(GNUInstallDirs)
# Elsewhere the demo goes beside the tools (PREFIX/bin) unless told otherwise.
set(AFTERGLOW_GAMES_BINDIR ${CMAKE_INSTALL_BINDIR} CACHE PATH "The demo's program")

# --- manual pages --------------------------------------------------------------
# The tools' pages (section 1) come from their --help, the demo's (section 6)
# from docs/afterglow.6.scd; each tool's SEE ALSO (docs/<tool>.h2m) names the
# other two programs. All are dated with the newest release in the AppStream metadata, so that the
# same sources make the same pages.
set(metainfo ${CMAKE_SOURCE_DIR}/assets/${AFTERGLOW_APP_ID}.metainfo.xml)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${metainfo})
file(STRINGS ${metainfo} release_lines REGEX "<release ")
list(GET release_lines 0 newest_release)
if(NOT newest_release MATCHES "version=\"([^\"]+)\" date=\"([0-9-]+)\"")
  message(FATAL_ERROR "${metainfo}: the first release has no version and date")
endif()
set(AFTERGLOW_RELEASE_VERSION ${CMAKE_MATCH_1})
set(AFTERGLOW_RELEASE_DATE ${CMAKE_MATCH_2})
if(NOT AFTERGLOW_RELEASE_VERSION STREQUAL PROJECT_VERSION)
  if(AFTERGLOW_PACKAGE)
    set(level FATAL_ERROR)
  else()
    set(level WARNING)
  endif()
  message(${level} "${metainfo}: the newest release is ${AFTERGLOW_RELEASE_VERSION}, "
                      "the project is ${PROJECT_VERSION}: add a release")
endif()

find_program(HELP2MAN help2man)
find_program(SCDOC scdoc)
find_program(GZIP gzip)
find_program(DATE date)
if(HELP2MAN AND SCDOC AND GZIP AND DATE)
  execute_process(COMMAND ${DATE} -u -d "${AFTERGLOW_RELEASE_DATE}" +%s
                  OUTPUT_VARIABLE release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  set(man_env ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${release_epoch} LC_ALL=C.UTF-8)
  set(tool_man_pages)

  # name, one line on what it does (the NAME section)
  set(tool_pages
    "afterglow-render|play the afterglow demo's timeline with no display and write its frames out"
    "afterglow-assets|convert the afterglow demo's artwork between PNG pictures and raw files")
  foreach(entry IN LISTS tool_pages)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 tool)
    list(GET entry 1 what)
    set(page ${man_dir}/${tool}.${AFTERGLOW_TOOLS_MAN_SECTION})
    set(tool_run $<TARGET_FILE:${tool}>)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      # help2man starts the program itself: through the emulator, by a script of its name.
      set(tool_run ${man_dir}/emulated/${tool})
      file(GENERATE OUTPUT ${tool_run}
           CONTENT "#!/bin/sh\nexec '${CMAKE_CROSSCOMPILING_EMULATOR}' '$<TARGET_FILE:${tool}>' \"$@\"\n"
           FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    endif()
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${man_env} ${HELP2MAN} --no-info --no-discard-stderr
              --section=${AFTERGLOW_TOOLS_MAN_SECTION} --name=${what}
              --version-string=${PROJECT_VERSION}
              --include=${CMAKE_SOURCE_DIR}/docs/tools.h2m --include=${CMAKE_SOURCE_DIR}/docs/${tool}.h2m
              --output=${page} ${tool_run}
      # help2man makes a heading it does not know a subsection of the one
      # before: the exit statuses a section of their own, not part of EXAMPLES.
      COMMAND sed -i "s/^\\.SS \"Exit status:\"$/.SH \"EXIT STATUS\"/" ${page}
      COMMAND ${GZIP} -9nf ${page}
      DEPENDS ${tool} ${CMAKE_SOURCE_DIR}/docs/tools.h2m ${CMAKE_SOURCE_DIR}/docs/${tool}.h2m
      COMMENT "Manual page of ${tool}"
      VERBATIM)
    list(APPEND tool_man_pages ${page}.gz)
  endforeach()

  set(page ${man_dir}/afterglow.${AFTERGLOW_DEMO_MAN_SECTION})
  set(source ${CMAKE_SOURCE_DIR}/docs/afterglow.${AFTERGLOW_DEMO_MAN_SECTION}.scd)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${man_env} sh -c "\"$1\" < \"$2\" > \"$3\"" sh ${SCDOC} ${source} ${page}
    COMMAND ${GZIP} -9nf ${page}
    DEPENDS ${source}
    COMMENT "Manual page of afterglow"
    VERBATIM)

  add_custom_target(afterglow-man ALL DEPENDS ${tool_man_pages} ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${AFTERGLOW_DEMO_MAN_SECTION})
  install(FILES ${tool_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${AFTERGLOW_TOOLS_MAN_SECTION})
elseif(AFTERGLOW_PACKAGE)
  message(FATAL_ERROR "The package's manual pages need help2man and scdoc: run scripts/install-deps package")
else()
  message(STATUS "No manual pages: help2man or scdoc is missing")
endif()

if(NOT AFTERGLOW_PACKAGE)
  return()
endif()

# --- the Debian package -----------------------------------------------------------
# The copyright file in Debian's machine-readable format, with the licence text
# taken from LICENSE (each line indented, empty lines as " .").
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE licence_lines)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
list(GET licence_lines 0 licence_title)
set(licence_body)
set(started FALSE)
foreach(line IN LISTS licence_lines)
  if(line MATCHES "^Copyright")
    string(REGEX REPLACE "^Copyright (\\(c\\) )?" "" copyright_holder "${line}")
  endif()
  if(line MATCHES "^Permission")
    set(started TRUE)
  endif()
  if(started)
    if(line STREQUAL "")
      string(APPEND licence_body " .\n")
    else()
      string(APPEND licence_body " ${line}\n")
    endif()
  endif()
endforeach()
if(NOT licence_title STREQUAL "MIT License" OR NOT copyright_holder OR NOT licence_body)
  message(FATAL_ERROR "LICENSE is not the MIT licence text the copyright file expects")
endif()
set(copyright ${CMAKE_BINARY_DIR}/debian/copyright)
file(WRITE ${copyright}
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: afterglow
Upstream-Contact: ${AFTERGLOW_MAINTAINER}

Files: *
Copyright: ${copyright_holder}
License: Expat
Comment: The code and the artwork (assets/) are under the same licence.

License: Expat
${licence_body}")

# The package's changelog, gzip -9n, dated with the release. The package is
# made from the upstream sources by upstream (a native package, no Debian
# revision), so the file is changelog.gz.
set(changelog ${CMAKE_BINARY_DIR}/debian/changelog)
execute_process(COMMAND ${DATE} -u -R -d "${AFTERGLOW_RELEASE_DATE}"
                OUTPUT_VARIABLE release_rfc2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${changelog}
"afterglow (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}, packaged from the upstream sources.

 -- ${AFTERGLOW_MAINTAINER}  ${release_rfc2822}
")
execute_process(COMMAND ${GZIP} -9nf ${changelog} COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${copyright} ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The demo is a game (section games, /usr/games); its tools are not and live in
# /usr/bin, which lintian warns of in a games package.
set(overrides ${CMAKE_BINARY_DIR}/debian/lintian-overrides)
file(WRITE ${overrides} "afterglow: package-section-games-but-has-usr-bin\n")
install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME afterglow)

set(CPACK_GENERATOR DEB)
# Values reach CPack as written (the description has quotes in it).
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME afterglow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${AFTERGLOW_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-running demo of fire, glow and spirals")
set(CPACK_PACKAGE_DESCRIPTION
"afterglow is a full-screen graphics demo that plays by itself. Every picture
is drawn in software, byte by byte, at 320 x 240 pixels and shown sharp and in
4:3 on any screen, with or without a graphics card: a fire with the word
\"afterglow\" cut out of its flames, glowing segments, bands and bars, spiral
fans, black rings and an end picture. Every run draws the same frames. The
demo is started from the desktop's menu or as /usr/games/afterglow, finds its
own artwork, and answers --help and --version.

The package also contains afterglow-render, which writes the frames without a
display as checksums, PNG pictures or raw video, or captures the demo as a
video file through ffmpeg (MKV, MP4 or WebM), and afterglow-assets, which
turns the artwork into PNG pictures and back, to put in your own logo and end
picture.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${AFTERGLOW_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies as dpkg-shlibdeps finds them in the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# afterglow-render --video hands the frames to ffmpeg.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The modes of the package's folders and files, and of the .deb's members,
# whatever the umask.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package-modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package-ar-modes.cmake)
set(CPACK_STRIP_FILES ON)
# Install under DESTDIR with the real prefix, so that whatever the install code
# derives from the prefix (the desktop entry's paths) names the installed system.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_OUTPUT_FILE_PREFIX ${AFTERGLOW_PACKAGE_OUTPUT})
include(${CMAKE_CURRENT_LIST_DIR}/xscreensaver.cmake)
include(CPack)

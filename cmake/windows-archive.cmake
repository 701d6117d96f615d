# The Windows programs as users get them: afterglow.exe a windowed program
# (no console window) whose entry is SDL2main's WinMain, afterglow-render.exe
# and afterglow-assets.exe console programs; and the archive target,
# afterglow-<version>-win64.zip with the three, the artwork, and the Windows
# README (docs/README-windows.txt) and the licence as Windows text files.

set_target_properties(afterglow PROPERTIES WIN32_EXECUTABLE ON)
target_link_libraries(afterglow PRIVATE SDL2::SDL2main)

set(archive_name afterglow-${PROJECT_VERSION}-win64)
set(archive_file ${AFTERGLOW_ARCHIVE_OUTPUT}/${archive_name}.zip)
add_custom_target(archive
  COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/windows/pack-archive ${archive_file} ${archive_name}
          $<TARGET_FILE:afterglow> $<TARGET_FILE:afterglow-render> $<TARGET_FILE:afterglow-assets>
          ${AFTERGLOW_ARTWORK_DIR} ${CMAKE_SOURCE_DIR}
  DEPENDS afterglow afterglow-render afterglow-assets ${CMAKE_SOURCE_DIR}/docs/README-windows.txt
  COMMENT "Packing ${archive_file}"
  VERBATIM
)

# The Windows Installer package, afterglow-<version>-win64.msi beside the
# archive (cmake/windows/afterglow.wxs, made by wixl): the same files
# installed per machine into Program Files\afterglow, the screensaver into the
# system folder, with a Start menu entry.
set(installer_file ${AFTERGLOW_ARCHIVE_OUTPUT}/${archive_name}.msi)
add_custom_target(installer
  COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/windows/pack-msi ${installer_file} ${PROJECT_VERSION}
          $<TARGET_FILE:afterglow> $<TARGET_FILE:afterglow-render> $<TARGET_FILE:afterglow-assets>
          ${AFTERGLOW_ARTWORK_DIR} ${CMAKE_SOURCE_DIR}
  DEPENDS afterglow afterglow-render afterglow-assets ${CMAKE_SOURCE_DIR}/docs/README-windows.txt
          ${CMAKE_SOURCE_DIR}/cmake/windows/afterglow.wxs
  COMMENT "Packing ${installer_file}"
  VERBATIM
)

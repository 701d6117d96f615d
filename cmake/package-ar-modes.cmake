# Run by CPack on the .deb it made (CPACK_POST_BUILD_SCRIPTS): every member
# of the ar archive (debian-binary, control.tar.*, data.tar.*) gets the mode
# rw-r--r-- in its header, as dpkg-deb writes it. CPack takes the members'
# modes from the files it wrote, that is from the umask it ran under, so that
# without this the same sources under umask 002 or 077 make other bytes.
set(wanted "100644  ")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${deb}" total)
  file(READ "${deb}" magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${deb} is not an ar archive")
  endif()
  set(mode_file "${deb}.mode")
  file(WRITE "${mode_file}" "${wanted}")
  # Each member: a 60-byte header (name 16, date 12, owner 6, group 6,
  # mode 8, size 10, end 2), its bytes, one byte of padding after an odd size.
  set(offset 8)
  while(offset LESS total)
    file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
    string(LENGTH "${header}" length)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT length EQUAL 60 OR NOT size MATCHES "^[0-9]+$")
      file(REMOVE "${mode_file}")
      message(FATAL_ERROR "${deb}: no member header at byte ${offset}")
    endif()
    string(SUBSTRING "${header}" 40 8 mode)
    if(NOT mode STREQUAL wanted)
      math(EXPR at "${offset} + 40")
      execute_process(COMMAND dd "of=${deb}" bs=1 seek=${at} count=8 conv=notrunc status=none
                      INPUT_FILE "${mode_file}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
  file(REMOVE "${mode_file}")
endforeach()

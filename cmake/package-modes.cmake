# Run by CPack on the package's staging tree before it is packed
# (CPACK_PRE_BUILD_SCRIPTS): every folder rwxr-xr-x, every program
# rwxr-xr-x, every other file rw-r--r--, whatever the umask it was built
# under. Folders an install makes are created through the umask, so that
# under umask 077 they would be rwx------ and no other user could read the
# installed artwork, and under 002 the package's bytes would differ.
if(NOT IS_DIRECTORY "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  message(FATAL_ERROR "No staging tree to set the modes of: '${CPACK_TEMPORARY_INSTALL_DIRECTORY}'")
endif()
execute_process(COMMAND chmod -R u=rwX,go=rX "${CPACK_TEMPORARY_INSTALL_DIRECTORY}"
                COMMAND_ERROR_IS_FATAL ANY)

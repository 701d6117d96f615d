# The demo as a hack of Debian's xscreensaver: the program where xscreensaver
# looks for hacks (a relative link to /usr/games/afterglow, so that the demo
# still finds its artwork from its own file) and its settings where
# xscreensaver-settings reads them. The user adds "afterglow --root" to the
# programs of ~/.xscreensaver (README, the manual).
set(xscreensaver_hacks ${CMAKE_INSTALL_FULL_LIBEXECDIR}/xscreensaver)
file(RELATIVE_PATH xscreensaver_link_target ${xscreensaver_hacks}
     ${CMAKE_INSTALL_PREFIX}/${AFTERGLOW_GAMES_BINDIR}/afterglow)
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${xscreensaver_hacks}\")
  file(CREATE_LINK \"${xscreensaver_link_target}\" \"\$ENV{DESTDIR}${xscreensaver_hacks}/afterglow\" SYMBOLIC)
")
install(FILES ${CMAKE_SOURCE_DIR}/assets/afterglow.xscreensaver.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config RENAME afterglow.xml)
set(CPACK_DEBIAN_PACKAGE_ENHANCES xscreensaver)

# Where `cmake --install` puts Dovrel, as the tools around it are laid out: the program in bin,
# its manual page in section 1, and, with the dialog, a desktop entry and the icon in the
# hicolor theme. The Windows programs ship as a zip instead (scripts/package-windows.sh).
include(GNUInstallDirs)

install(TARGETS dovrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages are installed compressed, as man-db and Debian's tools expect; -n keeps the
# name and time out of the archive so that the package is the same from build to build.
set(dovrel_man_page ${CMAKE_SOURCE_DIR}/app/cli/dovrel.1)
find_program(DOVREL_GZIP gzip REQUIRED)
set(dovrel_man_page_gz ${CMAKE_BINARY_DIR}/dovrel.1.gz)
add_custom_command(OUTPUT ${dovrel_man_page_gz}
  COMMAND ${CMAKE_COMMAND} -E copy ${dovrel_man_page} ${CMAKE_BINARY_DIR}/dovrel.1
  COMMAND ${DOVREL_GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/dovrel.1
  DEPENDS ${dovrel_man_page} VERBATIM)
add_custom_target(dovrel_man_page ALL DEPENDS ${dovrel_man_page_gz})
# Building only the program (as build.sh does) still leaves everything that install needs.
add_dependencies(dovrel dovrel_man_page)
install(FILES ${dovrel_man_page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(DOVREL_HAVE_UI)
  install(FILES ${CMAKE_SOURCE_DIR}/app/ui/dovrel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  file(GLOB dovrel_icons ${CMAKE_SOURCE_DIR}/app/ui/icons/dovrel_*.png)
  foreach(icon IN LISTS dovrel_icons)
    string(REGEX MATCH "dovrel_([0-9]+)\\.png$" icon_name ${icon})
    set(size ${CMAKE_MATCH_1})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME dovrel.png)
  endforeach()
endif()

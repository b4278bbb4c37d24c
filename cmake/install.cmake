# Where `cmake --install` puts Dovrel, as the tools around it are laid out, in two components that
# are the two Debian packages: "command" (the dovrel program, its manual page) and "dialog" (the
# dovrel-gui program, its manual page, a desktop entry and the icon in the hicolor theme). Each
# carries the licence and a changelog in its documentation folder. The Windows programs ship as a
# zip instead (scripts/package-windows.sh).
include(GNUInstallDirs)

# The packaging has a revision of its own beside the upstream version (so Debian names the
# changelog changelog.Debian.gz). "0dovrel1" is the first revision of packages made outside the
# Debian archive: "-1" would claim an upload to Debian, which closes its "intent to package" bug.
set(DOVREL_UPSTREAM_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(DOVREL_PACKAGE_REVISION 0dovrel1)
set(DOVREL_PACKAGE_VERSION ${DOVREL_UPSTREAM_VERSION}-${DOVREL_PACKAGE_REVISION})
set(DOVREL_PACKAGE_MAINTAINER "Dovrel developers <dovrel@example.org>" CACHE STRING
    "Maintainer of the Debian packages, as Name <address>")
# Build folders configured before the default had an address keep that value in their cache.
if(DOVREL_PACKAGE_MAINTAINER STREQUAL "Dovrel developers")
  set(DOVREL_PACKAGE_MAINTAINER "Dovrel developers <dovrel@example.org>" CACHE STRING
      "Maintainer of the Debian packages, as Name <address>" FORCE)
endif()
if(NOT DOVREL_PACKAGE_MAINTAINER MATCHES "^[^<>]*[^ <>] <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "DOVREL_PACKAGE_MAINTAINER must read 'Name <address>', not '${DOVREL_PACKAGE_MAINTAINER}'")
endif()

install(TARGETS dovrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT command)

# Manual pages and changelogs are installed compressed, as man-db and Debian's tools expect; -n
# keeps the name and time out of the archive so that the package is the same from build to build.
find_program(DOVREL_GZIP gzip REQUIRED)
set(dovrel_doc_dir ${CMAKE_BINARY_DIR}/package-doc)
set(dovrel_gzipped)
function(dovrel_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}.tmp
    COMMAND ${DOVREL_GZIP} -9 -n -c ${output}.tmp > ${output}
    COMMAND ${CMAKE_COMMAND} -E remove ${output}.tmp
    DEPENDS ${source} VERBATIM)
  set(dovrel_gzipped ${dovrel_gzipped} ${output} PARENT_SCOPE)
endfunction()

dovrel_gzip(${CMAKE_SOURCE_DIR}/cli/dovrel.1 ${CMAKE_BINARY_DIR}/dovrel.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/dovrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT command)
# Where bash-completion looks for a command's completion: a file named as the command.
install(FILES ${CMAKE_SOURCE_DIR}/cli/dovrel.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dovrel
        COMPONENT command)

# The licence in Debian's machine-readable form: the MIT text of LICENSE below its copyright line,
# each line indented, an empty line written as " .".
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE dovrel_licence_lines)
set(dovrel_licence_text)
set(dovrel_copyright_holder)
foreach(line IN LISTS dovrel_licence_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(dovrel_copyright_holder ${CMAKE_MATCH_1})
  elseif(dovrel_copyright_holder)
    if(line STREQUAL "")
      string(APPEND dovrel_licence_text " .\n")
    else()
      string(APPEND dovrel_licence_text " ${line}\n")
    endif()
  endif()
endforeach()
# No empty line may follow the copyright line; drop the one that stood after it.
string(REGEX REPLACE "^ \\.\n" "" dovrel_licence_text "${dovrel_licence_text}")
file(WRITE ${dovrel_doc_dir}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Dovrel\n"
  "Upstream-Contact: ${DOVREL_PACKAGE_MAINTAINER}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${dovrel_copyright_holder}\n"
  "License: Expat\n"
  "${dovrel_licence_text}")

# One changelog entry for the version, dated by SOURCE_DATE_EPOCH or else the last commit, so
# that the same sources give the same packages.
set(dovrel_changelog_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT dovrel_changelog_epoch MATCHES "^[0-9]+$")
  execute_process(COMMAND git -C ${CMAKE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE dovrel_changelog_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_result ERROR_QUIET)
  if(NOT git_result EQUAL 0 OR NOT dovrel_changelog_epoch MATCHES "^[0-9]+$")
    set(dovrel_changelog_epoch 0)
  endif()
endif()
set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${dovrel_changelog_epoch})
string(TIMESTAMP dovrel_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
file(WRITE ${dovrel_doc_dir}/changelog.Debian
  "dovrel (${DOVREL_PACKAGE_VERSION}) unstable; urgency=medium\n"
  "\n"
  "  * Dovrel ${DOVREL_UPSTREAM_VERSION}.\n"
  "\n"
  " -- ${DOVREL_PACKAGE_MAINTAINER}  ${dovrel_changelog_date}\n")
dovrel_gzip(${dovrel_doc_dir}/changelog.Debian ${dovrel_doc_dir}/changelog.Debian.gz)

install(FILES ${dovrel_doc_dir}/copyright ${dovrel_doc_dir}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dovrel COMPONENT command)

if(DOVREL_HAVE_UI)
  install(TARGETS dovrel-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dialog)
  dovrel_gzip(${CMAKE_SOURCE_DIR}/qt/dovrel-gui.1 ${CMAKE_BINARY_DIR}/dovrel-gui.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/dovrel-gui.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT dialog)
  install(FILES ${dovrel_doc_dir}/copyright ${dovrel_doc_dir}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dovrel-gui COMPONENT dialog)
  install(FILES ${CMAKE_SOURCE_DIR}/qt/dovrel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT dialog)
  file(GLOB dovrel_icons ${CMAKE_SOURCE_DIR}/qt/icons/dovrel_*.png)
  foreach(icon IN LISTS dovrel_icons)
    string(REGEX MATCH "dovrel_([0-9]+)\\.png$" icon_name ${icon})
    set(size ${CMAKE_MATCH_1})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME dovrel.png COMPONENT dialog)
  endforeach()
endif()

add_custom_target(dovrel_install_files ALL DEPENDS ${dovrel_gzipped})
# Building only the program (as build.sh does) still leaves everything that install needs.
add_dependencies(dovrel dovrel_install_files)

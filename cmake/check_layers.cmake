# Checks that every file of a layer includes only headers of the layers it may use, and fails
# the build on the first file that does not, naming the file, the header and what the layer may
# use. Run by the build (the target check_layers) before any library compiles:
#   cmake -DSOURCE_DIR=... -DSTAMP=... -P cmake/check_layers.cmake
# A layer's own tests (name_test.cpp) may use any layer: they build what they test with.

# LAYER: the layers it may include besides itself. codepage/ and platform/ are the ground, which
# any layer may use.
cmake_minimum_required(VERSION 3.25)

set(ground codepage platform)
set(may_use_codepage)
set(may_use_platform)
set(may_use_device ${ground})
set(may_use_fat device ${ground})
set(may_use_format fat device ${ground})
set(may_use_builder format fat device ${ground})
set(may_use_readback fat device ${ground})
set(may_use_dialog builder ${ground})
set(may_use_cli builder readback dialog ${ground})
set(may_use_qt dialog ${ground})
set(may_use_win32 dialog ${ground})
set(layers codepage platform device fat format builder readback dialog cli qt win32)

set(problems)
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    if(file MATCHES "_test\\.cpp$")
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^/\"]+)/.*$" "\\1" used "${line}")
      if(used STREQUAL layer OR NOT used IN_LIST layers)
        continue()
      endif()
      if(used IN_LIST may_use_${layer})
        continue()
      endif()
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
      string(JOIN ", " allowed ${layer} ${may_use_${layer}})
      list(APPEND problems "${file} includes ${header}: ${layer}/ may use ${allowed} only")
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "includes across the layers' rules (cmake/check_layers.cmake):\n  ${text}")
endif()
file(TOUCH ${STAMP})

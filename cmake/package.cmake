# The Debian package (cpack -G DEB, run by scripts/package-deb.sh): what `cmake --install` puts
# under /usr. Its dependencies are computed from the program's shared libraries, so they name
# the Qt run-time packages that the dialog was built against and the C and C++ run-time that
# every Debian system has.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dovrel)
set(CPACK_PACKAGE_VERSION
    ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_PACKAGE_VENDOR "Dovrel")
set(DOVREL_PACKAGE_MAINTAINER "Dovrel developers" CACHE STRING
    "Maintainer field of the Debian package (Name <address>)")
set(CPACK_PACKAGE_CONTACT ${DOVREL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "raw FAT volume images of a folder for NAND flash")
# Debian wants the long description in lines of at most 80 characters with their lead space.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Dovrel turns a folder into a raw FAT12, FAT16 or FAT32 volume image for the"
  "NAND flash of an embedded device. The volume is sized for the target memory"
  "less 2 % set aside for invalid blocks and less the start offset; it holds the"
  "whole folder with long file names and 8.3 aliases, and the image is cut"
  "behind its last written sector, optionally followed by a checksum."
  "It is a command (dovrel --source DIR --output FILE) and a Qt dialog with the"
  "same inputs.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

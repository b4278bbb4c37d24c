# The Debian packages (cpack -G DEB, run by scripts/package-deb.sh), one per install component:
# dovrel, the command, which needs nothing but the C and C++ run-time; and dovrel-gui, the dialog,
# which depends on dovrel of the same version and on the Qt run-time packages it was built
# against. Dependencies on libraries are computed from each program's shared libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dovrel)
set(CPACK_PACKAGE_VERSION ${DOVREL_UPSTREAM_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DOVREL_PACKAGE_REVISION})
set(CPACK_PACKAGE_VENDOR "The Dovrel authors")
set(CPACK_PACKAGE_CONTACT ${DOVREL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DOVREL_PACKAGE_MAINTAINER})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL command)
if(DOVREL_HAVE_UI)
  list(APPEND CPACK_COMPONENTS_ALL dialog)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE dovrel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_COMMAND_PACKAGE_NAME dovrel)
set(CPACK_DEBIAN_DIALOG_PACKAGE_NAME dovrel-gui)
set(CPACK_DEBIAN_DIALOG_PACKAGE_DEPENDS "dovrel (= ${DOVREL_PACKAGE_VERSION})")

# Debian wants the long description in lines of at most 80 characters with their lead space.
string(JOIN "\n" CPACK_COMPONENT_COMMAND_DESCRIPTION
  "raw FAT volume images of a folder for NAND flash"
  "Dovrel turns a folder into a raw FAT12, FAT16 or FAT32 volume image for the"
  "NAND flash of an embedded device. The volume is sized for the target memory"
  "less 2 % set aside for invalid blocks and less the start offset; it holds the"
  "whole folder with long file names and 8.3 aliases, and the image is cut"
  "behind its last written sector, optionally followed by a checksum."
  "This package is the command (dovrel --source DIR --output FILE, dovrel"
  "verify); it needs no window system. The dialog is in dovrel-gui.")
string(JOIN "\n" CPACK_COMPONENT_DIALOG_DESCRIPTION
  "raw FAT volume images for NAND flash - dialog"
  "Dovrel turns a folder into a raw FAT12, FAT16 or FAT32 volume image for the"
  "NAND flash of an embedded device."
  "This package is its Qt dialog with the same inputs as the command, a desktop"
  "entry in the Development and Utility menus and its icon. Run without"
  "arguments on a desktop, dovrel opens it.")
include(CPack)

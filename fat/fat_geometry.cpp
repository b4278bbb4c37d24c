/*
 * Maps a FAT type to a string literal, so callers have nothing to free.
 */
#include "fat/fat_geometry.h"

namespace dovrel {

const char* fat_kind_name(FatKind kind) {
  switch (kind) {
    case Fat12: return "FAT12";
    case Fat16: return "FAT16";
    case Fat32: return "FAT32";
    case NotMounted: break;
  }
  return "";
}

}  // namespace dovrel

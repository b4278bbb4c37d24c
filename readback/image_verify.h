#pragma once
// Checking an image that a build made: its checksum, the soundness of the volume read back
// through the engine, and with a source folder, that every name and every byte is the folder's.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exclude_patterns.h"

namespace dovrel {

struct ImageVerifyRequest {
  std::string image_file;
  std::string source_folder;  // empty: no comparison with a folder
  bool checksum = false;      // the image must end in a correct 4-byte checksum
  // Bytes into the file where the volume starts (a dump of a whole memory); its length then
  // comes from its boot sector, and a checksum is not looked for.
  std::uint64_t volume_start = 0;
  // Source entries the build left out: not looked for in the image.
  ExcludePatterns excludes{};
};

struct ImageVerifyReport {
  // One line per fault, naming the path in the volume (or the image or source file) and what is
  // wrong. The image holds only when there is none.
  std::vector<std::string> problems;
  std::vector<std::string> warnings;  // worth a look, no fault of the image's contents
  std::uint64_t files = 0;
  std::uint64_t folders = 0;
  std::uint64_t bytes = 0;
  // The volume as its boot sector and FAT give it; empty and 0 when it could not be mounted.
  std::string fat_type;
  std::string label;  // "" when it has none
  std::uint32_t cluster_bytes = 0;
  std::uint64_t declared_sectors = 0;
  // The rest of its geometry: the FATs, the fixed root folder of FAT12/16 (0 on FAT32), where
  // the data starts (in the volume) and where the volume starts (in the image: a partition's
  // first sector).
  std::uint32_t fat_copies = 0;
  std::uint32_t fat_sectors = 0;
  std::uint32_t reserved_sectors = 0;
  std::uint32_t root_entries = 0;
  std::uint32_t data_start = 0;
  std::uint32_t volume_start_sector = 0;
  // The entry of the image's partition table the volume was found through (numbered from 1) and
  // its type; 0 when the volume starts at the image's first sector.
  std::uint32_t partition = 0;
  std::uint8_t partition_type = 0;
  bool verified() const { return problems.empty(); }
};

// Reads the image (never writes it) and reports what it found. Host errors while reading the
// image or the source are problems too.
ImageVerifyReport verify_image(const ImageVerifyRequest& request);

// "\"nand.img\" verified: 3 files, 2 folders, 1234 bytes"
std::string verify_summary(const ImageVerifyRequest& request, const ImageVerifyReport& report);

// The report as one JSON object on one line.
std::string verify_json(const ImageVerifyRequest& request, const ImageVerifyReport& report);

}  // namespace dovrel

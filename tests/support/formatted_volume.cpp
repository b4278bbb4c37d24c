/*
 * Formats a fresh image and mounts it, handing out the volume only once every step has passed.
 */
#include "tests/support/formatted_volume.h"

#include <gtest/gtest.h>

#include "fat/fat_chain.h"
#include "fat/volume_mount.h"

namespace dovrel::testing {

void PrintTo(const VolumeConfig& config, std::ostream* out) { *out << config.name; }

namespace {

// ASSERT_ leaves only a void function; the volume goes out through `volume`.
void format_and_locate(std::unique_ptr<TempImage>& image, const VolumeConfig& config,
                       FatVolume*& volume) {
  // The old image is destroyed before the new one is made, so the two do not exist side by side.
  image.reset();
  image = std::make_unique<TempImage>(config.mib);
  ASSERT_EQ(image->format(config.cluster_bytes), Ok);
  const char* path = "";
  FatVolume* found = &image->volume();
  ASSERT_EQ(locate_volume(*found, path), Ok);
  if (config.kind != NotMounted) {
    ASSERT_EQ(found->fat_kind, config.kind);
  }
  // Set last: a failed ASSERT_ above returns early and leaves the nullptr that format_and_mount
  // put there.
  volume = found;
}

}  // namespace

FatVolume* format_and_mount(std::unique_ptr<TempImage>& image, const VolumeConfig& config) {
  FatVolume* volume = nullptr;
  format_and_locate(image, config, volume);
  return volume;
}

std::uint32_t free_clusters(FatVolume& volume) {
  std::uint32_t free = 0;
  EXPECT_EQ(count_free_clusters(volume, free), Ok);
  return free;
}

}  // namespace dovrel::testing

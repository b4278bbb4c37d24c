#pragma once
// Freshly formatted volumes of each kind for the engine and import tests, mounted as the engine's
// path operations find them.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "fat/fat_volume.h"
#include "fat/fs_result.h"
// The helpers below compare results: the tests that use them must print results as they do.
#include "tests/support/fs_result_print.h"
#include "tests/support/temp_image.h"

namespace dovrel::testing {

struct VolumeConfig {
  const char* name;
  std::uint32_t mib;
  std::uint32_t cluster_bytes;
  FatKind kind;  // NotMounted: whichever the formatter picks
};

void PrintTo(const VolumeConfig& config, std::ostream* out);
// The configuration's name as the name of a parameterised test.
inline std::string config_name(const ::testing::TestParamInfo<VolumeConfig>& info) { return info.param.name; }

// One volume of each kind, with 512-byte clusters.
inline const VolumeConfig Fat12Config{"Fat12", 1, 512, Fat12};
inline const VolumeConfig Fat16Config{"Fat16", 4, 512, Fat16};
inline const VolumeConfig Fat32Config{"Fat32", 40, 512, Fat32};

// Replaces `image` with a new one formatted as `config` and mounts its test volume. Returns the
// volume, or nullptr when a step failed; the test has failed then.
FatVolume* format_and_mount(std::unique_ptr<TempImage>& image, const VolumeConfig& config);

// The mounted volume's free cluster count (a failure of the count fails the test).
std::uint32_t free_clusters(FatVolume& volume);

}  // namespace dovrel::testing

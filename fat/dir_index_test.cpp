#include "fat/dir_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fat/dir_search.h"
#include "fat/directory.h"
#include "fat/fat_file.h"
#include "fat/volume_mount.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/formatted_volume.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using testing::TempImage;
using testing::VolumeConfig;

const VolumeConfig index_configs[] = {
    {"Fat12", 1, 512, Fat12},
    {"Fat16", 4, 512, Fat16},
    {"Fat32", 40, 512, Fat32},
};

// Names that need aliases of both kinds (sequence numbers and hashes), long names that differ
// only in case from earlier ones, exact short names, and a name equal to an earlier alias.
std::vector<std::string> fill_names() {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("shared long prefix " + std::to_string(i) + ".txt");
  for (int i = 0; i < 10; ++i) names.push_back("F" + std::to_string(i) + ".DAT");
  names.push_back("readme.txt");
  names.push_back("ReadMe2.txt");
  names.push_back("SHARED~1.TXT");  // taken by the first long name: the volume refuses nothing,
                                    // the search finds the existing entry
  names.push_back("a name of exactly twenty-six");
  return names;
}

// What one search leaves: its result and where the cursor stands.
struct Trace {
  FsResult result;
  std::uint32_t offset;
  std::uint32_t sector;
  std::uint8_t attributes;
  bool operator==(const Trace&) const = default;
};

// Fills the root and a subdirectory with the names, then searches them and others; returns every
// search's trace and the directories' bytes.
void fill_and_search(const VolumeConfig& config, bool indexed, std::vector<Trace>& traces,
                     std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<TempImage> image;
  FatVolume* volume = testing::format_and_mount(image, config);
  ASSERT_NE(volume, nullptr);
  set_dir_index_enabled(*volume, indexed);
  ASSERT_EQ(make_directory(*volume, "sub"), Ok);
  for (const char* folder : {"", "sub/"}) {
    for (const std::string& name : fill_names()) {
      const std::string path = folder + name;
      FatFile file;
      const FsResult created = create_file(*volume, file, path.c_str());
      traces.push_back({created, 0, 0, 0});
      if (created == Ok) {
        ASSERT_EQ(close_file(file), Ok);
      }
    }
  }
  std::vector<std::string> probes = fill_names();
  for (const char* extra : {"SHARED LONG PREFIX 7.TXT", "shared long prefix 7.txt2", "SHARED~2.TXT",
                            "SHA~1234.TXT", "README.TXT", "readme2.TXT", "missing.bin", ".", ".."}) {
    probes.push_back(extra);
  }
  for (const char* folder : {"", "sub/", "/sub\\"}) {
    for (const std::string& name : probes) {
      const std::string path = folder + name;
      DirCursor cursor;
      cursor.volume = volume;
      NameBufferScope buffer(*volume);
      const FsResult result = resolve_path(cursor, path.c_str());
      traces.push_back({result, cursor.offset, cursor.sector, cursor.entry_attributes});
    }
  }
  ASSERT_EQ(sync_volume(*volume), Ok);
  for (std::uint32_t sector = 0; sector < 200; ++sector) {
    const std::vector<std::uint8_t> read = image->read_sector(sector);
    bytes.insert(bytes.end(), read.begin(), read.end());
  }
}

class DirIndexTest : public ::testing::TestWithParam<VolumeConfig> {
 protected:
  // The two fills of a comparison stamp their entries alike however long each takes.
  testing::FixedClock clock;
};

using testing::config_name;

INSTANTIATE_TEST_SUITE_P(Volumes, DirIndexTest, ::testing::ValuesIn(index_configs), config_name);

TEST_P(DirIndexTest, SearchesAndEntriesAreThoseOfThePlainScan) {
  std::vector<Trace> scanned, indexed;
  std::vector<std::uint8_t> scanned_bytes, indexed_bytes;
  fill_and_search(GetParam(), false, scanned, scanned_bytes);
  fill_and_search(GetParam(), true, indexed, indexed_bytes);
  ASSERT_EQ(scanned.size(), indexed.size());
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    EXPECT_EQ(indexed[i], scanned[i]) << "search " << i;
  }
  EXPECT_TRUE(indexed_bytes == scanned_bytes);
  // The fill did reach the cases that matter: aliases found, names missing, names found.
  std::size_t found = 0;
  std::size_t missing = 0;
  for (const Trace& trace : indexed) {
    if (trace.result == Ok) ++found;
    if (trace.result == NoFile) ++missing;
  }
  EXPECT_GT(found, 100u);
  EXPECT_GT(missing, 5u);
}

// A change that does not come through registration (here written into the window by hand, as a
// repair tool would) is seen by the next search, flushed or not.
TEST_P(DirIndexTest, ChangesMadeBehindTheIndexAreSeen) {
  std::unique_ptr<TempImage> image;
  FatVolume* volume = testing::format_and_mount(image, GetParam());
  ASSERT_NE(volume, nullptr);
  for (const char* name : {"first.txt", "Second file.txt", "third.txt"}) {
    FatFile file;
    ASSERT_EQ(create_file(*volume, file, name), Ok);
    ASSERT_EQ(close_file(file), Ok);
  }
  PathEntry found;
  ASSERT_EQ(look_up_path(*volume, "third.txt", found), Ok);  // the root is indexed now

  struct Case {
    const char* what;
    bool flush;
  };
  for (const Case c : {Case{"left in the window", false}, Case{"written back", true}}) {
    SCOPED_TRACE(c.what);
    const char* old_name = c.flush ? "OTHER   TXT" : "THIRD   TXT";
    const char* new_name = c.flush ? "FOURTH  TXT" : "OTHER   TXT";
    ASSERT_EQ(look_up_path(*volume, c.flush ? "other.txt" : "third.txt", found), Ok);
    ASSERT_EQ(load_window(*volume, found.sector), Ok);
    std::uint8_t* entry = volume->window.data() + found.offset;
    ASSERT_EQ(std::memcmp(entry, old_name, 11), 0);
    std::memcpy(entry, new_name, 11);
    volume->window_dirty = 1;
    if (c.flush) {
      ASSERT_EQ(flush_window(*volume), Ok);
    }
    const std::string old_path = c.flush ? "other.txt" : "third.txt";
    const std::string new_path = c.flush ? "fourth.txt" : "other.txt";
    EXPECT_EQ(look_up_path(*volume, old_path.c_str(), found), NoFile);
    EXPECT_EQ(look_up_path(*volume, new_path.c_str(), found), Ok);
  }
  // Registration goes on from the right place after that.
  FatFile file;
  ASSERT_EQ(create_file(*volume, file, "fifth.txt"), Ok);
  ASSERT_EQ(close_file(file), Ok);
  for (const char* name : {"first.txt", "second file.txt", "fourth.txt", "fifth.txt"}) {
    EXPECT_EQ(look_up_path(*volume, name, found), Ok) << name;
  }
}

}  // namespace
}  // namespace dovrel

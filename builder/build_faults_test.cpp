// The whole build with a store in front of its output file that fails on purpose: the Nth write
// or read, the sizing, the cut, the close, or a disk that runs out of room. Whatever fails, the
// user sees an Error that names what failed and why, never "was generated", and no image (nor a
// temporary file) is left: an older output keeps every byte. A build that gets through all the
// same must give the very image a build without faults gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "builder/image_build_request.h"
#include "device/image_device.h"
#include "platform/host_file.h"
#include "tests/support/faulty_store.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FaultyStore;

constexpr const char* Fault = "injected fault";
constexpr const char* NoRoom = "No space left on device";

enum class ShownAs { Error, Warning, Information };

struct FaultMessage {
  ShownAs kind;
  std::string text;
};

std::string describe_faults(const std::vector<FaultMessage>& messages) {
  std::string text;
  for (const FaultMessage& m : messages) {
    text += m.kind == ShownAs::Error ? "Error: " : m.kind == ShownAs::Warning ? "Warning: " : "Information: ";
    text += m.text + "\n";
  }
  return text.empty() ? "(no message)" : text;
}

class FaultNotifier : public BuildNotifier {
 public:
  explicit FaultNotifier(std::vector<FaultMessage>& messages) : messages_(messages) {}
  void notify(MessageKind kind, const std::string& text) override {
    messages_.push_back({kind == MessageKind::Error ? ShownAs::Error : ShownAs::Information, text});
  }
  void warn(const std::string& text) override { messages_.push_back({ShownAs::Warning, text}); }

 private:
  std::vector<FaultMessage>& messages_;
};

using testing::read_host_bytes;

std::string pattern(std::size_t length, unsigned seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) >> 3);
  return bytes;
}

// Names in the source tree; an Error may name any of them (the file or folder it was copying).
const std::vector<std::string>& source_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all = {"README.TXT", "Long file name.txt", "data", "deep", "big.bin"};
    for (int i = 0; i < 12; ++i) all.push_back("entry number " + std::to_string(i) + ".bin");
    return all;
  }();
  return names;
}

// The build's volume: its size and whether the image carries a checksum.
struct FaultScenario {
  const char* name;
  const char* size;
  bool checksum;
};

std::ostream& operator<<(std::ostream& out, const FaultScenario& s) { return out << s.name; }

class BuildFaultTest : public ::testing::TestWithParam<FaultScenario> {
 protected:
  void SetUp() override {
    // A small tree that runs every step of the import: files of one and of several clusters,
    // long names, a folder whose directory outgrows its first cluster, a folder two deep.
    const std::filesystem::path source = folder_.path() / "source";
    std::filesystem::create_directories(source / "data" / "deep");
    testing::write_host_file(source / "README.TXT", "read me\r\n");
    testing::write_host_file(source / "Long file name.txt", pattern(1500, 1));
    for (int i = 0; i < 12; ++i) {
      testing::write_host_file(source / "data" / ("entry number " + std::to_string(i) + ".bin"),
                 pattern(static_cast<std::size_t>(i) * 100, static_cast<unsigned>(i)));
    }
    testing::write_host_file(source / "data" / "deep" / "big.bin", pattern(40000, 9));
    std::filesystem::create_directory(folder_.path() / "out");

    request_.source_folder = source.string();
    request_.output_file = output_;
    request_.target_size_text = GetParam().size;
    request_.add_checksum = GetParam().checksum;
    request_.volume_label = "MERIDOX";
    request_.start_offset_text = "1";

    // What a build without faults makes; a build that reports success under faults must match.
    ASSERT_TRUE(build([this](FaultyStore& store) { store.tally = &tally_; }, false))
        << describe_faults(messages_);
    reference_ = read_host_bytes(output_);
    ASSERT_GT(reference_.size(), 512u);
    std::filesystem::remove(output_);
  }

  // Runs make_image with the faults that `configure` sets, catching what escapes it as a front
  // end does, after writing an older output when asked. True when the image was generated.
  bool build(const std::function<void(FaultyStore&)>& configure, bool older_output) {
    messages_.clear();
    if (older_output) {
      testing::write_host_file(output_, older_);
    } else {
      std::filesystem::remove(output_);
    }
    ImageBuildRequest request = request_;
    request.host_files = testing::faults_at_open([&configure](FaultyStore& store) {
      store.description = Fault;
      configure(store);
    });
    FaultNotifier notifier(messages_);
    bool generated = false;
    try {
      generated = make_image(request, notifier);
    } catch (const HostFileError& failure) {
      messages_.push_back({ShownAs::Error, failure.what()});
    }
    return generated;
  }

  // Checks one build under faults. A failed build: an Error that names the output (or, unless
  // `output_only`, the source entry being copied), the cause shown, no "was generated", no output but the older one, no temporary file.
  // A build that got through: exactly the image a build without faults makes.
  void expect_sound(bool generated, bool older_output, const char* cause, bool output_only) {
    const std::string all = describe_faults(messages_);
    EXPECT_EQ(all.find(".dovrel-"), std::string::npos) << "a temporary name is shown\n" << all;
    const std::vector<std::string> left = testing::names_in(folder_.path() / "out");
    if (generated) {
      ASSERT_FALSE(messages_.empty());
      EXPECT_EQ(messages_.back().kind, ShownAs::Information) << all;
      EXPECT_EQ(left, std::vector<std::string>{"nand.img"});
      EXPECT_TRUE(read_host_bytes(output_) == reference_) << "generated, but not the right image\n" << all;
      return;
    }
    const auto informs = std::count_if(messages_.begin(), messages_.end(),
                                       [](const FaultMessage& m) { return m.kind == ShownAs::Information; });
    EXPECT_EQ(informs, 0) << all;
    const bool names_what_failed =
        std::any_of(messages_.begin(), messages_.end(), [this, output_only](const FaultMessage& m) {
          if (m.kind != ShownAs::Error) return false;
          if (m.text.find(output_) != std::string::npos) return true;
          return !output_only && std::any_of(source_names().begin(), source_names().end(),
                             [&m](const std::string& name) {
                               return m.text.find(name) != std::string::npos;
                             });
        });
    EXPECT_TRUE(names_what_failed) << "no Error names the output or a source entry\n" << all;
    EXPECT_NE(all.find(cause), std::string::npos) << "the cause is not shown\n" << all;
    if (older_output) {
      EXPECT_EQ(left, std::vector<std::string>{"nand.img"});
      const Bytes kept = read_host_bytes(output_);
      EXPECT_EQ(std::string(kept.begin(), kept.end()), older_) << all;
    } else {
      EXPECT_EQ(left, std::vector<std::string>{}) << all;
    }
  }

  // Fails the Nth of the `total` operations a build makes: each build must fail soundly, and one
  // past the last gets through. Every N of the first and the last operations is tried; between
  // them (a FAT32 volume's FAT, written a sector at a time along one path) every 16th.
  void sweep(std::uint64_t total, void (*fail_number)(FaultyStore&, std::uint64_t),
             bool output_only) {
    for (std::uint64_t n = 1; n <= total + 1; ++n) {
      if (n > 64 && n + 128 <= total && n % 16 != 0) continue;
      SCOPED_TRACE("failing operation " + std::to_string(n) + " of " + std::to_string(total));
      const bool older = n % 2 == 1;
      const bool generated =
          build([n, fail_number](FaultyStore& store) { fail_number(store, n); }, older);
      EXPECT_EQ(generated, n > total) << describe_faults(messages_);
      expect_sound(generated, older, Fault, output_only);
      if (::testing::Test::HasFailure()) return;
    }
  }

  testing::FixedClock clock_;
  testing::TempFolder folder_;
  std::string output_ = (folder_.path() / "out" / "nand.img").string();
  std::string older_ = "an older image, " + pattern(3000, 5);
  ImageBuildRequest request_;
  std::vector<FaultMessage> messages_;
  FaultyStore::Tally tally_;  // of the build without faults
  Bytes reference_;
};

TEST_P(BuildFaultTest, EveryFailedWriteStopsTheBuild) {
  // Formatting writes its boot sector, FAT and root directory; the label, the folders and the
  // files are held back and reach the file at the close, joined into a few writes (a rewrite of
  // a sector still held back joins it). Every one of them is failed in turn below.
  EXPECT_GE(tally_.writes, 6u);
  // A failed write of a file's data may name that file.
  sweep(tally_.writes, [](FaultyStore& store, std::uint64_t n) { store.fail_write_number = n; },
        false);
}

TEST_P(BuildFaultTest, EveryFailedReadStopsTheBuild) {
  EXPECT_GT(tally_.reads, 0u);
  // Only the image is read through the store: a source file must not be blamed.
  sweep(tally_.reads, [](FaultyStore& store, std::uint64_t n) { store.fail_read_number = n; },
        true);
}

// The disk fills at any point: in the boot sector, the FAT, the root, the data, or just before
// the checksum.
TEST_P(BuildFaultTest, RunningOutOfRoomStopsTheBuild) {
  const std::uint64_t length = reference_.size();
  std::vector<std::uint64_t> rooms = {0, 1, 511, 512, 513, 4096};
  for (std::uint64_t room = 8192; room < length; room += length / 37) rooms.push_back(room);
  rooms.push_back(length - 512);
  rooms.push_back(length - 1);
  if (GetParam().checksum) rooms.push_back(length - 4);  // the image ends with its 4 checksum bytes
  int case_number = 0;
  for (std::uint64_t room : rooms) {
    SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
    const bool older = ++case_number % 2 == 1;
    const bool generated = build([room](FaultyStore& store) { store.room = room; }, older);
    EXPECT_FALSE(generated) << describe_faults(messages_);
    expect_sound(generated, older, NoRoom, false);
    if (HasFailure()) return;
  }
}

// The host refuses to cut the new file behind its last sector (the one length it is given), or to
// close it.
TEST_P(BuildFaultTest, FailedCutOrCloseStopsTheBuild) {
  struct Case {
    const char* what;
    void (*configure)(FaultyStore&);
  };
  const Case cases[] = {
      {"cut", [](FaultyStore& store) { store.fail_length_number = 1; }},
      {"close", [](FaultyStore& store) { store.fail_close = true; }},
  };
  for (const Case& c : cases) {
    for (bool older : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (older ? " over an older output" : ""));
      const bool generated = build([&c](FaultyStore& store) { c.configure(store); }, older);
      EXPECT_FALSE(generated) << describe_faults(messages_);
      expect_sound(generated, older, Fault, true);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BuildFaults, BuildFaultTest,
                         ::testing::Values(FaultScenario{"Fat16", "4", false},
                                           FaultScenario{"Fat16WithChecksum", "4", true},
                                           FaultScenario{"Fat32WithChecksum", "64", true}),
                         [](const ::testing::TestParamInfo<FaultScenario>& info) {
                           return std::string(info.param.name);
                         });


// --- What the output's drive refuses late, or never allows ---------------------------------------

// A build of a small tree onto a store set up by `configure`, its messages recorded as the front
// end would show them.
class OutputDriveTest : public ::testing::Test {
 protected:
  bool build(const std::function<void(FaultyStore&)>& configure) {
    messages_.clear();
    FaultNotifier notifier(messages_);
    ImageBuildRequest request{.source_folder = source_.string(),
                              .output_file = output_,
                              .target_size_text = size_,
                              .add_checksum = false,
                              .volume_label = "MERIDOX",
                              .start_offset_text = "1"};
    request.host_files = testing::faults_at_open([&configure](FaultyStore& store) {
      store.description = Fault;
      configure(store);
    });
    bool generated = false;
    summary_ = {};
    try {
      generated = make_image(request, notifier, nullptr, &summary_) == BuildOutcome::Generated;
    } catch (const HostFileError& failure) {
      messages_.push_back({ShownAs::Error, failure.what()});
    }
    return generated;
  }

  testing::TempFolder folder_;
  std::filesystem::path source_ = folder_.path() / "source";
  std::string output_ = folder_.file("nand.img");
  const char* size_ = "4";
  std::vector<FaultMessage> messages_;
  BuildSummary summary_;
};

// A held-back write that fails only when a later write pushes it out, or at the close, lost the
// bytes it carried: the Error names that file, or the output when they were the volume's own
// sectors, never the file being written when the failure showed; either way the output could not
// be written. The 4 MiB volume's data area starts at sector 58; the store refuses every write that
// reaches into it.
TEST_F(OutputDriveTest, HeldBackWriteThatFailsLaterIsChargedToWhatItCarried) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::size_t>> entries;  // a name ending in "/" is a folder
    std::string blamed;       // the entry the Error names; "" the output
    std::string not_blamed;   // the entry being written when the failure showed, if any
  };
  const Case cases[] = {
      {"a small file's bytes, pushed out by a large file", {{"a.txt", 1000}, {"b.bin", 300000}},
       "a.txt", "b.bin"},
      {"a new folder's cluster, pushed out by a large file", {{"d/", 0}, {"e.bin", 300000}},
       "", "e.bin"},
      {"a small file's bytes, written out at the close", {{"a.txt", 1000}}, "a.txt", ""},
      {"two small files' bytes in one run", {{"a.txt", 700}, {"c.txt", 700}, {"z.bin", 300000}},
       "a.txt", "z.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(source_);
    std::filesystem::create_directories(source_);
    for (const auto& [name, length] : c.entries) {
      if (name.back() == '/') {
        std::filesystem::create_directories(source_ / name);
      } else {
        testing::write_host_file(source_ / name, pattern(length, 3));
      }
    }
    EXPECT_FALSE(build([](FaultyStore& store) { store.room = 58 * 512 + 1; }));
    const auto error = std::find_if(messages_.begin(), messages_.end(),
                                    [](const FaultMessage& m) { return m.kind == ShownAs::Error; });
    ASSERT_NE(error, messages_.end()) << describe_faults(messages_);
    const std::string expected =
        c.blamed.empty() ? "\"" + output_ + "\"" : "\"" + (source_ / c.blamed).string() + "\"";
    EXPECT_NE(error->text.find("can not write " + expected), std::string::npos) << error->text;
    if (!c.not_blamed.empty()) {
      EXPECT_EQ(error->text.find(c.not_blamed), std::string::npos) << error->text;
    }
    // Whatever it carried, the output could not be written.
    EXPECT_EQ(summary_.error_kind, BuildError::OutputUnwritable) << error->text;
    EXPECT_EQ(testing::names_in(folder_.path()), std::vector<std::string>{"source"});
  }
}

// A drive whose files cannot reach 4 GiB (FAT32, as on many USB sticks and SD cards) refuses such
// a length and any write past it. The largest target's volume is 32 GiB, but its image holds a
// few MiB: the build never asks for more than it writes.
TEST_F(OutputDriveTest, LargestTargetBuildsOnADriveWithoutFilesOfFourGib) {
  std::filesystem::create_directories(source_ / "docs");
  testing::write_host_file(source_ / "docs" / "a.txt", pattern(5000, 1));
  size_ = "32768";
  ASSERT_TRUE(build([](FaultyStore& store) {
    store.max_length = 0xFFFFFFFFu;
    store.room = 0xFFFFFFFFu;
  })) << describe_faults(messages_);
  const std::uintmax_t length = std::filesystem::file_size(output_);
  EXPECT_LT(length, 16u << 20);
  const Bytes boot = read_host_bytes(output_);
  ASSERT_GE(boot.size(), 512u);
  // 32768 - 655 - 1 = 32112 MiB of sectors, declared in the 32-bit total.
  EXPECT_EQ(boot[0x20] | boot[0x21] << 8 | boot[0x22] << 16 | std::uint32_t{boot[0x23]} << 24,
            32112u * 2048);
}

}  // namespace
}  // namespace dovrel

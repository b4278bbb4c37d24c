// Extracting images: a built tree comes back byte for byte with its times, from cut, full-size
// and checksummed images and from a volume deep inside a larger file; a folder that holds a name
// of the image is refused before anything is written; hostile images (names that climb out or
// hold separators, loops, cross-links, sizes the chains do not back) never write outside the
// folder nor more than the volume holds.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "builder/image_build_request.h"
#include "platform/little_endian.h"
#include "readback/image_extract.h"
#include "readback/image_list.h"
#include "tests/support/build_notifiers.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/image_patch.h"
#include "tests/support/pattern.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

namespace fs = std::filesystem;
using testing::ImageBytes;
using testing::Layout;
using testing::TempFolder;
using testing::write_host_file;

// Extracted times are local times, as FAT stores them; the tests read them in UTC.
class UtcZone {
 public:
  UtcZone() {
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~UtcZone() {
    if (saved_.empty()) unsetenv("TZ"); else setenv("TZ", saved_.c_str(), 1);
    tzset();
  }

 private:
  std::string saved_;
};

void make_extract_tree(const fs::path& root) {
  write_host_file(root / "a.txt", "alpha\n");
  write_host_file(root / "b.bin", testing::pattern_text(1500, 2));  // three clusters
  write_host_file(root / "c.txt", "gamma\n");
  write_host_file(root / "Long name.txt", testing::pattern_text(700, 3));  // one long-name entry
  write_host_file(root / "dir" / "inner.txt", "inner\n");
  write_host_file(root / "dir" / "deeper" / "empty", "");
  fs::create_directories(root / "empty folder");
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every entry below `root` by its relative path: "d" for a folder, else the file's bytes.
std::map<std::string, std::string> extracted_tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    EXPECT_FALSE(entry.is_symlink()) << entry.path();
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    tree[relative] = entry.is_directory() ? std::string("d") : read_text(entry.path());
  }
  return tree;
}

using testing::joined_lines;

struct Built {
  testing::FixedClock clock;
  TempFolder source;
  TempFolder place;  // the image and the folders extracted beside it
  std::string image;

  explicit Built(bool checksum = false, bool full_size = false) {
    make_extract_tree(source.path());
    ImageBuildRequest request;
    request.source_folder = source.path().string();
    request.output_file = image = place.file("nand.img");
    request.target_size_text = "4";
    request.volume_label = "EXTRACT";
    request.start_offset_text = "1";
    request.add_checksum = checksum;
    request.full_size = full_size;
    testing::ErrorText notifier;
    EXPECT_TRUE(make_image(request, notifier)) << notifier.errors;
  }
  ImageExtractReport extract(const std::string& folder = "out", std::uint64_t start = 0) const {
    return extract_image({image, start, place.file(folder)});
  }
  Layout layout() const { return testing::read_layout(image, fs::file_size(image) / 512 * 512); }
};

struct RoundTrip {
  const char* name;
  bool checksum;
  bool full_size;
};

class ExtractRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(ExtractRoundTrip, GivesTheTreeBackWithItsTimes) {
  const UtcZone utc;
  const Built built(GetParam().checksum, GetParam().full_size);
  const ImageExtractReport report = built.extract();
  EXPECT_TRUE(report.complete()) << joined_lines(report.problems);
  EXPECT_EQ(report.files, 6u);
  EXPECT_EQ(report.folders, 3u);
  EXPECT_EQ(report.bytes, 6u + 1500 + 6 + 700 + 6);
  EXPECT_EQ(extracted_tree_of(built.place.path() / "out"), extracted_tree_of(built.source.path()));
  // Every entry carries the build's time: 2023-11-14 22:13:20 UTC.
  for (const auto& entry : fs::recursive_directory_iterator(built.place.path() / "out")) {
    const auto stamp = fs::last_write_time(entry.path());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(stamp).time_since_epoch());
    EXPECT_EQ(seconds.count(), 1700000000) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Images, ExtractRoundTrip,
                         ::testing::Values(RoundTrip{"Cut", false, false},
                                           RoundTrip{"CutWithChecksum", true, false},
                                           RoundTrip{"FullSize", false, true},
                                           RoundTrip{"FullSizeWithChecksum", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Extract, ReadsAVolumeDeepInALargerFile) {
  const Built built;
  // A dump of a whole memory: 2 MiB of something else, the volume, then more behind it.
  const std::string dump = built.place.file("dump.bin");
  {
    std::ofstream out(dump, std::ios::binary);
    out << std::string(2 * 1048576, '\x5A') << read_text(built.image) << std::string(4096, '\xFF');
  }
  const ImageExtractReport report = extract_image({dump, 2 * 1048576, built.place.file("out")});
  EXPECT_TRUE(report.complete()) << joined_lines(report.problems);
  EXPECT_EQ(extracted_tree_of(built.place.path() / "out"), extracted_tree_of(built.source.path()));
  EXPECT_FALSE(extract_image({dump, 0, built.place.file("out2")}).complete());
}

TEST(Extract, UsesAFolderThatHoldsNoneOfItsNames) {
  const Built built;
  write_host_file(built.place.path() / "out" / "mine.txt", "kept\n");
  const ImageExtractReport report = built.extract();
  EXPECT_TRUE(report.complete()) << joined_lines(report.problems);
  EXPECT_EQ(read_text(built.place.path() / "out" / "mine.txt"), "kept\n");
}

// Folders nested deeper than an extract goes: the deepest ones it may write are written with
// their files; the first folder beyond is reported by its path in the volume and left out with
// what it holds.
TEST(Extract, StopsAtTheDeepestFolderItWrites) {
  const testing::FixedClock clock;
  const TempFolder source;
  const TempFolder place;
  fs::path deepest = source.path();
  // A small limit, as a crafted image meets the real one.
  constexpr std::size_t Limit = 3;
  for (std::size_t level = 0; level < Limit + 2; ++level) {
    deepest /= "d";
    if (level + 1 == Limit) write_host_file(deepest / "last.txt", "written\n");
  }
  write_host_file(deepest / "beyond.txt", "not written\n");
  ImageBuildRequest request;
  request.source_folder = source.path().string();
  request.output_file = place.file("deep.img");
  request.target_size_text = "4";
  testing::ErrorText notifier;
  ASSERT_TRUE(make_image(request, notifier)) << notifier.errors;

  const ImageExtractReport report = extract_image({request.output_file, 0, place.file("out"), Limit});
  std::string beyond;
  for (std::size_t level = 0; level <= Limit; ++level) beyond += "/d";
  ASSERT_EQ(report.problems.size(), 1u) << joined_lines(report.problems);
  EXPECT_EQ(report.problems[0],
            beyond + ": not extracted: folders nested more than 3 deep are not written");
  EXPECT_EQ(report.folders, Limit);
  EXPECT_EQ(report.files, 1u);
  EXPECT_EQ(report.skipped, 1u);
  fs::path written = place.path() / "out";
  for (std::size_t level = 0; level < Limit; ++level) written /= "d";
  EXPECT_EQ(read_text(written / "last.txt"), "written\n");
  EXPECT_FALSE(fs::exists(written / "d"));
}

// A name the image would write is there already, as a file or as a link planted to lead out:
// nothing at all is written, and what the link leads to stays as it was.
TEST(Extract, RefusesAFolderThatHoldsOneOfItsNames) {
  const Built built;
  write_host_file(built.place.path() / "victim", "victim\n");
  fs::create_directories(built.place.path() / "out");
  fs::create_symlink(built.place.path() / "victim", built.place.path() / "out" / "c.txt");
  write_host_file(built.place.path() / "out2" / "dir", "a file where the image has a folder\n");
  for (const char* folder : {"out", "out2"}) {
    const ImageExtractReport report = built.extract(folder);
    EXPECT_FALSE(report.complete()) << folder;
    EXPECT_NE(joined_lines(report.problems).find("is there already"), std::string::npos)
        << joined_lines(report.problems);
    EXPECT_EQ(report.files + report.folders, 0u) << folder;
    EXPECT_EQ(testing::names_in(built.place.path() / folder).size(), 1u) << folder;
  }
  EXPECT_EQ(read_text(built.place.path() / "victim"), "victim\n");
}

// A top-level name longer than the host takes (257 bytes of UTF-8 in 128 UTF-16 units, as a
// stick made on Windows may hold): that one is skipped with the host's cause, the rest written.
TEST(Extract, SkipsATopLevelNameTheHostCanNotHold) {
  if (host_has_windows_names()) GTEST_SKIP() << "Windows takes 255 UTF-16 units, this name too";
  const testing::FixedClock clock;
  const TempFolder source;
  const TempFolder place;
  std::string name;
  for (int i = 0; i < 127; ++i) name += "\xC3\xA9";  // é: 254 bytes, the most a host takes with one more
  name += "a";
  write_host_file(source.path() / name, "long\n");
  write_host_file(source.path() / "z.txt", "kept\n");
  write_host_file(source.path() / "dir" / "inner.txt", "inner\n");
  ImageBuildRequest request;
  request.source_folder = source.path().string();
  request.output_file = place.file("long.img");
  request.target_size_text = "4";
  testing::ErrorText notifier;
  ASSERT_TRUE(make_image(request, notifier)) << notifier.errors;
  // Its ten long-name entries lie before its short one, the one with its last units first; the
  // 128th unit ("a") is the eleventh of that entry.
  ImageBytes image(request.output_file);
  const Layout layout = testing::read_layout(request.output_file, fs::file_size(request.output_file));
  image.write(testing::entry_position(layout, "/" + name) - 10 * 32 + 24, {0xE5, 0x65});  // U+65E5
  const std::string stored = name.substr(0, name.size() - 1) + "\xE6\x97\xA5";

  const ImageExtractReport report = extract_image({request.output_file, 0, place.file("out")});
  ASSERT_EQ(report.problems.size(), 1u) << joined_lines(report.problems);
  EXPECT_EQ(report.problems[0], "\"" + (place.path() / "out" / stored).string() +
                                    "\": can not create the file: " + std::strerror(ENAMETOOLONG));
  EXPECT_EQ(report.skipped, 1u);
  EXPECT_EQ(report.files, 2u);
  EXPECT_EQ(read_text(place.path() / "out" / "z.txt"), "kept\n");
  EXPECT_EQ(read_text(place.path() / "out" / "dir" / "inner.txt"), "inner\n");
}

// ------------------------------------------------------------------ hostile images

void set_short_name(ImageBytes& image, const Layout& layout, const std::string& path,
                    const char (&name)[12]) {
  image.write(testing::entry_position(layout, path),
              std::vector<std::uint8_t>(name, name + 11));
}

void set_size(ImageBytes& image, const Layout& layout, const std::string& path, std::uint32_t size) {
  std::vector<std::uint8_t> bytes(4);
  store_le32(bytes.data(), size);
  image.write(testing::entry_position(layout, path) + 28, bytes);
}

void set_first_cluster(ImageBytes& image, const Layout& layout, const std::string& path,
                       std::uint32_t cluster) {
  std::vector<std::uint8_t> bytes(2);
  store_le16(bytes.data(), static_cast<std::uint16_t>(cluster));
  image.write(testing::entry_position(layout, path) + 26, bytes);
}

// The one long-name entry of "/Long name.txt" (it has 13 characters) made to hold `units`.
void set_long_name(ImageBytes& image, const Layout& layout, const std::u16string& units) {
  static const std::size_t offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  const std::uint64_t at = testing::entry_position(layout, "/Long name.txt") - 32;
  for (std::size_t i = 0; i < 13; ++i) {
    const std::uint16_t unit = i < units.size() ? units[i] : i == units.size() ? 0 : 0xFFFF;
    image.write(at + offsets[i], {static_cast<std::uint8_t>(unit), static_cast<std::uint8_t>(unit >> 8)});
  }
}

struct HostileCase {
  const char* name;
  std::function<void(ImageBytes&, const Layout&)> damage;
  const char* problem;  // a part of the problem reported
  const char* missing;  // the entry of the tree not written ("" for none)
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileImage : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileImage, WritesWhatCanBeReadAndNothingOutside) {
  const HostileCase& c = GetParam();
  const Built built;
  ImageBytes image(built.image);
  c.damage(image, built.layout());

  const ImageExtractReport report = built.extract();
  EXPECT_FALSE(report.complete());
  EXPECT_NE(joined_lines(report.problems).find(c.problem), std::string::npos) << joined_lines(report.problems);
  // Nothing beside the image and the folder named, and nothing there but what the tree holds.
  EXPECT_EQ(testing::names_in(built.place.path()), (std::vector<std::string>{"nand.img", "out"}));
  std::map<std::string, std::string> expected = extracted_tree_of(built.source.path());
  const std::map<std::string, std::string> extracted = extracted_tree_of(built.place.path() / "out");
  std::uint64_t bytes = 0;
  for (const auto& [path, content] : extracted) {
    bytes += content.size();
    if (expected.count(path) != 0 && content == expected.at(path)) continue;
    // A renamed entry: its content is one of the tree's files, under a name the damage gave.
    EXPECT_TRUE(path.find('/') == std::string::npos) << path;
  }
  EXPECT_LE(bytes, fs::file_size(built.image));
  if (*c.missing != '\0') {
    EXPECT_EQ(extracted.count(c.missing), 0u) << c.missing;
  }
  for (const char* kept : {"dir/inner.txt", "empty folder", "Long name.txt"}) {
    if (std::string(kept) == c.missing) continue;
    EXPECT_EQ(extracted.count(kept), 1u) << kept;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileImage,
    ::testing::Values(
        HostileCase{"LongNameDotDot",
                    [](ImageBytes& image, const Layout& layout) { set_long_name(image, layout, u".."); },
                    "not extracted: its name is \"..\"", "Long name.txt"},
        HostileCase{"LongNameDot",
                    [](ImageBytes& image, const Layout& layout) { set_long_name(image, layout, u"."); },
                    "not extracted: its name is \".\"", "Long name.txt"},
        HostileCase{"ShortNameWithSlash",
                    [](ImageBytes& image, const Layout& layout) {
                      set_short_name(image, layout, "/a.txt", "X/Y     TXT");
                    },
                    "not extracted: its name holds a path separator", "a.txt"},
        HostileCase{"ShortNameWithBackslash",
                    [](ImageBytes& image, const Layout& layout) {
                      set_short_name(image, layout, "/a.txt", "A\\..    TXT");
                    },
                    "not extracted: its name holds a path separator", "a.txt"},
        HostileCase{"ShortNameOfSpaces",
                    [](ImageBytes& image, const Layout& layout) {
                      set_short_name(image, layout, "/c.txt", "           ");
                    },
                    "not extracted: its name is empty", "c.txt"},
        HostileCase{"ShortNameWithWindowsCharacter",
                    [](ImageBytes& image, const Layout& layout) {
                      set_short_name(image, layout, "/c.txt", "C:      TXT");
                    },
                    "which Windows refuses", "c.txt"},
        HostileCase{"ChainLoops",
                    [](ImageBytes& image, const Layout& layout) {
                      const std::uint32_t first = testing::nth_cluster(image, layout, "/b.bin", 0);
                      const std::uint32_t last = testing::nth_cluster(image, layout, "/b.bin", 2);
                      testing::set_fat_entry(image, layout, last, first);
                    },
                    "its chain loops back", "b.bin"},
        HostileCase{"CrossLinked",
                    [](ImageBytes& image, const Layout& layout) {
                      set_first_cluster(image, layout, "/c.txt",
                                        testing::nth_cluster(image, layout, "/b.bin", 1));
                    },
                    "is also used by", ""},
        HostileCase{"ChainLongerThanSize",
                    [](ImageBytes& image, const Layout& layout) { set_size(image, layout, "/b.bin", 10); },
                    "its chain holds 3 clusters", "b.bin"},
        HostileCase{"SizeBeyondTheVolume",
                    [](ImageBytes& image, const Layout& layout) {
                      set_size(image, layout, "/b.bin", 0xFFFFFFFF);
                    },
                    "needs", "b.bin"},
        HostileCase{"FolderIntoItsOwnParent",
                    [](ImageBytes& image, const Layout& layout) {
                      // "/dir/deeper" made to lead back to "/dir": a cycle of folders.
                      set_first_cluster(image, layout, "/dir/deeper",
                                        layout.entries.at("/dir").first_cluster);
                    },
                    "is also used by", "dir/deeper/empty"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostNames, RefusedAsTheHostWould) {
  struct Case {
    const char* name;
    bool windows;
    const char* refusal;  // a part of it; "" when the name is taken
  };
  const Case cases[] = {
      {"a.txt", false, ""},          {"a.txt", true, ""},
      {"", false, "empty"},          {".", false, "\".\""},
      {"..", true, "\"..\""},        {"a/b", false, "separator"},
      {"a\\b", false, "separator"},  {"a:b", false, "Windows refuses"},
      {"a?", false, "Windows refuses"}, {"tab\tname", false, "control"},
      {"CON", false, ""},            {"CON", true, "device name"},
      {"con.txt", true, "device name"}, {"Lpt1", true, "device name"},
      {"COM9 .c", true, "device name"}, {"CONSOLE", true, ""},
      {"COM10", true, ""},           {"name.", true, "dot or a space"},
      {"name.", false, ""},          {"..a", true, ""},
  };
  for (const Case& c : cases) {
    const std::string refusal = host_name_refusal(c.name, c.windows);
    if (*c.refusal == '\0') {
      EXPECT_EQ(refusal, "") << c.name;
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.name << ": " << refusal;
    }
  }
}

}  // namespace
}  // namespace dovrel

// What a build reports about itself beside its messages: a stable kind for each way it fails,
// what the exclude patterns left out (names they take are never checked), and the length of a
// full-size output, whose tail is a hole and whose checksum follows the whole volume.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "builder/build_summary_text.h"
#include "builder/image_build_request.h"
#include "readback/image_list.h"
#include "builder/make_action.h"
#include "platform/little_endian.h"
#include "tests/support/build_notifiers.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

namespace fs = std::filesystem;
using testing::write_host_file;

// Keeps only the error texts, one to a line, so that a failed expectation can print why the build
// ended; warnings and other message kinds are dropped.
class Quiet : public MakeNotifier {
 public:
  void notify(MessageKind kind, const std::string& text) override {
    if (kind == MessageKind::Error) errors += text + "\n";
  }
  void warn(const std::string&) override {}
  std::string errors;
};

// One build ready to run: a test changes `request` or fills `source`, calls run(), then reads
// `summary` and `notifier`. The output goes to a second temporary folder because an output inside
// the source is itself a failure, which the OutputInSource case brings about on purpose.
struct Build {
  testing::FixedClock clock;
  testing::TempFolder source;
  testing::TempFolder place;
  ImageBuildRequest request;
  BuildSummary summary;
  Quiet notifier;

  Build() {
    request.source_folder = source.path().string();
    request.output_file = place.file("nand.img");
    request.target_size_text = "4";
    request.volume_label = "KINDS";
    request.start_offset_text = "1";
  }
  // No progress object is passed, so nothing can ask this build to stop: Generated and Failed are
  // the outcomes the tests expect.
  BuildOutcome run() { return run_make_action(request, notifier, nullptr, &summary); }
};

struct KindCase {
  const char* name;
  // Runs after the Build has its working defaults and a.txt is in the source, so a case changes
  // just the one thing that should make the build fail.
  std::function<void(Build&)> set_up;
  const char* kind;
};

// gtest finds this overload through the parameter's namespace and prints the case name; without it
// a failure would show the struct as raw bytes.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }

class ErrorKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(ErrorKind, NamesTheCause) {
  Build build;
  write_host_file(build.source.path() / "a.txt", "a");
  GetParam().set_up(build);
  EXPECT_EQ(build.run(), BuildOutcome::Failed);
  // Must be an ASSERT: the next statement dereferences the optional, which is empty if the build
  // gave no cause.
  ASSERT_TRUE(build.summary.error_kind.has_value()) << build.notifier.errors;
  EXPECT_STREQ(build_error_name(*build.summary.error_kind), GetParam().kind)
      << build.notifier.errors;
}

// Two rows reach no_space by different ways: an offset of 4 takes the whole 4 MiB target, while
// "big" is 4 << 20 = 4,194,304 bytes against a volume of 3 MiB. "TWELVE CHARS" is 12 characters,
// one more than a FAT label holds. NamesEqualButForCase depends on the a.txt that the test body
// writes first.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorKind,
    ::testing::Values(
        KindCase{"NoSource", [](Build& b) { b.request.source_folder.clear(); }, "invalid_request"},
        KindCase{"SizeNotOffered", [](Build& b) { b.request.target_size_text = "5"; }, "invalid_request"},
        KindCase{"NoRoomLeft", [](Build& b) { b.request.start_offset_text = "4"; }, "no_space"},
        KindCase{"MissingSource", [](Build& b) { b.request.source_folder += "/missing"; }, "source_missing"},
        KindCase{"OutputInSource",
                 [](Build& b) { b.request.output_file = (b.source.path() / "x.img").string(); },
                 "output_in_source"},
        KindCase{"LabelTooLong", [](Build& b) { b.request.volume_label = "TWELVE CHARS"; }, "label_refused"},
        KindCase{"FilesDoNotFit",
                 [](Build& b) { write_host_file(b.source.path() / "big", std::string(4 << 20, 'x')); },
                 "no_space"},
        KindCase{"NameEndsInADot", [](Build& b) { write_host_file(b.source.path() / "a.", "x"); },
                 "name_refused"},
        KindCase{"NamesEqualButForCase",
                 [](Build& b) { write_host_file(b.source.path() / "A.TXT", "x"); }, "name_refused"},
        KindCase{"OutputFolderMissing",
                 [](Build& b) { b.request.output_file = b.place.file("no/such/folder/nand.img"); },
                 "output_unwritable"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Excludes, LeaveOutWhatTheyNameWithoutCheckingIt) {
  Build build;
  write_host_file(build.source.path() / "keep.txt", "kept");
  // The name ends in a dot, which fails a build as name_refused in the table above, so a Generated
  // outcome shows that nothing below an excluded folder is checked.
  write_host_file(build.source.path() / ".git" / "name the volume refuses.", "x");
  write_host_file(build.source.path() / "docs" / "a.tmp", "x");
  write_host_file(build.source.path() / "docs" / "b.txt", "kept");
  write_host_file(build.source.path() / "backup~", "x");
  for (const char* pattern : {".git", "docs/*.tmp", "*~"}) ASSERT_TRUE(build.request.excludes.add(pattern));
  ASSERT_EQ(build.run(), BuildOutcome::Generated) << build.notifier.errors;
  // The three are the .git folder, docs/a.tmp and backup~. An excluded folder counts once, and the
  // file inside it adds nothing.
  EXPECT_EQ(build.summary.excluded, 3u);
  EXPECT_EQ(build.summary.files, 2u);
  const ImageListing listing = list_image(build.request.output_file, 0);
  std::string paths;
  for (const ListedEntry& entry : listing.entries) paths += entry.path + "\n";
  // docs stays although one of its files was left out. The entries are joined in the order the
  // listing gives them, so this checks the order too.
  EXPECT_EQ(paths, "/docs\n/docs/b.txt\n/keep.txt\n");
}

// Reads in binary mode so that no platform translates line ends. A file that can not be opened
// gives an empty string, not an error.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Builds the same tree twice, cut and full-size, and makes the expected full-size file out of the
// cut one. The two requests may differ in nothing but full_size and the output path, since the
// files are compared byte for byte.
TEST(FullSize, IsTheCutImagePaddedWithTheChecksumBehind) {
  for (const bool checksum : {false, true}) {
    Build cut;
    write_host_file(cut.source.path() / "a.txt", std::string(3000, 'a'));
    cut.request.add_checksum = checksum;
    ASSERT_EQ(cut.run(), BuildOutcome::Generated) << cut.notifier.errors;
    Build full;
    write_host_file(full.source.path() / "a.txt", std::string(3000, 'a'));
    full.request.add_checksum = checksum;
    full.request.full_size = true;
    ASSERT_EQ(full.run(), BuildOutcome::Generated) << full.notifier.errors;

    const std::uint64_t volume = 3u * 1048576;  // 4 MiB less 2 % less the 1 MiB offset
    const std::uint64_t tail = checksum ? 4 : 0;
    EXPECT_EQ(full.summary.declared_sectors * 512, volume);
    EXPECT_EQ(full.summary.output_bytes, volume + tail);
    EXPECT_TRUE(full.summary.full_size);
    EXPECT_EQ(cut.summary.output_bytes, cut.summary.image_bytes + tail);
    // The cut file's last `tail` bytes are set aside, the rest is filled with zeros up to the
    // volume's length, and the same bytes go behind it. The padding must therefore leave the
    // checksum unchanged. Without a checksum `tail` is 0, and substr at the very end gives an
    // empty string.
    std::string expected = file_bytes(cut.request.output_file);
    const std::string sum = expected.substr(expected.size() - tail);
    expected.resize(expected.size() - tail);
    expected.resize(volume, '\0');
    expected += sum;
    EXPECT_EQ(file_bytes(full.request.output_file), expected) << (checksum ? "with" : "without");
  }
}

// The summary gives the length of the file written, cut or full-size, in every form it is shown.
TEST(FullSize, SummaryGivesTheLengthWritten) {
  for (const bool full_size : {false, true}) {
    for (const bool checksum : {false, true}) {
      SCOPED_TRACE(std::string(full_size ? "full size" : "cut") + (checksum ? ", checksum" : ""));
      Build build;
      write_host_file(build.source.path() / "a.txt", std::string(3000, 'a'));
      build.request.add_checksum = checksum;
      build.request.full_size = full_size;
      ASSERT_EQ(build.run(), BuildOutcome::Generated) << build.notifier.errors;
      // The length comes from the file system, so the summary is checked against the file itself
      // and not against its own fields.
      const std::uint64_t written = fs::file_size(build.request.output_file);
      const std::uint64_t image = written - (checksum ? 4 : 0);
      // Only a full-size image has a length known from the volume; a cut one ends at the last
      // sector written.
      if (full_size) {
        EXPECT_EQ(image, build.summary.declared_sectors * 512);
      }
      const BuildSummary& summary = build.summary;
      EXPECT_EQ(summary.output_bytes, written);
      EXPECT_EQ(summary.image_bytes, image);
      // The length with checksum is given even when none was appended, so the 4 is added in all
      // four combinations.
      EXPECT_EQ(summary.image_bytes_with_checksum, image + 4);
      const std::string with = std::to_string(image + 4);
      EXPECT_NE(summary_text(summary).find("image length:      " + std::to_string(image) +
                                           " bytes without checksum, " + with + " with\n"),
                std::string::npos)
          << summary_text(summary);
      // The error text is empty because a generated build's JSON does not use it. The search below
      // needs the two lengths side by side, so it fixes their order as well as their values.
      const std::string json =
          outcome_json(BuildOutcome::Generated, build.request.output_file, summary, "");
      EXPECT_NE(json.find("\"image_bytes\":" + std::to_string(image) +
                          ",\"image_bytes_with_checksum\":" + with + ","),
                std::string::npos)
          << json;
    }
  }
}

}  // namespace
}  // namespace dovrel

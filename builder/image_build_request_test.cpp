#include "builder/image_build_request.h"
#include "builder/tree_import.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "builder/make_action.h"
#include "device/image_device.h"
#include "platform/host_file.h"
#include "platform/little_endian.h"
#include "tests/support/declared_programs.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/permission_override.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::names_in;
using testing::TempFolder;

// --- parse_decimal -------------------------------------------------------------------------

struct DecimalCase {
  const char* text;
  std::optional<std::int32_t> value;
};

std::ostream& operator<<(std::ostream& out, const DecimalCase& c) {
  return out << '"' << c.text << '"';
}

class ParseDecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ParseDecimalTest, ReadsLeadingDecimal) {
  EXPECT_EQ(parse_decimal(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    BuildRequest, ParseDecimalTest,
    ::testing::Values(DecimalCase{"64", 64}, DecimalCase{"12abc", 12}, DecimalCase{"", 0},
                      DecimalCase{"abc", 0}, DecimalCase{"0", 0}, DecimalCase{"007", 7},
                      DecimalCase{"  64", 64}, DecimalCase{"\t\n\v\f\r 9", 9},
                      DecimalCase{"64 ", 64}, DecimalCase{"1 2", 1}, DecimalCase{"12.5", 12},
                      DecimalCase{"0x10", 0}, DecimalCase{"+5", 5}, DecimalCase{"-5", -5},
                      DecimalCase{"  -17x", -17}, DecimalCase{"+", 0}, DecimalCase{"-", 0},
                      DecimalCase{"- 5", 0}, DecimalCase{"+-5", 0}, DecimalCase{"x12", 0},
                      DecimalCase{"2147483647", INT32_MAX}, DecimalCase{"-2147483648", INT32_MIN},
                      DecimalCase{"0000000000000000000000000001", 1},
                      DecimalCase{"2147483648", std::nullopt},
                      DecimalCase{"-2147483649", std::nullopt},
                      DecimalCase{"99999999999999999999999", std::nullopt},
                      DecimalCase{"4294967296", std::nullopt}));

// --- output_folder -------------------------------------------------------------------------

struct FolderCase {
  const char* output_file;
  const char* folder;
};

std::ostream& operator<<(std::ostream& out, const FolderCase& c) {
  return out << '"' << c.output_file << '"';
}

class OutputFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(OutputFolderTest, DriveAndFolderWithoutTheLastCharacter) {
  EXPECT_EQ(output_folder(GetParam().output_file), GetParam().folder) << GetParam().output_file;
}

INSTANTIATE_TEST_SUITE_P(
    BuildRequest, OutputFolderTest,
    ::testing::Values(FolderCase{"C:\\data\\nand.img", "C:\\data"}, FolderCase{"nand.img", ""},
                      FolderCase{"C:\\nand.img", "C:"}, FolderCase{"C:/data/nand.img", "C:/data"},
                      FolderCase{"/tmp/out/nand.img", "/tmp/out"},
                      FolderCase{"data/sub\\nand.img", "data/sub"},
                      FolderCase{"data\\sub/nand.img", "data\\sub"}, FolderCase{"/nand.img", ""},
                      FolderCase{"C:\\data\\", "C:\\data"},
                      FolderCase{"C:\\data\\\\", "C:\\data\\"},
                      FolderCase{"C:\\data\\sub\\", "C:\\data\\sub"},
                      // A drive without a folder loses its colon, as the split gives it.
                      FolderCase{"C:nand.img", "C"}, FolderCase{"C:", "C"}, FolderCase{"", ""},
                      FolderCase{"\\\\server\\share\\nand.img", "\\\\server\\share"},
                      FolderCase{"dir.d/nand", "dir.d"}));

// --- derived sizes -------------------------------------------------------------------------

struct ClusterCase {
  std::int32_t usable_mib;
  std::uint32_t cluster_bytes;
};

std::ostream& operator<<(std::ostream& out, const ClusterCase& c) {
  return out << "usable " << c.usable_mib;
}

class ClusterSizeTest : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(ClusterSizeTest, FollowsTheLadder) {
  EXPECT_EQ(cluster_size_for(GetParam().usable_mib), GetParam().cluster_bytes)
      << GetParam().usable_mib;
}

INSTANTIATE_TEST_SUITE_P(
    BuildRequest, ClusterSizeTest,
    ::testing::Values(ClusterCase{0, 512}, ClusterCase{1, 512}, ClusterCase{64, 512},
                      ClusterCase{65, 1024}, ClusterCase{128, 1024}, ClusterCase{129, 2048},
                      ClusterCase{256, 2048}, ClusterCase{257, 4096}, ClusterCase{8192, 4096},
                      ClusterCase{8193, 8192}, ClusterCase{16384, 8192}, ClusterCase{16385, 16384},
                      ClusterCase{32768, 16384}, ClusterCase{32769, 0}, ClusterCase{INT32_MAX, 0},
                      // Compared unsigned: every negative value is huge.
                      ClusterCase{-1, 0}, ClusterCase{-64, 0}, ClusterCase{INT32_MIN, 0}));

struct UsableCase {
  std::int32_t target_mib, offset_mib;
  std::int64_t usable_mib;
  std::uint32_t cluster_bytes;
};

std::ostream& operator<<(std::ostream& out, const UsableCase& c) {
  return out << "target " << c.target_mib << " offset " << c.offset_mib;
}

class UsableSizeTest : public ::testing::TestWithParam<UsableCase> {};

TEST_P(UsableSizeTest, TwoPercentAndTheOffsetAreSetAside) {
  const UsableCase& c = GetParam();
  EXPECT_EQ(usable_mib_for(c.target_mib, c.offset_mib), c.usable_mib);
  EXPECT_EQ(cluster_size_for(static_cast<std::int32_t>(c.usable_mib)), c.cluster_bytes);
}

INSTANTIATE_TEST_SUITE_P(
    BuildRequest, UsableSizeTest,
    ::testing::Values(UsableCase{4, 1, 3, 512}, UsableCase{64, 1, 62, 512},
                      UsableCase{128, 1, 125, 1024}, UsableCase{256, 1, 250, 2048},
                      UsableCase{512, 1, 501, 4096}, UsableCase{4096, 1, 4014, 4096},
                      UsableCase{8192, 1, 8028, 4096}, UsableCase{16384, 1, 16056, 8192},
                      UsableCase{32768, 1, 32112, 16384}, UsableCase{64, 0, 63, 512},
                      UsableCase{16384, 0, 16057, 8192}, UsableCase{4, 2, 2, 512},
                      UsableCase{4, 4, 0, 512}, UsableCase{4, 5, -1, 0},
                      UsableCase{32768, 32113, 0, 512}));

// --- make_image ----------------------------------------------------------------------------

using Message = std::pair<MessageKind, std::string>;

class RequestNotifier : public BuildNotifier {
 public:
  void notify(MessageKind kind, const std::string& text) override {
    messages.emplace_back(kind, text);
  }
  void warn(const std::string& text) override { warnings.push_back(text); }
  std::vector<Message> messages;
  std::vector<std::string> warnings;  // the device's host write errors, shown at once
};

std::string describe_messages(const std::vector<Message>& messages) {
  std::string text;
  for (const auto& [kind, message] : messages) {
    text += (kind == MessageKind::Error ? "Error: " : "Information: ") + message + "\n";
  }
  return text;
}

using testing::read_host_bytes;

void write_text_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Files whose name marks them as a build's temporary image, anywhere below `folder`.
std::vector<std::string> stray_files(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".dovrel-", 0) == 0) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

std::uint32_t word_sum(const Bytes& bytes, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 4 <= length; i += 4) sum += load_le32(&bytes[i]);
  return sum;
}

// fsck.fat -n must find nothing wrong: exit status 0 (the boot sector's label copy follows the
// label entry, so not even the label is reported).
void expect_fsck_clean(const std::string& image) {
  TempFolder scratch;
  std::string report;
  const int status = testing::fsck_image(image, scratch.file("padded.img"), report);
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report.find("label"), std::string::npos) << report;
}

// A source folder and an output path beside it, in a fresh temporary folder; the request starts
// with the dialog's defaults.
class MakeImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(source_);
    request_.source_folder = source_;
    request_.output_file = output_;
    request_.target_size_text = "4";
    request_.volume_label = "MERIDOX";
    request_.start_offset_text = "1";
  }

  bool make() { return make_image(request_, notifier_); }
  std::string generated() const { return "\"" + request_.output_file + "\" was generated"; }

  TempFolder folder_;
  std::string source_ = folder_.file("source");
  std::string output_ = folder_.file("nand.img");
  ImageBuildRequest request_;
  RequestNotifier notifier_;
};

// Each refused request shows exactly one Error and touches no file: an existing output file
// keeps its content.
struct RefusalCase {
  const char* what;
  const char* source;  // "{src}" stands for the test's source folder, "{tmp}" for its parent
  const char* output;  // likewise
  const char* size;
  const char* offset;
  const char* label;
  const char* message;  // "{…}" placeholders as above
};

std::string expand_paths(std::string text, const std::string& source, const std::string& tmp) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{src}", source},
                                   std::pair<std::string, std::string>{"{tmp}", tmp}}) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  }
  return text;
}

std::ostream& operator<<(std::ostream& out, const RefusalCase& c) { return out << c.what; }

class RefusedRequestTest : public MakeImageTest,
                           public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedRequestTest, ShowsOneErrorAndTouchesNoFile) {
  const RefusalCase& c = GetParam();
  const std::string tmp = folder_.path().string();
  write_text_file(folder_.file("regular.txt"), "a file, not a folder");
  std::filesystem::create_directory(source_ + "/sub");
  request_.source_folder = expand_paths(c.source, source_, tmp);
  request_.output_file = expand_paths(c.output, source_, tmp);
  request_.target_size_text = c.size;
  request_.start_offset_text = c.offset;
  request_.volume_label = c.label;
  if (!request_.output_file.empty() &&
      std::filesystem::is_directory(std::filesystem::path(request_.output_file).parent_path())) {
    write_text_file(request_.output_file, "earlier image");
  }

  EXPECT_FALSE(make()) << c.what;
  ASSERT_EQ(notifier_.messages.size(), 1u) << c.what << "\n" << describe_messages(notifier_.messages);
  EXPECT_EQ(notifier_.messages[0].first, MessageKind::Error) << c.what;
  EXPECT_EQ(notifier_.messages[0].second, expand_paths(c.message, source_, tmp)) << c.what;
  if (!request_.output_file.empty() && std::filesystem::exists(request_.output_file)) {
    const Bytes kept = read_host_bytes(request_.output_file);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier image") << c.what;
  }
  EXPECT_EQ(stray_files(folder_.path()), std::vector<std::string>{}) << c.what;
}

constexpr const char* NoSource = "Please select source directory!";
constexpr const char* NoOutput = "Please select output file !";
// The described text, then the file it is about.
constexpr const char* SameFolder =
    "Error : Please select other Directory for destination! The output file "
    "\"{src}/nand.img\" lies in the source directory.";
constexpr const char* BadSize5 =
    "Target memory size \"5\" is not one of 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, "
    "8192, 16384, 32768 Mbyte!";

INSTANTIATE_TEST_SUITE_P(
    BuildRequest, RefusedRequestTest,
    ::testing::Values(
        // The three first checks, in their order.
        RefusalCase{"empty source and output", "", "", "4", "1", "MERIDOX", NoSource},
        RefusalCase{"empty source", "", "{tmp}/nand.img", "4", "1", "MERIDOX", NoSource},
        RefusalCase{"empty source, bad size", "", "{tmp}/nand.img", "5", "1", "MERIDOX", NoSource},
        RefusalCase{"empty output", "{src}", "", "4", "1", "MERIDOX", NoOutput},
        RefusalCase{"empty output, bad size", "{src}", "", "5", "-1", "MERIDOX", NoOutput},
        RefusalCase{"output inside the source", "{src}", "{src}/nand.img", "4", "1", "MERIDOX",
                    SameFolder},
        RefusalCase{"same folder before a bad size", "{src}", "{src}/nand.img", "5", "1", "MERIDOX",
                    SameFolder},
        RefusalCase{"same folder before a missing source", "{tmp}/gone", "{tmp}/gone/nand.img", "4",
                    "1", "MERIDOX",
                    "Error : Please select other Directory for destination! The output file "
                    "\"{tmp}/gone/nand.img\" lies in the source directory."},
        // Checks added before any file is touched.
        RefusalCase{"size not offered", "{src}", "{tmp}/nand.img", "5", "1", "MERIDOX", BadSize5},
        RefusalCase{"size empty", "{src}", "{tmp}/nand.img", "", "1", "MERIDOX",
                    "Target memory size \"\" is not one of 4, 8, 16, 32, 64, 128, 256, 512, "
                    "1024, 2048, 4096, 8192, 16384, 32768 Mbyte!"},
        RefusalCase{"size too large for 32 bits", "{src}", "{tmp}/nand.img", "4294967300", "1",
                    "MERIDOX",
                    "Target memory size \"4294967300\" is not one of 4, 8, 16, 32, 64, 128, 256, "
                    "512, 1024, 2048, 4096, 8192, 16384, 32768 Mbyte!"},
        RefusalCase{"negative offset", "{src}", "{tmp}/nand.img", "4", "-1", "MERIDOX",
                    "Start offset \"-1\" is out of range!"},
        RefusalCase{"offset too large for 32 bits", "{src}", "{tmp}/nand.img", "4", "99999999999",
                    "MERIDOX", "Start offset \"99999999999\" is out of range!"},
        RefusalCase{"offset eats the whole memory", "{src}", "{tmp}/nand.img", "4", "4", "MERIDOX",
                    "Start offset of 4 Mbyte leaves no room for a volume on a 4 Mbyte memory "
                    "(2% invalid block is considered)!"},
        RefusalCase{"offset beyond the memory", "{src}", "{tmp}/nand.img", "4", "5", "MERIDOX",
                    "Start offset of 5 Mbyte leaves no room for a volume on a 4 Mbyte memory "
                    "(2% invalid block is considered)!"},
        RefusalCase{"offset eats the largest memory", "{src}", "{tmp}/nand.img", "32768", "32113",
                    "MERIDOX",
                    "Start offset of 32113 Mbyte leaves no room for a volume on a 32768 Mbyte "
                    "memory (2% invalid block is considered)!"},
        RefusalCase{"missing source", "{tmp}/gone", "{tmp}/nand.img", "4", "1", "MERIDOX",
                    "Source directory \"{tmp}/gone\" does not exist!"},
        RefusalCase{"source is a file", "{tmp}/regular.txt", "{tmp}/nand.img", "4", "1", "MERIDOX",
                    "Source directory \"{tmp}/regular.txt\" is not a directory!"},
        RefusalCase{"label outside code page 437", "{src}", "{tmp}/nand.img", "4", "1",
                    "\xE2\x82\xAC",
                    "Volume label \"\xE2\x82\xAC\" holds a character that code page 437 lacks!"},
        // Labels the volume would store as another label, or not at all.
        RefusalCase{"label too long", "{src}", "{tmp}/nand.img", "4", "1", "ABCDEFGHIJKL",
                    "Volume label \"ABCDEFGHIJKL\" can not be stored: it is longer than 11 "
                    "characters!"},
        RefusalCase{"label with a refused character", "{src}", "{tmp}/nand.img", "4", "1", "A*B",
                    "Volume label \"A*B\" can not be stored: a volume label can not hold \"*\"!"},
        RefusalCase{"label with a drive prefix", "{src}", "{tmp}/nand.img", "4", "1", "0:ABC",
                    "Volume label \"0:ABC\" can not be stored: a volume label can not hold \":\"!"},
        // A DEL would be invisible between the quotes.
        RefusalCase{"label with a DEL", "{src}", "{tmp}/nand.img", "4", "1", "A\x7f" "B",
                    "Volume label \"A\x7f" "B\" can not be stored: a volume label can not hold "
                    "\"\\x7f\"!"},
        RefusalCase{"label with a tab", "{src}", "{tmp}/nand.img", "4", "1", "A\tB",
                    "Volume label \"A\tB\" can not be stored: it holds a control character!"},
        RefusalCase{"label without a capital", "{src}", "{tmp}/nand.img", "4", "1",
                    "\xC3\xA0",  // à: code page 437 has it, but not its capital
                    "Volume label \"\xC3\xA0\" can not be stored: the capital of \"\xC3\xA0\" is "
                    "not in code page 437!"},
        // An output anywhere inside the source tree, however it is spelt.
        RefusalCase{"output below the source", "{src}", "{src}/sub/nand.img", "4", "1", "MERIDOX",
                    "Output file \"{src}/sub/nand.img\" lies inside the source directory "
                    "\"{src}\"!"},
        RefusalCase{"output in the source spelt with a dot", "{src}", "{src}/./nand.img", "4", "1",
                    "MERIDOX",
                    "Output file \"{src}/./nand.img\" lies inside the source directory \"{src}\"!"},
        RefusalCase{"output in the source with a double separator", "{src}", "{src}//nand.img",
                    "4", "1", "MERIDOX",
                    "Output file \"{src}//nand.img\" lies inside the source directory \"{src}\"!"},
        RefusalCase{"source with a trailing separator", "{src}/", "{src}/nand.img", "4", "1",
                    "MERIDOX",
                    "Output file \"{src}/nand.img\" lies inside the source directory \"{src}/\"!"},
        RefusalCase{"output over a source file", "{src}", "{src}/sub/keep.txt", "4", "1", "MERIDOX",
                    "Output file \"{src}/sub/keep.txt\" lies inside the source directory "
                    "\"{src}\"!"}));

// The described check compares the output's own folder text with the source text; every other
// spelling of a folder inside the source is caught by identity, naming both paths.
TEST_F(MakeImageTest, SourceSpelledDifferentlyIsStillTheSameFolder) {
  std::filesystem::create_directory(folder_.file("other"));
  std::filesystem::create_directory_symlink(source_, folder_.file("alias"));
  struct Case {
    std::string source, output;
    bool inside;
  };
  const Case cases[] = {
      {source_ + "/", source_ + "/nand.img", true},
      {folder_.file("alias"), source_ + "/nand.img", true},
      {source_, folder_.file("alias") + "/nand.img", true},
      {source_, source_ + "/../source/nand.img", true},
      {folder_.file("other"), source_ + "/nand.img", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " / " + c.output);
    notifier_.messages.clear();
    request_.source_folder = c.source;
    request_.output_file = c.output;
    EXPECT_EQ(make(), !c.inside) << describe_messages(notifier_.messages);
    ASSERT_EQ(notifier_.messages.size(), 1u) << describe_messages(notifier_.messages);
    if (c.inside) {
      EXPECT_EQ(notifier_.messages[0],
                Message(MessageKind::Error, "Output file \"" + c.output +
                                                "\" lies inside the source directory \"" +
                                                c.source + "\"!"));
      EXPECT_EQ(names_in(source_), std::vector<std::string>{});
    }
    std::filesystem::remove(source_ + "/nand.img");
  }
}

// The output named as a file of the source tree: the file keeps its bytes.
TEST_F(MakeImageTest, OutputNamingASourceFileLeavesItAlone) {
  std::filesystem::create_directories(source_ + "/docs");
  write_text_file(source_ + "/docs/Readme.txt", "the only copy");
  request_.output_file = source_ + "/docs/Readme.txt";
  EXPECT_FALSE(make());
  ASSERT_EQ(notifier_.messages.size(), 1u) << describe_messages(notifier_.messages);
  EXPECT_NE(notifier_.messages[0].second.find("lies inside the source directory"), std::string::npos);
  const Bytes kept = read_host_bytes(source_ + "/docs/Readme.txt");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the only copy");
  EXPECT_EQ(names_in(source_ + "/docs"), std::vector<std::string>{"Readme.txt"});
}

// A relative source is shown as the absolute folder it stands for.
TEST_F(MakeImageTest, MessagesShowTheSourceAbsolute) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_.path());
  request_.source_folder = "gone";
  make();
  request_.source_folder = "source";
  write_text_file(source_ + "/a:b", "x");
  make();
  std::filesystem::current_path(previous);
  ASSERT_EQ(notifier_.messages.size(), 2u) << describe_messages(notifier_.messages);
  EXPECT_EQ(notifier_.messages[0].second,
            "Source directory \"" + folder_.file("gone") + "\" does not exist!");
  EXPECT_EQ(notifier_.messages[1].second,
            "can not store \"" + source_ + "/a:b\": its name holds \":\", which a FAT volume can "
            "not hold");
}

// A folder on the way that may not be searched hides the source: the host says why, rather than
// the source being called missing.
TEST_F(MakeImageTest, SourceBehindAFolderWithoutSearchPermission) {
  std::filesystem::create_directories(folder_.file("locked/inner"));
  std::filesystem::permissions(folder_.file("locked"), std::filesystem::perms::owner_read);
  testing::WithoutPermissionOverride held_to_mode_bits;
  request_.source_folder = folder_.file("locked/inner");
  const bool made = make();
  std::filesystem::permissions(folder_.file("locked"), std::filesystem::perms::owner_all);
  if (notifier_.messages.size() == 1 &&
      notifier_.messages[0].first == MessageKind::Information) {
    GTEST_SKIP() << "this process searches any folder";
  }
  EXPECT_FALSE(made);
  ASSERT_EQ(notifier_.messages.size(), 1u) << describe_messages(notifier_.messages);
  EXPECT_EQ(notifier_.messages[0].second, "Source directory \"" + folder_.file("locked/inner") +
                                              "\" can not be opened: " + std::strerror(EACCES));
  EXPECT_FALSE(std::filesystem::exists(output_));
}

TEST_F(MakeImageTest, OutputThatCannotBeCreatedIsAnError) {
  request_.output_file = folder_.file("no-such-folder/nand.img");
  EXPECT_FALSE(make());
  ASSERT_EQ(notifier_.messages.size(), 1u) << describe_messages(notifier_.messages);
  EXPECT_EQ(notifier_.messages[0],
            Message(MessageKind::Error,
                    "can not create \"" + request_.output_file + "\": " + std::strerror(ENOENT)));
  EXPECT_FALSE(std::filesystem::exists(folder_.file("no-such-folder")));
}

TEST_F(MakeImageTest, OutputThatIsAFolderIsAnError) {
  request_.output_file = folder_.file("a-folder");
  std::filesystem::create_directory(request_.output_file);
  EXPECT_FALSE(make());
  ASSERT_EQ(notifier_.messages.size(), 1u) << describe_messages(notifier_.messages);
  EXPECT_EQ(notifier_.messages[0].first, MessageKind::Error);
  EXPECT_EQ(
      notifier_.messages[0].second.rfind("can not create \"" + request_.output_file + "\": ", 0),
      0u)
      << notifier_.messages[0].second;
  EXPECT_TRUE(std::filesystem::is_directory(request_.output_file));
}

TEST_F(MakeImageTest, OutputHeldOpenElsewhereIsAnErrorAndKeepsItsContent) {
  write_text_file(output_, "someone else's");
  HostFile holder;
  ASSERT_TRUE(holder.open(output_, HostFile::Mode::Read));
  EXPECT_FALSE(make());
  ASSERT_EQ(notifier_.messages.size(), 1u) << describe_messages(notifier_.messages);
  EXPECT_EQ(notifier_.messages[0].first, MessageKind::Error);
  EXPECT_EQ(notifier_.messages[0].second.rfind("can not create \"" + output_ + "\": ", 0), 0u);
  EXPECT_EQ(holder.length(), 14u);
}

// Target 4 with offset 2 leaves 2 MiB: the estimate calls for FAT16, which comes out with too few
// clusters of 512 bytes; the volume is laid out as FAT12 instead (as mkfs.fat does), whatever
// the target that leaves 2 MiB.
TEST_F(MakeImageTest, TwoMibVolumeIsLaidOutAsFat12) {
  write_text_file(source_ + "/a.txt", "two MiB");
  for (const auto& [size, offset] : {std::pair{"4", "2"}, std::pair{"8", "6"}, std::pair{"16", "14"}}) {
    SCOPED_TRACE(std::string(size) + "/" + offset);
    request_.target_size_text = size;
    request_.start_offset_text = offset;
    notifier_.messages.clear();
    ASSERT_TRUE(make()) << describe_messages(notifier_.messages);
    const Bytes image = read_host_bytes(output_);
    ASSERT_GE(image.size(), 512u);
    EXPECT_EQ(load_le16(image.data() + 0x13), 4096u);  // 2 MiB of sectors
    EXPECT_EQ(load_le16(image.data() + 0x16), 13u);    // a FAT of 4,052 12-bit entries
    expect_fsck_clean(output_);
  }
}

// Runs `body` in a child process whose private mount namespace has a 128 KiB tmpfs at `folder`,
// so that writes there run out of space; the mount vanishes with the child. Answers the child's
// exit status, or -1 when such a mount cannot be made here.
template <typename Body>
int run_on_full_filesystem(const std::string& folder, Body body) {
  constexpr int CannotMount = 99;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=128k") != 0) {
      ::_exit(CannotMount);
    }
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == CannotMount ? -1 : WEXITSTATUS(status);
}

// A host write error while formatting (here: the disk is full) is reported as what it is, not as
// a size for which no FAT volume exists, and the image is not reported as generated.
TEST_F(MakeImageTest, WriteErrorWhileFormattingIsReportedAsSuch) {
  const std::string full = folder_.file("full");
  std::filesystem::create_directory(full);
  request_.output_file = full + "/nand.img";
  request_.target_size_text = "64";  // a 62 MiB FAT32 volume: its FAT alone is 496 KiB
  const int status = run_on_full_filesystem(full, [this]() {
    const std::vector<std::string>& warnings = notifier_.warnings;
    if (make()) return 1;
    if (notifier_.messages.size() != 1) return 2;
    const auto& [kind, text] = notifier_.messages[0];
    if (kind != MessageKind::Error) return 3;
    if (text.find("No FAT volume fits") != std::string::npos) return 4;
    if (text.find(request_.output_file) == std::string::npos) return 5;
    if (warnings.empty() || warnings[0].find(std::strerror(ENOSPC)) == std::string::npos) {
      return 6;
    }
    return 0;
  });
  if (status == -1) GTEST_SKIP() << "no private tmpfs can be mounted here";
  EXPECT_EQ(status, 0) << "failed check number " << status;
}

// The build writes into a temporary file beside the output, a name the user never gave: a host
// write warning on the way to the user names the output instead.
TEST_F(MakeImageTest, WriteWarningNamesTheOutputNotTheTemporaryFile) {
  struct WarningNotifier : MakeNotifier {
    void notify(MessageKind, const std::string&) override {}
    void warn(const std::string& text) override { warnings.push_back(text); }
    std::vector<std::string> warnings;
  };
  const std::string full = folder_.file("full");
  std::filesystem::create_directory(full);
  request_.output_file = full + "/nand.img";
  request_.target_size_text = "64";  // its FAT alone does not fit in the 128 KiB
  const int status = run_on_full_filesystem(full, [this]() {
    WarningNotifier notifier;
    if (run_make_action(request_, notifier)) return 1;
    if (notifier.warnings.empty()) return 2;
    for (const std::string& warning : notifier.warnings) {
      if (warning.find("\"" + request_.output_file + "\"") == std::string::npos) return 3;
      if (warning.find(".dovrel-") != std::string::npos) return 4;
      if (warning.find(std::strerror(ENOSPC)) == std::string::npos) return 5;
    }
    return 0;
  });
  if (status == -1) GTEST_SKIP() << "no private tmpfs can be mounted here";
  EXPECT_EQ(status, 0) << "failed check number " << status;
}

struct BuildCase {
  const char* size;
  const char* offset;
  bool checksum;
  std::uint64_t length;         // of the finished image, checksum included
  std::uint32_t total_sectors;  // the volume the boot sector declares
};

std::ostream& operator<<(std::ostream& out, const BuildCase& c) {
  return out << "size \"" << c.size << "\" offset \"" << c.offset << "\""
             << (c.checksum ? " with checksum" : "");
}

class BuildEmptyTreeTest : public MakeImageTest, public ::testing::WithParamInterface<BuildCase> {};

// With an empty source the image ends with the root directory (the label lives in its first
// sector): its length follows from the layout alone.
TEST_P(BuildEmptyTreeTest, ImageHasExactlyTheExpectedLength) {
  const BuildCase& c = GetParam();
  request_.target_size_text = c.size;
  request_.start_offset_text = c.offset;
  request_.add_checksum = c.checksum;
  EXPECT_TRUE(make());
  ASSERT_EQ(notifier_.messages,
            std::vector<Message>{Message(MessageKind::Information, generated())})
      << describe_messages(notifier_.messages);

  const Bytes image = read_host_bytes(output_);
  ASSERT_EQ(image.size(), c.length);
  std::uint32_t total = load_le16(&image[0x13]);
  if (total == 0) total = load_le32(&image[0x20]);
  EXPECT_EQ(total, c.total_sectors);
  if (c.checksum) {
    const std::size_t body = image.size() - 4;
    EXPECT_EQ(body % 512, 0u);
    EXPECT_EQ(load_le32(&image[body]), word_sum(image, body));
  }

  TempFolder scratch;
  const std::string plain = scratch.file("plain.img");
  {
    std::ofstream out(plain, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size() - (c.checksum ? 4 : 0)));
  }
  expect_fsck_clean(plain);
}

INSTANTIATE_TEST_SUITE_P(
    BuildRequest, BuildEmptyTreeTest,
    ::testing::Values(
        // 3 MiB FAT16: FAT 1..25, root 26..57.
        BuildCase{"4", "1", false, 58 * 512, 6144}, BuildCase{"4", "1", true, 58 * 512 + 4, 6144},
        // 1 MiB FAT12: FAT 1..7, root 8..39.
        BuildCase{"4", "3", false, 40 * 512, 2048},
        // 62 MiB FAT32: FAT 32..1024, root cluster at 1025.
        BuildCase{"64", "1", false, 1026 * 512, 126976},
        // Offset text that is not a number counts as 0: 63 MiB, FAT 32..1040, root at 1041.
        BuildCase{"64", "", false, 1042 * 512, 129024},
        BuildCase{"64", "abc", true, 1042 * 512 + 4, 129024},
        // 125 MiB, 1024-byte clusters: FAT 32..1032, root cluster 1033..1034.
        BuildCase{"128", "1", false, 1035 * 512, 256000}));

// The dialogs' Make refuses a malformed SOURCE_DATE_EPOCH too, before any file is touched,
// instead of stamping the current time into a build that was asked to be reproducible.
TEST_F(MakeImageTest, MalformedSourceDateEpochIsAnErrorBeforeAnyFileIsTouched) {
  write_text_file(output_, "earlier image");
  {
    testing::EpochVariable epoch("17e8");
    EXPECT_FALSE(make());
  }
  EXPECT_EQ(describe_messages(notifier_.messages),
            "Error: SOURCE_DATE_EPOCH=\"17e8\" is not a whole number of seconds from 0 to "
            "4354819199 (2107-12-31 23:59:59 UTC, the last time a FAT time stamp holds)\n");
  const Bytes kept = read_host_bytes(output_);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier image");
  EXPECT_EQ(stray_files(folder_.path()), std::vector<std::string>{});
}

TEST_F(MakeImageTest, LabelIsTheFirstRootEntry) {
  ASSERT_TRUE(make()) << describe_messages(notifier_.messages);
  const Bytes image = read_host_bytes(output_);
  const std::size_t root = 26 * 512;  // 3 MiB FAT16
  EXPECT_EQ(std::string(image.begin() + root, image.begin() + root + 11), "MERIDOX    ");
  EXPECT_EQ(image[root + 11], 0x08);
}

// A build that fails after its checks leaves the older output exactly as it was, its bytes and
// its mode, and no temporary image beside it.
TEST_F(MakeImageTest, FailedBuildLeavesTheOldOutputAsItWas) {
  struct Case {
    const char* what;
    void (*prepare)(const std::string& source, ImageBuildRequest& request);
  };
  const Case cases[] = {
      {"a name the engine refuses",
       [](const std::string& source, ImageBuildRequest&) {
         write_text_file(source + "/a.txt", "a");
         write_text_file(source + "/b?.txt", "b");
       }},
      {"names the volume can not tell apart", [](const std::string& source, ImageBuildRequest&) {
         write_text_file(source + "/name.txt", "1");
         write_text_file(source + "/NAME.TXT", "2");
       }},
      {"a file that can not be opened",
       [](const std::string& source, ImageBuildRequest&) {
         write_text_file(source + "/a.txt", "a");
         ASSERT_EQ(::mkfifo((source + "/pipe").c_str(), 0600), 0);
       }},
      {"more data than room", [](const std::string& source, ImageBuildRequest&) {
         write_text_file(source + "/big.bin", std::string(4u << 20, 'x'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(source_);
    std::filesystem::create_directory(source_);
    request_.start_offset_text = "1";
    request_.add_checksum = true;
    c.prepare(source_, request_);
    write_text_file(output_, "an older image");
    std::filesystem::permissions(output_, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write |
                                              std::filesystem::perms::group_read);
    notifier_.messages.clear();
    EXPECT_FALSE(make());
    ASSERT_EQ(notifier_.messages.size(), 1u) << describe_messages(notifier_.messages);
    EXPECT_EQ(notifier_.messages[0].first, MessageKind::Error);
    const Bytes kept = read_host_bytes(output_);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older image");
    EXPECT_EQ(std::filesystem::status(output_).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    EXPECT_EQ(names_in(folder_.path()), (std::vector<std::string>{"nand.img", "source"}));
  }
}

// A host error that escapes the build (here: the checksum cannot be appended, as the file
// cannot grow past a size limit right behind the volume's last sector) still closes the device
// and removes the temporary image; the error names the output, not the temporary file.
TEST_F(MakeImageTest, HostErrorEscapingTheBuildLeavesNothingBehind) {
  write_text_file(output_, "an older image");
  request_.add_checksum = true;
  testing::expect_checks_under_file_size_limit(58 * 512, [&] {
    try {
      make();
      ::_exit(11);
    } catch (const HostFileError& failure) {
      if (failure.path() != output_) ::_exit(12);
      if (failure.description() != std::strerror(EFBIG)) ::_exit(13);
    }
    if (names_in(folder_.path()) != std::vector<std::string>{"nand.img", "source"}) ::_exit(15);
    const Bytes kept = read_host_bytes(output_);
    if (std::string(kept.begin(), kept.end()) != "an older image") ::_exit(16);
  });
}

// Temporary images that killed builds left beside the output are removed by the next build
// there, which says how many; the image is the same as without them.
TEST_F(MakeImageTest, LeftoversOfKilledBuildsAreRemoved) {
  const testing::FixedClock clock;
  ASSERT_TRUE(make()) << describe_messages(notifier_.messages);
  const Bytes clean = read_host_bytes(output_);
  for (const char* name : {".dovrel-00000000000a.tmp", ".dovrel-c0ffee000001.tmp"}) {
    write_text_file(folder_.file(name), std::string(3000, 'x'));
  }
  write_text_file(folder_.file(".dovrel-notours.tmp"), "stays");
  BuildSummary summary;
  EXPECT_EQ(make_image(request_, notifier_, nullptr, &summary), BuildOutcome::Generated);
  EXPECT_EQ(summary.stale_images_removed, 2u);
  EXPECT_EQ(read_host_bytes(output_), clean);
  EXPECT_EQ(names_in(folder_.path()),
            (std::vector<std::string>{".dovrel-notours.tmp", "nand.img", "source"}));
}

// A link inside the source that reaches the output, the image being built or a folder that
// holds the source: the walk would copy the output into itself or the source into itself. It is
// refused naming the link and what it reaches; the older output stays as it was.
TEST_F(MakeImageTest, LinksThatReachTheOutputOrAboveTheSourceAreRefused) {
  struct Case {
    const char* what;
    const char* link;      // inside the source
    const char* target;    // relative to the source; "" for a hard link of the output
    const char* reaches;   // in the message
  };
  const Case cases[] = {
      {"a hard link of the output", "old.img", "", "is a link to the output file"},
      {"a link to the output", "new.img", "../out/nand.img", "is a link to the output file"},
      {"a link to the output's folder", "o", "../out", "which holds the output file's folder"},
      {"a link to the source's parent", "up", "..", "which holds the output file's folder"},
      {"a link to the root", "top", "/", "and the source folder"},
  };
  const std::string out_folder = folder_.file("out");
  std::filesystem::create_directory(out_folder);
  request_.output_file = out_folder + "/nand.img";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(source_);
    std::filesystem::create_directories(source_ + "/a");
    write_text_file(source_ + "/a/file.txt", "data");
    write_text_file(request_.output_file, "an older image");
    const std::string link = source_ + "/" + c.link;
    if (*c.target == '\0') {
      ASSERT_EQ(::link(request_.output_file.c_str(), link.c_str()), 0);
    } else {
      ASSERT_EQ(::symlink(c.target, link.c_str()), 0);
    }
    notifier_.messages.clear();
    EXPECT_FALSE(make());
    ASSERT_EQ(notifier_.messages.size(), 1u) << describe_messages(notifier_.messages);
    const std::string& text = notifier_.messages[0].second;
    EXPECT_EQ(text.rfind("\"" + link + "\" is a link to ", 0), 0u) << text;
    EXPECT_NE(text.find(c.reaches), std::string::npos) << text;
    const Bytes kept = read_host_bytes(request_.output_file);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older image");
    EXPECT_EQ(names_in(out_folder), std::vector<std::string>{"nand.img"});
  }
}

// An output named through a link that leads to no path of a folder, as /dev/stdout into a pipe
// does ("pipe:[…]"): the true cause, not "No such file or directory".
TEST_F(MakeImageTest, OutputThatIsAPipeIsNoRegularFile) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  request_.output_file = "/proc/self/fd/" + std::to_string(ends[1]);
  EXPECT_FALSE(make());
  ::close(ends[0]);
  ::close(ends[1]);
  ASSERT_EQ(notifier_.messages.size(), 1u) << describe_messages(notifier_.messages);
  EXPECT_EQ(notifier_.messages[0].second,
            "can not create \"" + request_.output_file + "\": it is not a regular file");
}

// A successful build puts the new image in the output's place: an older output keeps its mode,
// a link keeps leading to the file it named, and nothing else is left in the folder.
TEST_F(MakeImageTest, NewImageTakesTheOutputsPlace) {
  write_text_file(output_, std::string(100000, 'x'));
  std::filesystem::permissions(output_, std::filesystem::perms::owner_read |
                                            std::filesystem::perms::owner_write);
  ASSERT_TRUE(make()) << describe_messages(notifier_.messages);
  EXPECT_EQ(std::filesystem::file_size(output_), 58u * 512);
  EXPECT_EQ(std::filesystem::status(output_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(names_in(folder_.path()), (std::vector<std::string>{"nand.img", "source"}));

  // Through a link, to an existing file and to one that is not there yet.
  std::filesystem::create_directory(folder_.file("real"));
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing target" : "missing target");
    const std::string target = folder_.file("real/target.img");
    const std::string link = folder_.file("link.img");
    std::filesystem::remove(target);
    std::filesystem::remove(link);
    if (existing) write_text_file(target, "old");
    std::filesystem::create_symlink("real/target.img", link);
    request_.output_file = link;
    ASSERT_TRUE(make()) << describe_messages(notifier_.messages);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::file_size(target), 58u * 512);
    EXPECT_EQ(names_in(folder_.file("real")), std::vector<std::string>{"target.img"});
  }

  // A link that leads round in a loop cannot be written through.
  const std::string loop = folder_.file("loop.img");
  std::filesystem::create_symlink("loop.img", loop);
  request_.output_file = loop;
  notifier_.messages.clear();
  EXPECT_FALSE(make());
  ASSERT_EQ(notifier_.messages.size(), 1u);
  EXPECT_EQ(notifier_.messages[0].second,
            "can not create \"" + loop + "\": " + std::strerror(ELOOP));
}

TEST_F(MakeImageTest, ImportFailureIsAnErrorAndTheImageCarriesNoChecksum) {
  // Two names a FAT directory cannot tell apart.
  write_text_file(source_ + "/readme.txt", "one");
  write_text_file(source_ + "/README.TXT", "two");
  request_.add_checksum = true;
  EXPECT_FALSE(make());
  ASSERT_EQ(notifier_.messages.size(), 1u) << describe_messages(notifier_.messages);
  EXPECT_EQ(notifier_.messages[0].first, MessageKind::Error);
  EXPECT_FALSE(notifier_.messages[0].second.empty());
  EXPECT_FALSE(std::filesystem::exists(output_));  // no half-made image
  EXPECT_EQ(names_in(folder_.path()), std::vector<std::string>{"source"});
}

TEST_F(MakeImageTest, OutputWithoutFolderIsCreatedInTheCurrentFolder) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_.path());
  request_.output_file = "nand.img";
  const bool made = make();
  std::filesystem::current_path(previous);
  EXPECT_TRUE(made);
  EXPECT_EQ(notifier_.messages,
            std::vector<Message>{Message(MessageKind::Information, "\"nand.img\" was generated")});
  EXPECT_EQ(std::filesystem::file_size(output_), 58u * 512);
}

TEST_F(MakeImageTest, EveryBuildCreatesTheOutputAnew) {
  write_text_file(output_, std::string(100000, 'x'));
  ASSERT_TRUE(make()) << describe_messages(notifier_.messages);
  const Bytes first = read_host_bytes(output_);
  ASSERT_EQ(first.size(), 58u * 512);
  ASSERT_TRUE(make()) << describe_messages(notifier_.messages);
  EXPECT_EQ(read_host_bytes(output_).size(), 58u * 512);
}

TEST_F(MakeImageTest, ImportedFileIsInTheImage) {
  write_text_file(source_ + "/Readme.txt", "hello from the host");
  ASSERT_TRUE(make()) << describe_messages(notifier_.messages);
  expect_fsck_clean(output_);
  TempFolder scratch;
  std::string report;
  testing::fsck_image(output_, scratch.file("padded.img"), report);
  std::string listing;
  ASSERT_EQ(testing::run_program("mtype", "-i '" + scratch.file("padded.img") + "' ::/Readme.txt",
                                 listing, "MTOOLS_SKIP_CHECK=1"),
            0)
      << listing;
  EXPECT_EQ(listing, "hello from the host");
}

// Names the volume can not store are all reported in one message before anything is written:
// no temporary image, and an older output stays as it was.
TEST_F(MakeImageTest, EveryNameTheVolumeCanNotStoreIsReportedBeforeAnythingIsWritten) {
  write_text_file(output_, "earlier image");
  std::filesystem::create_directories(source_ + "/a");
  std::filesystem::create_directories(source_ + "/b");
  write_text_file(source_ + "/a/bad:one", "1");
  write_text_file(source_ + "/b/Twin", "2");
  write_text_file(source_ + "/b/twin", "3");
  write_text_file(source_ + "/z?", "4");
  BuildSummary summary;
  EXPECT_EQ(make_image(request_, notifier_, nullptr, &summary), BuildOutcome::Failed);
  ASSERT_EQ(notifier_.messages.size(), 1u) << describe_messages(notifier_.messages);
  EXPECT_EQ(notifier_.messages[0].second,
            "can not store \"" + source_ + "/a/bad:one\": its name holds \":\", which a FAT volume "
            "can not hold\n\"" + source_ + "/b/Twin\" and \"" + source_ + "/b/twin\" have names "
            "that a FAT volume can not tell apart\ncan not store \"" + source_ + "/z?\": its name "
            "holds \"?\", which a FAT volume can not hold");
  EXPECT_EQ(summary.error_kind, BuildError::NameRefused);
  const Bytes kept = read_host_bytes(output_);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier image");
  EXPECT_EQ(stray_files(folder_.path()), std::vector<std::string>{});
}

// A tree too large for the chosen size: the described text, the file that did not fit with the
// figures, and the smallest size that holds the whole tree, which then builds, while the size
// below it does not.
TEST_F(MakeImageTest, NoSpaceNamesTheFileTheFiguresAndTheSizeThatHoldsTheTree) {
  const std::string piece(1 << 20, 'x');
  for (int i = 0; i < 4; ++i) write_text_file(source_ + "/f" + std::to_string(i) + ".bin", piece);
  std::filesystem::create_directories(source_ + "/folder");
  write_text_file(source_ + "/folder/small.txt", "s");
  request_.start_offset_text = "2";
  EXPECT_FALSE(make());
  ASSERT_EQ(notifier_.messages.size(), 1u) << describe_messages(notifier_.messages);
  const std::string& text = notifier_.messages[0].second;
  const std::string head = "Not enuough Free Space: \"" + source_ + "/f1.bin\" (1,048,576 bytes) "
                           "does not fit in the ";
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  EXPECT_NE(text.find(" bytes left free in the volume; the smallest target size that holds the "
                      "whole tree is 8 MiB (at a start offset of 2 MiB)"),
            std::string::npos)
      << text;
  for (const auto& [size, builds] : {std::pair{"4", false}, std::pair{"8", true}}) {
    notifier_.messages.clear();
    request_.target_size_text = size;
    EXPECT_EQ(make(), builds) << size << "\n" << describe_messages(notifier_.messages);
  }
  // No size on the list holds a tree beyond the largest volume; nor one with a file of 4 GiB.
  TreePlan plan;
  for (std::uint64_t& clusters : plan.clusters) clusters = std::uint64_t{1} << 32;
  EXPECT_EQ(smallest_target_for(plan, 1), std::nullopt);
  EXPECT_EQ(target_size_hint(plan, 1),
            "no target size up to 32768 MiB holds the whole tree (at a start offset of 1 MiB)");
  TreePlan large_file;
  large_file.file_of_4_gib = true;
  EXPECT_EQ(smallest_target_for(large_file, 1), std::nullopt);
  // An empty tree fits the smallest size; a FAT12/16 root holds 512 entries, the label one.
  TreePlan empty;
  empty.root_entries = 1;
  EXPECT_EQ(smallest_target_for(empty, 1), 4);
  TreePlan wide_root;
  wide_root.root_entries = 513;
  EXPECT_EQ(smallest_target_for(wide_root, 1), 64);  // the first FAT32 volume
}

}  // namespace
}  // namespace dovrel

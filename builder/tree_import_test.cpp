#include "builder/tree_import.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fat/dir_cursor.h"
#include "fat/directory.h"
#include "fat/volume_mount.h"
#include "builder/build_summary_text.h"
#include "platform/host_file.h"
#include "platform/host_names.h"
#include "platform/little_endian.h"
#include "tests/support/declared_programs.h"
#include "tests/support/faulty_store.h"
#include "tests/support/formatted_volume.h"
#include "tests/support/pattern.h"
#include "tests/support/permission_override.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

namespace fs = std::filesystem;
using testing::Fat12Config;
using testing::Fat16Config;
using testing::Fat32Config;
using testing::free_clusters;
using testing::pattern_text;
using testing::TempFolder;
using testing::TempImage;
using testing::VolumeConfig;
using testing::WithoutPermissionOverride;

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

using testing::write_host_file;

// Every file and folder under `root`, links followed: relative path -> content, or "<dir>".
std::map<std::string, std::string> source_tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (it->is_directory()) {
      tree[relative] = "<dir>";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      tree[relative] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return tree;
}

// A host tree in a temporary folder and a freshly formatted image to import it into.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override { make_volume(Fat16Config); }

  void make_volume(const VolumeConfig& config) {
    FatVolume* found = testing::format_and_mount(image, config);
    if (!found) return;
    volume = found;
    importer = fresh_importer();
  }

  // An importer into the test volume, charging its writes on the test device.
  TreeImporter fresh_importer() {
    TreeImporter made;
    made.volume = volume;
    made.device = &image->device();
    return made;
  }

  std::string src() const { return source.path().string(); }
  std::string at(const std::string& relative) const { return src() + "/" + relative; }
  void put(const std::string& relative, const std::string& content = "") {
    write_host_file(source.path() / relative, content);
  }
  void folder(const std::string& relative) { fs::create_directories(source.path() / relative); }

  bool import() { return import_tree(importer, src(), ""); }

  // The short entries of a directory of the volume, in their order, dot entries included.
  std::vector<std::string> short_names(const char* path) {
    DirCursor cursor;
    EXPECT_EQ(open_directory(*volume, cursor, path), Ok);
    std::vector<std::string> names;
    if (!cursor.volume) return names;
    for (;;) {
      EXPECT_EQ(load_window(*volume, cursor.sector), Ok);
      if (cursor.entry[0] == 0) break;
      if (cursor.entry[11] != AttrLongName && cursor.entry[0] != 0xE5) {
        names.emplace_back(reinterpret_cast<const char*>(cursor.entry), 11);
      }
      if (dir_next(cursor, false) != Ok) break;
    }
    return names;
  }

  // The size and first cluster of a volume file, through a directory walk.
  std::pair<std::uint32_t, std::uint32_t> size_and_cluster(const char* dir, const std::string& name11) {
    DirCursor cursor;
    EXPECT_EQ(open_directory(*volume, cursor, dir), Ok);
    if (!cursor.volume) return {0xFFFFFFFF, 0xFFFFFFFF};
    for (;;) {
      EXPECT_EQ(load_window(*volume, cursor.sector), Ok);
      if (cursor.entry[0] == 0) break;
      if (std::string(reinterpret_cast<const char*>(cursor.entry), 11) == name11) {
        return {load_le32(cursor.entry + 28), entry_cluster(*volume, cursor.entry)};
      }
      if (dir_next(cursor, false) != Ok) break;
    }
    ADD_FAILURE() << "no entry " << name11;
    return {0xFFFFFFFF, 0xFFFFFFFF};
  }

  // Closes the image, checks it with fsck.fat and copies everything in it out with mcopy.
  std::map<std::string, std::string> read_back() {
    const std::string path = image->path();
    image->close();
    const std::string padded = path + ".padded";
    std::string report;
    EXPECT_EQ(testing::fsck_image(path, padded, report), 0) << report;
    const fs::path out = scratch.path() / "out";
    fs::create_directories(out);
    const std::string rc = scratch.file("mtoolsrc");
    std::ofstream(rc) << "default_codepage=437\n";
    std::string output;
    EXPECT_EQ(testing::run_program("mcopy",
                                   "-s -n -i '" + padded + "' ::/ '" + out.string() + "/' </dev/null",
                                   output,
                                   "MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 MTOOLSRC='" + rc + "'"),
              0)
        << output;
    return source_tree_of(out);
  }

  TempFolder source;
  TempFolder scratch;
  std::unique_ptr<TempImage> image;
  FatVolume* volume = nullptr;
  TreeImporter importer;
};

// --- whole trees ---------------------------------------------------------------------------

TEST_F(ImportTest, EmptySourceLeavesAnEmptyRoot) {
  EXPECT_TRUE(import());
  EXPECT_EQ(importer.error_text, "");
  EXPECT_TRUE(short_names("").empty());
  EXPECT_TRUE(read_back().empty());
}

TEST_F(ImportTest, MissingSourceIsAnError) {
  const std::string missing = at("missing");
  EXPECT_FALSE(import_tree(importer, missing, ""));
  EXPECT_NE(importer.error_text.find(in_quotes(missing)), std::string::npos) << importer.error_text;
  EXPECT_TRUE(short_names("").empty());
}

TEST_F(ImportTest, FoldersBeforeTheirContentInNameOrder) {
  put("docs/a.txt", "alpha");
  put("docs/img/b.bin", pattern_text(3000));
  put("docs/Z.txt", "zulu");
  put("C.TXT", "c");
  put("b.txt", "b");
  ASSERT_TRUE(import()) << importer.error_text;
  EXPECT_EQ(importer.error_text, "");

  EXPECT_EQ(short_names(""), (std::vector<std::string>{"B       TXT", "C       TXT", "DOCS       "}));
  EXPECT_EQ(short_names("docs"), (std::vector<std::string>{".          ", "..         ", "A       TXT",
                                                           "IMG        ", "Z       TXT"}));
  EXPECT_EQ(short_names("docs/img"), (std::vector<std::string>{".          ", "..         ", "B       BIN"}));
  EXPECT_EQ(size_and_cluster("docs/img", "B       BIN").first, 3000u);
  EXPECT_EQ(read_back(), source_tree_of(source.path()));
}

TEST_F(ImportTest, ZeroLengthFileHasNoCluster) {
  put("empty.dat");
  const std::uint32_t free = free_clusters(*volume);
  ASSERT_TRUE(import()) << importer.error_text;
  EXPECT_EQ(size_and_cluster("", "EMPTY   DAT"), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  EXPECT_EQ(free_clusters(*volume), free);
}

TEST_F(ImportTest, FileOfOneMibAndOneByte) {
  const std::string data = pattern_text(1048577, 5);
  put("big.bin", data);
  ASSERT_TRUE(import()) << importer.error_text;
  EXPECT_EQ(size_and_cluster("", "BIG     BIN").first, 1048577u);
  const auto tree = read_back();
  ASSERT_EQ(tree.count("big.bin"), 1u);
  EXPECT_TRUE(tree.at("big.bin") == data);
}

TEST_F(ImportTest, PathsLongerThan260Characters) {
  std::string deep;
  for (int level = 0; level < 6; ++level) deep += std::string(60, static_cast<char>('a' + level)) + "/";
  put(deep + "inner.txt", "deep inside");
  ASSERT_GT(at(deep).size(), 300u);
  ASSERT_TRUE(import()) << importer.error_text;
  EXPECT_EQ(read_back(), source_tree_of(source.path()));
}

TEST_F(ImportTest, SourceGivenWithATrailingSeparator) {
  put("x/first.txt", "1");
  put("x/locked.txt", "2");
  HostFile holder;
  ASSERT_TRUE(holder.open(at("x/locked.txt"), HostFile::Mode::Read));
  EXPECT_FALSE(import_tree(importer, src() + "/", ""));
  EXPECT_EQ(importer.error_text,
            "can not open " + in_quotes(at("x/locked.txt")) + ": the file is in use by another program");
}

// The image file itself, inside the source tree, is held open by the device.
TEST_F(ImportTest, ImageInsideTheSourceTree) {
  const fs::path image_folder = fs::path(image->path()).parent_path();
  TreeImporter own = fresh_importer();
  EXPECT_FALSE(import_tree(own, image_folder.string(), ""));
  EXPECT_EQ(own.error_text,
            "can not open " + in_quotes(image->path()) + ": the file is in use by another program");
}

class ImportKindTest : public ImportTest, public ::testing::WithParamInterface<VolumeConfig> {
 protected:
  void SetUp() override { make_volume(GetParam()); }
};

// A tree of every sort of name and size comes back out of the image as it went in, and the
// image is clean.
TEST_P(ImportKindTest, MixedTreeReadsBackEqual) {
  put("Long File Name.txt", "long name\n");
  put("MixedCase.Txt", "mixed");
  put("UPPER.TXT", "upper");
  put("lower.txt", "lower");
  put("caf\xC3\xA9.txt", "caf\xC3\xA9");
  put("\xC3\xBC" "ber/stra\xC3\x9F" "e.txt", pattern_text(700, 2));
  put("ni\xC3\xB1o");
  put("\xCF\x83" "x");  // σ is byte 0xE5, which at the start of an entry marks it deleted
  put(".hidden", "h");
  put("a/b/c/deep.bin", pattern_text(3000, 3));
  put("spaces in name/file with spaces.dat", pattern_text(512, 4));
  put(std::string(200, 'x') + ".txt", "two hundred");
  put("sizes/one.bin", pattern_text(1, 6));
  put("sizes/sector.bin", pattern_text(512, 7));
  put("sizes/cluster plus.bin", pattern_text(GetParam().cluster_bytes + 1, 8));
  if (GetParam().kind != Fat12) put("sizes/big.bin", pattern_text(1048577, 9));
  folder("empty folder");
  for (int i = 0; i < 40; ++i) put("many/File Number " + std::to_string(i) + ".txt", std::to_string(i));

  ASSERT_TRUE(import()) << importer.error_text;
  EXPECT_EQ(importer.error_text, "");
  const auto back = read_back();
  const auto expected = source_tree_of(source.path());
  EXPECT_EQ(back.size(), expected.size());
  for (const auto& [path, content] : expected) {
    SCOPED_TRACE(path);
    ASSERT_EQ(back.count(path), 1u);
    EXPECT_TRUE(back.at(path) == content);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImportKindTest,
                         ::testing::Values(Fat12Config, Fat16Config, Fat32Config,
                                           VolumeConfig{"Fat16Cluster4K", 16, 4096, Fat16}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- free space ----------------------------------------------------------------------------

TEST_F(ImportTest, FileOfExactlyTheFreeBytesFits) {
  make_volume(Fat12Config);
  const std::uint32_t free = free_clusters(*volume);
  const std::string data = pattern_text(std::size_t{free} * 512, 11);
  put("full.bin", data);
  ASSERT_TRUE(import()) << importer.error_text;
  EXPECT_EQ(free_clusters(*volume), 0u);
  const auto tree = read_back();
  ASSERT_EQ(tree.count("full.bin"), 1u);
  EXPECT_TRUE(tree.at("full.bin") == data);
}

TEST_F(ImportTest, OneByteMoreThanTheFreeSpace) {
  make_volume(Fat12Config);
  const std::uint32_t free = free_clusters(*volume);
  put("over.bin", pattern_text(std::size_t{free} * 512 + 1));
  EXPECT_FALSE(import());
  // The described text, then the file, its size and the room that was left.
  EXPECT_EQ(importer.error_text, "Not enuough Free Space: " + in_quotes(at("over.bin")) + " (" +
                                     grouped_number(std::uint64_t{free} * 512 + 1) +
                                     " bytes) does not fit in the " +
                                     grouped_number(std::uint64_t{free} * 512) +
                                     " bytes left free in the volume");
  EXPECT_TRUE(short_names("").empty());
  EXPECT_EQ(free_clusters(*volume), free);
}

TEST_F(ImportTest, FileOfFourGibIsTooBigWhateverTheFreeSpace) {
  put("huge.bin");
  std::error_code sparse_failed;
  fs::resize_file(source.path() / "huge.bin", 4ull << 30, sparse_failed);
  ASSERT_FALSE(sparse_failed) << sparse_failed.message();
  EXPECT_FALSE(import());
  EXPECT_EQ(importer.error_text, "can not copy " + in_quotes(at("huge.bin")) +
                                     ": a FAT volume holds no file of 4 GiB or more");
  EXPECT_TRUE(short_names("").empty());
}

// The free-space test cannot know that the file's entry will need another cluster for its
// directory; the copy then ends short, and that is an error, not a silently cut file.
TEST_F(ImportTest, WriteThatEndsShortIsAnError) {
  make_volume(Fat12Config);
  const std::uint32_t free = free_clusters(*volume);
  // "d" takes one cluster of 16 entries: the dot entries and 14 files fill it.
  for (int i = 1; i <= 14; ++i) put("d/f" + std::to_string(10 + i));
  put("d/zz.bin", pattern_text(std::size_t{free - 1} * 512));
  EXPECT_FALSE(import());
  // The directory took one of the free clusters: the room left for the file's bytes is named.
  EXPECT_EQ(importer.error_text,
            "can not write " + in_quotes(at("d/zz.bin")) +
                " into the volume: Not enuough Free Space: " + in_quotes(at("d/zz.bin")) + " (" +
                grouped_number(std::uint64_t{free - 1} * 512) + " bytes) does not fit in the " +
                grouped_number(std::uint64_t{free - 2} * 512) + " bytes left free in the volume");
}

// --- host entries that cannot be copied ----------------------------------------------------

TEST_F(ImportTest, FileHeldOpenElsewhere) {
  put("first.txt", "1");
  put("locked.txt", "2");
  HostFile holder;
  ASSERT_TRUE(holder.open(at("locked.txt"), HostFile::Mode::Read));
  EXPECT_FALSE(import());
  EXPECT_EQ(importer.error_text,
            "can not open " + in_quotes(at("locked.txt")) + ": the file is in use by another program");
  // The walk stopped there; what came before stays.
  EXPECT_EQ(short_names(""), std::vector<std::string>{"FIRST   TXT"});
}

TEST_F(ImportTest, NeitherFileNorFolderCannotBeOpened) {
  struct Case {
    const char* name;
    void (*make)(const fs::path&);
    std::string cause;
  };
  const Case cases[] = {
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "it is not a regular file"},
      {"dangling", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "nowhere", p); },
       std::strerror(ENOENT)},
      {"loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
       std::strerror(ELOOP)},
      {"sock", [](const fs::path& p) {
         const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(sock, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(p.string().size(), sizeof address.sun_path);
         std::strcpy(address.sun_path, p.c_str());
         ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(sock);
       }, "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder tree;
    const fs::path entry = tree.path() / "sub" / c.name;
    fs::create_directories(entry.parent_path());
    c.make(entry);
    make_volume(Fat16Config);
    TreeImporter fresh = fresh_importer();
    EXPECT_FALSE(import_tree(fresh, tree.path().string(), ""));
    EXPECT_EQ(fresh.error_text, "can not open " + in_quotes(entry.string()) + ": " + c.cause);
  }
}

// Each failure names its kind of cause where it is raised, whatever words its text holds: a host
// path may well contain "Free Space" or "4 GiB".
TEST_F(ImportTest, EachFailureNamesItsKind) {
  struct Case {
    const char* name;
    std::function<void()> make;
    BuildError kind;
  };
  const Case cases[] = {
      {"more than the free space",
       [this] {
         put("Free Space/over.bin", pattern_text(std::size_t{free_clusters(*volume)} * 512 + 1));
       },
       BuildError::NoSpace},
      {"a file of 4 GiB",
       [this] {
         put("huge.bin");
         fs::resize_file(source.path() / "huge.bin", 4ull << 30);
       },
       BuildError::NoSpace},
      {"a name ending in a dot", [this] { put("a."); }, BuildError::NameRefused},
      {"names equal but for their case",
       [this] {
         put("a.txt");
         put("A.TXT");
       },
       BuildError::NameRefused},
      {"a pipe in a folder named like a full volume",
       [this] {
         folder("no room is left, 4 GiB");
         ASSERT_EQ(::mkfifo(at("no room is left, 4 GiB/pipe").c_str(), 0600), 0);
       },
       BuildError::SourceUnreadable},
      {"a link back into the walk",
       [this] {
         folder("a");
         fs::create_directory_symlink(source.path(), source.path() / "a" / "loop");
       },
       BuildError::SourceUnreadable},
      {"a write of the image that fails",
       [this] {
         put("can not store this.bin", pattern_text(3000));
         testing::inject_faults(image->device()).fail_write_number = 1;
       },
       BuildError::OutputUnwritable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(source.path());
    fs::create_directories(source.path());
    make_volume(Fat12Config);
    c.make();
    EXPECT_FALSE(import());
    ASSERT_TRUE(importer.error_kind.has_value()) << importer.error_text;
    EXPECT_EQ(*importer.error_kind, c.kind) << importer.error_text;
  }
}

TEST_F(ImportTest, UnreadableFileAndFolder) {
  put("a/secret.txt", "s");
  put("b/inner.txt", "i");
  fs::permissions(source.path() / "a/secret.txt", fs::perms::none);
  fs::permissions(source.path() / "b", fs::perms::none);
  WithoutPermissionOverride held_to_mode_bits;
  if (::faccessat(AT_FDCWD, at("b").c_str(), R_OK, AT_EACCESS) == 0) {
    GTEST_SKIP() << "this process reads any folder";
  }

  EXPECT_FALSE(import());
  EXPECT_EQ(importer.error_text,
            "can not open " + in_quotes(at("a/secret.txt")) + ": " + std::strerror(EACCES));

  fs::permissions(source.path() / "a/secret.txt", fs::perms::owner_read);
  make_volume(Fat16Config);
  TreeImporter second = fresh_importer();
  EXPECT_FALSE(import_tree(second, src(), ""));
  EXPECT_EQ(second.error_text.rfind("can not read folder " + in_quotes(at("b")) + ": ", 0), 0u)
      << second.error_text;
}

// A kernel attribute file claims a length of a whole page and delivers a few bytes: the copy
// must not pass the rest off as file content.
TEST_F(ImportTest, HostReadThatDeliversLessIsAnError) {
  std::string attribute;
  for (const char* candidate : {"/sys/kernel/profiling", "/sys/kernel/mm/transparent_hugepage/enabled",
                                "/sys/power/state"}) {
    std::error_code failed;
    const auto claimed = fs::file_size(candidate, failed);
    if (failed || claimed == 0) continue;
    std::ifstream in(candidate, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    if (in.bad() || content.empty() || content.size() >= claimed) continue;
    attribute = candidate;
    break;
  }
  if (attribute.empty()) GTEST_SKIP() << "no kernel attribute file that reads short";
  fs::create_symlink(attribute, source.path() / "short.txt");
  EXPECT_FALSE(import());
  EXPECT_EQ(importer.error_text.rfind("can not read " + in_quotes(at("short.txt")) + ": ", 0), 0u)
      << importer.error_text;
}

// A kernel file claims no length at all and holds text: copying the claimed length would give
// an empty file without a word. It is read to its end, and what it holds is what goes in.
TEST_F(ImportTest, FileThatClaimsNoLengthIsReadToItsEnd) {
  std::error_code failed;
  if (fs::file_size("/proc/version", failed) != 0 || failed) {
    GTEST_SKIP() << "no /proc/version that claims a length of 0";
  }
  fs::create_symlink("/proc/version", source.path() / "version.txt");
  put("empty.txt", "");
  ASSERT_TRUE(import()) << importer.error_text;
  const auto tree = read_back();
  ASSERT_EQ(tree.count("version.txt"), 1u);
  std::ifstream kernel("/proc/version");
  const std::string expected((std::istreambuf_iterator<char>(kernel)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(expected.empty());
  EXPECT_TRUE(tree.at("version.txt") == expected);
  EXPECT_TRUE(tree.at("empty.txt").empty());
  EXPECT_EQ(importer.bytes, expected.size());
}

// --- links ---------------------------------------------------------------------------------

TEST_F(ImportTest, LinksAreFollowed) {
  TempFolder elsewhere;
  write_host_file(elsewhere.path() / "shared/inside.txt", "inside");
  write_host_file(elsewhere.path() / "target.txt", "target");
  put("plain.txt", "plain");
  fs::create_directory_symlink(elsewhere.path() / "shared", source.path() / "one");
  fs::create_directory_symlink(elsewhere.path() / "shared", source.path() / "two");
  fs::create_symlink(elsewhere.path() / "target.txt", source.path() / "link.txt");
  ASSERT_TRUE(import()) << importer.error_text;
  const auto back = read_back();
  EXPECT_EQ(back, source_tree_of(source.path()));
  EXPECT_EQ(back.at("one/inside.txt"), "inside");
  EXPECT_EQ(back.at("two/inside.txt"), "inside");
  EXPECT_EQ(back.at("link.txt"), "target");
}

TEST_F(ImportTest, LinkBackIntoTheWalkIsAnError) {
  put("a/file.txt", "f");
  fs::create_directory_symlink(source.path(), source.path() / "a" / "loop");
  EXPECT_FALSE(import());
  EXPECT_EQ(importer.error_text,
            in_quotes(at("a/loop")) + " is a link that leads back into a folder being copied");
}

TEST_F(ImportTest, LinkToItsOwnFolderIsAnError) {
  folder("a/b");
  fs::create_directory_symlink("..", source.path() / "a" / "b" / "up");
  EXPECT_FALSE(import());
  EXPECT_NE(importer.error_text.find(in_quotes(at("a/b/up"))), std::string::npos) << importer.error_text;
}

// --- names ---------------------------------------------------------------------------------

// Two host entries that the volume cannot tell apart: neither is copied, and the text names both.
TEST_F(ImportTest, NamesTheVolumeCannotTellApart) {
  struct Case {
    std::string first;
    std::string second;
    bool folders;
  };
  const Case cases[] = {
      {"README.TXT", "Readme.txt", false},
      {"Docs", "docs", true},
      {"\xC3\x89t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt", false},  // Été / été
      {"name", "name.", false},
      {"name", "name ", false},
      {"data", "DATA..", true},
      // Letters of the case pairs that code page 437 lacks compare as the volume compares them.
      {"\xD0\x96\xD1\x83\xD0\xBA", "\xD0\xB6\xD1\x83\xD0\xBA", false},  // Жук / жук
      {"\xCE\x94\xCE\xB5\xCE\xBB\xCF\x84\xCE\xB1", "\xCE\xB4\xCE\xB5\xCE\xBB\xCF\x84\xCE\xB1", true},  // Δελτα / δελτα
      {"\xEF\xBC\xA1.txt", "\xEF\xBD\x81.txt", false},  // fullwidth Ａ / ａ
      {"\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0", "\xD0\x94\xD0\xB0\xD1\x82\xD0\xB0.", true},  // Дата / Дата.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " / " + c.second);
    TempFolder tree;
    for (const std::string& name : {c.first, c.second}) {
      if (c.folders) {
        write_host_file(tree.path() / name / "inner.txt", name);
      } else {
        write_host_file(tree.path() / "sub" / name, name);
      }
    }
    make_volume(Fat16Config);
    TreeImporter fresh = fresh_importer();
    EXPECT_FALSE(import_tree(fresh, tree.path().string(), ""));
    const std::string base = tree.path().string() + (c.folders ? "/" : "/sub/");
    EXPECT_NE(fresh.error_text.find(in_quotes(base + c.first)), std::string::npos) << fresh.error_text;
    EXPECT_NE(fresh.error_text.find(in_quotes(base + c.second)), std::string::npos) << fresh.error_text;
    EXPECT_NE(fresh.error_text.find("can not tell apart"), std::string::npos) << fresh.error_text;
    // Nothing of that folder reached the volume.
    if (c.folders) {
      EXPECT_TRUE(short_names("").empty());
    } else {
      EXPECT_EQ(short_names("sub").size(), 2u);
    }
  }
}

TEST_F(ImportTest, NamesTheVolumeCannotHold) {
  struct Case {
    std::string name;
    std::string text;  // the error text after the quoted path
  };
  const std::string refused = ", which a FAT volume can not hold";
  const Case cases[] = {
      {"trail.", ": its name ends in a dot or a space, which a FAT volume drops"},
      {"trail ", ": its name ends in a dot or a space, which a FAT volume drops"},
      {"back\\slash", ": its name holds \"\\\"" + refused},
      {"tab\there", ": its name holds the control character \\t" + refused},
      {"ctl\x01", ": its name holds the control character \\x01" + refused},
      {"del\x7f.txt", ": its name holds the control character \\x7f" + refused},
      // The engine would take "0:" for its drive and store "foo".
      {"0:foo", ": its name holds \":\"" + refused},
      {"a:b", ": its name holds \":\"" + refused},
      {"trail\xD0\xB6.", ": its name ends in a dot or a space, which a FAT volume drops"},
      {"ctl\xE6\x97\xA5\x1b", ": its name holds the control character \\e" + refused},
      // The engine refuses these too, but without naming the character.
      {"star*.txt", ": its name holds \"*\"" + refused},
      {"what?", ": its name holds \"?\"" + refused},
      {"say\"hi\".txt", ": its name holds \"\"\"" + refused},
      {"a<b.txt", ": its name holds \"<\"" + refused},
      {"a>b.txt", ": its name holds \">\"" + refused},
      {"pipe|.txt", ": its name holds \"|\"" + refused},
      {"\xE6\x97\xA5*\xE6\x9C\xAC", ": its name holds \"*\"" + refused},
      // The first such character is the one named.
      {"a?b*c", ": its name holds \"?\"" + refused},
      // Readers take U+FFFF for the padding behind a long name: the name would come back cut.
      {"xxxxx\xEF\xBF\xBFyyyyyyyyyyyyyyyyyyyy.txt",
       ": its name holds U+FFFF, a noncharacter that FAT readers take for the padding behind a "
       "long name's end" + refused},
      {"a\xEF\xBF\xBF" "b",
       ": its name holds U+FFFF, a noncharacter that FAT readers take for the padding behind a "
       "long name's end" + refused},
  };
  for (const bool as_folder : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (as_folder ? " (folder)" : " (file)"));
      TempFolder tree;
      const fs::path entry = tree.path() / c.name;
      if (as_folder) {
        write_host_file(entry / "inner.txt", "i");
      } else {
        write_host_file(entry, "f");
      }
      make_volume(Fat16Config);
      TreeImporter fresh = fresh_importer();
      EXPECT_FALSE(import_tree(fresh, tree.path().string(), ""));
      // Shown as every message shows a name: "back\\slash" is no escaped byte.
      EXPECT_EQ(fresh.error_text, "can not store " + in_quotes(escaped_host_text(entry.string())) + c.text);
      EXPECT_TRUE(short_names("").empty());
    }
  }
}

// Pairs that readers of long names tell apart (signs that the case table pairs with other signs,
// and dotless ı beside İ) both go in, under aliases of their own, and read back whole.
TEST_F(ImportTest, PairsThatReadersTellApartBothGoIn) {
  const std::pair<std::string, std::string> pairs[] = {
      {"\xC2\xA1hola", "!hola"},          // ¡hola / !hola
      {"\xC2\xA2", "\xEF\xBF\xA0"},       // ¢ / fullwidth ￠
      {"\xC2\xA3.txt", "\xEF\xBF\xA1.txt"},  // £ / fullwidth ￡
      {"\xC4\xB1", "\xC4\xB0"},           // ı / İ
  };
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(first + " / " + second);
    TempFolder tree;
    write_host_file(tree.path() / first, "first " + first);
    write_host_file(tree.path() / "sub" / second / "inner.txt", "second " + second);
    write_host_file(tree.path() / "sub" / first, "first " + first);
    write_host_file(tree.path() / second, "second " + second);
    make_volume(Fat16Config);
    TreeImporter fresh = fresh_importer();
    ASSERT_TRUE(import_tree(fresh, tree.path().string(), "")) << fresh.error_text;
    fs::remove_all(scratch.path() / "out");
    EXPECT_EQ(read_back(), source_tree_of(tree.path()));
  }
}

// The plan names every problem of the tree in the order the import meets them, up to the cap,
// and counts the rest; excluded entries are never looked at.
TEST_F(ImportTest, PlanNamesEveryNameTheVolumeCanNotStore) {
  put("a/ok.txt", "1");
  put("a/bad:one", "2");
  put("b/Twin", "3");
  put("b/twin", "4");
  put("c/trailing.", "5");
  put("skip/bad?name", "6");
  put("z*star", "7");
  ExcludePatterns excludes;
  ASSERT_TRUE(excludes.add("skip"));
  TreePlan plan;
  ASSERT_TRUE(plan_tree(src(), nullptr, plan, &excludes));
  const std::vector<std::string> expected = {
      "can not store " + in_quotes(at("a/bad:one")) +
          ": its name holds \":\", which a FAT volume can not hold",
      in_quotes(at("b/Twin")) + " and " + in_quotes(at("b/twin")) +
          " have names that a FAT volume can not tell apart",
      "can not store " + in_quotes(at("c/trailing.")) +
          ": its name ends in a dot or a space, which a FAT volume drops",
      "can not store " + in_quotes(at("z*star")) +
          ": its name holds \"*\", which a FAT volume can not hold",
  };
  EXPECT_EQ(plan.name_problems, expected);
  EXPECT_EQ(plan.more_name_problems, 0u);
  EXPECT_EQ(plan.totals.files, 6u);
  EXPECT_EQ(plan.totals.folders, 3u);
  std::string joined;
  for (const std::string& line : expected) joined += (joined.empty() ? "" : "\n") + line;
  EXPECT_EQ(name_problems_text(plan), joined);
  // Nothing was written: the plan only reads the host.
  EXPECT_TRUE(short_names("").empty());

  // Past the cap, a count of the rest; a single problem is its own text, as the import words it.
  TempFolder many;
  for (int i = 0; i < 25; ++i) write_host_file(many.path() / ("n" + std::to_string(10 + i) + "?"), "");
  TreePlan capped;
  ASSERT_TRUE(plan_tree(many.path().string(), nullptr, capped));
  EXPECT_EQ(capped.name_problems.size(), MaxReportedNames);
  EXPECT_EQ(capped.more_name_problems, 5u);
  const std::string text = name_problems_text(capped);
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), "... and 5 more");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);
  TreePlan single;
  single.name_problems = {"one"};
  EXPECT_EQ(name_problems_text(single), "one");
}

// The clusters of a tree at each cluster size: files rounded up to whole clusters, a folder at
// least one, its entries with their long-name entries (never fewer than the engine takes).
TEST_F(ImportTest, PlanCountsTheClustersOfTheTree) {
  put("EMPTY.TXT", "");
  put("ONE.BIN", std::string(1, 'x'));
  put("D/BLOCK.BIN", std::string(512, 'x'));
  put("D/A long name of thirty units.txt", std::string(1025, 'x'));
  TreePlan plan;
  ASSERT_TRUE(plan_tree(src(), nullptr, plan));
  // D holds ".", "..", BLOCK.BIN (one entry) and the long name (one short, three long entries).
  const std::uint64_t folder_bytes = (2 + 1 + 4) * 32;
  for (std::size_t k = 0; k < ClusterSizeCount; ++k) {
    const std::uint64_t cluster = std::uint64_t{512} << k;
    const auto up = [cluster](std::uint64_t bytes) { return (bytes + cluster - 1) / cluster; };
    EXPECT_EQ(plan.clusters[k], up(1) + up(512) + up(1025) + up(folder_bytes)) << cluster;
  }
  EXPECT_EQ(plan.root_entries, 4u);  // the label, EMPTY.TXT, ONE.BIN, D
  EXPECT_EQ(plan.totals.bytes, 1u + 512u + 1025u);
  EXPECT_FALSE(plan.file_of_4_gib);
}

// A refusal for room says what is missing: a free cluster for the new folder, or for the folder
// of a new entry to grow (its cluster full), not a full directory.
TEST_F(ImportTest, NoFreeClusterIsNotAFullDirectory) {
  struct Case {
    const char* what;
    std::uint32_t big_clusters_short_of_free;  // the clusters left beside "big.bin"
    std::vector<std::string> files;
    std::string text;
  };
  std::vector<std::string> sixteen;
  for (int i = 11; i <= 25; ++i) sixteen.push_back("d/f" + std::to_string(i));
  const Case cases[] = {
      {"new folder", 0, {"d/f11"},
       "can not create folder {d}: Not enuough Free Space: the volume has no free cluster left "
       "for the new folder"},
      {"full folder cluster", 1, sixteen,
       "can not create {d/f25}: Not enuough Free Space: the volume has no free cluster left for "
       "its folder to grow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_volume(Fat12Config);
    TempFolder tree;
    const std::uint32_t free = free_clusters(*volume);
    write_host_file(tree.path() / "big.bin",
                    pattern_text(std::size_t{free - c.big_clusters_short_of_free} * 512));
    for (const std::string& file : c.files) write_host_file(tree.path() / file, "");
    TreeImporter fresh = fresh_importer();
    EXPECT_FALSE(import_tree(fresh, tree.path().string(), ""));
    std::string text = c.text;
    for (const std::string& name : {std::string("d/f25"), std::string("d")}) {
      const std::string key = "{" + name + "}";
      if (const auto place = text.find(key); place != std::string::npos) {
        text.replace(place, key.size(), in_quotes((tree.path() / name).string()));
      }
    }
    EXPECT_EQ(fresh.error_text, text);
    EXPECT_EQ(fresh.error_kind, BuildError::NoSpace);
  }
}

// A host name that is no UTF-8 has no long name to give: it is refused, shown with its bytes.
TEST_F(ImportTest, NameThatIsNotUtf8IsShownWithItsBytes) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"bad\xFFutf8", "bad\\xffutf8"},
      {"cut\xE6\x97", "cut\\xe6\\x97"},                  // a character cut short
      {"over\xC0\xAF", "over\\xc0\\xaf"},                // an overlong "/"
      {"half\xED\xA0\x80", "half\\xed\\xa0\\x80"},    // a surrogate written on its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    TempFolder tree;
    write_host_file(tree.path() / "ok.txt", "fine");
    write_host_file(tree.path() / c.name, "f");
    make_volume(Fat16Config);
    TreeImporter fresh = fresh_importer();
    EXPECT_FALSE(import_tree(fresh, tree.path().string(), ""));
    EXPECT_EQ(fresh.error_text, "can not store " + in_quotes(tree.path().string() + "/" + c.shown) +
                                    ": its name is not valid UTF-8");
  }
}

// Names in any script are stored as their long names, unit for unit, each with an alias; letters
// outside the case pairs compare exactly, so names that differ only in their case both build.
// mcopy gives back what lies within U+FFFF; the engine finds the others by their units.
TEST_F(ImportTest, NamesInAnyScriptAreStoredAsTheyAre) {
  const std::vector<std::string> within = {
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt",  // Привет.txt
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt",               // 日本語.txt
      "x\xE2\x82\xACy",                                          // x€y
      "\xD4\xB1\xD6\x80",                                        // Ար (Armenian capital)
      "\xD5\xA1\xD6\x80",                                        // ար: no case pair, another name
      "e\xCC\x81.txt",                                            // é in NFD
      "\xC3\xA9.txt",                                             // é in NFC, another name
      "\xC7\x85",                                                 // ǅ
  };
  const std::vector<std::string> beyond = {
      "emoji \xF0\x9F\x98\x80.txt",  // emoji 😀.txt
      "\xF0\x9F\x98\x80",            // 😀 alone: the alias _~1
  };
  for (const std::string& name : within) put(name, "content of " + name);
  for (const std::string& name : beyond) put("beyond/" + name, "content of " + name);
  ASSERT_TRUE(import()) << importer.error_text;
  for (const std::string& name : beyond) {
    PathEntry found;
    EXPECT_EQ(look_up_path(*volume, (u"beyond/" + host_name_units(name).units).c_str(), found), Ok) << name;
  }
  EXPECT_EQ(short_names("beyond"),
            (std::vector<std::string>{".          ", "..         ", "EMOJI_~1TXT", "_~1        "}));
  fs::remove_all(source.path() / "beyond");
  std::map<std::string, std::string> copied = read_back();
  EXPECT_EQ(copied.erase("beyond"), 1u);
  copied.erase(copied.lower_bound("beyond/"), copied.lower_bound("beyond0"));
  EXPECT_EQ(copied, source_tree_of(source.path()));
}

// Pairs of names a FAT volume holds side by side, as mkfs.fat + mcopy store them. A name that
// needs a long name is found by its long name, not by the short name made from it ("résumé.txt"
// is not "RESUME.TXT"), and a short name or alias that a plain 8.3 host name of the same folder
// owns goes to that name, whichever comes first in the listing. Both read back through mcopy.
TEST_F(ImportTest, PairsAVolumeHoldsAreBuilt) {
  struct Case {
    std::vector<std::string> paths;        // host files, folders made on the way
    std::string folder;                    // the volume folder whose short names are checked
    std::vector<std::string> short_names;  // expected, in directory order
  };
  const Case cases[] = {
      {{"RESUME.TXT", "r\xC3\xA9sum\xC3\xA9.txt"}, "", {"RESUME  TXT", "RESUME~1TXT"}},
      {{"CAFE", "caf\xC3\xA9"}, "", {"CAFE       ", "CAFE~1     "}},
      {{"E.TXT", "\xC3\xA9.txt"}, "", {"E       TXT", "E~1     TXT"}},
      // The alias that "longfilename.txt" would take first is a real host name: it passes over.
      {{"longfilename.txt", "LONGFI~1.TXT"}, "", {"LONGFI~2TXT", "LONGFI~1TXT"}},
      {{"longfilename.txt", "LONGFI~1.TXT", "LONGFI~2.TXT"},
       "",
       {"LONGFI~3TXT", "LONGFI~1TXT", "LONGFI~2TXT"}},
      {{"longfoldername/a.txt", "LONGFO~1/b.txt"}, "", {"LONGFO~2   ", "LONGFO~1   "}},
      {{"longfilename.txt", "LONGFI~1.TXT/inner.txt"}, "", {"LONGFI~2TXT", "LONGFI~1TXT"}},
      // The same within a sub-folder, and a mixed-case name that keeps its own short name.
      {{"sub/R\xC3\xA9sum\xC3\xA9.txt", "sub/ReadMe.txt", "sub/resume.txt"},
       "sub",
       {".          ", "..         ", "README  TXT", "RESUME  TXT", "RESUME~1TXT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.front() + " / " + c.paths.back());
    TempFolder tree;
    for (const std::string& path : c.paths) write_host_file(tree.path() / path, "content of " + path);
    make_volume(Fat16Config);
    TreeImporter fresh = fresh_importer();
    ASSERT_TRUE(import_tree(fresh, tree.path().string(), "")) << fresh.error_text;
    EXPECT_EQ(short_names(c.folder.c_str()), c.short_names);
    fs::remove_all(scratch.path() / "out");
    EXPECT_EQ(read_back(), source_tree_of(tree.path()));
  }
}

TEST_F(ImportTest, FullRootDirectoryIsNamed) {
  for (int i = 0; i < 513; ++i) put("f" + std::to_string(1000 + i));
  EXPECT_FALSE(import());
  EXPECT_EQ(importer.error_text,
            "can not create " + in_quotes(at("f1512")) +
                ": no room is left in the root folder, which holds 512 entries on a FAT12/16 "
                "volume (a long name takes more than one; a sub-folder has no such limit)");
  // A sub-folder holds them all.
  make_volume(Fat16Config);
  TempFolder tree;
  for (int i = 0; i < 513; ++i) write_host_file(tree.path() / "sub" / ("f" + std::to_string(1000 + i)), "");
  TreeImporter fresh = fresh_importer();
  EXPECT_TRUE(import_tree(fresh, tree.path().string(), "")) << fresh.error_text;
}

}  // namespace
}  // namespace dovrel

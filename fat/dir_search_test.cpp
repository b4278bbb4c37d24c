#include "fat/dir_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fat/fat_chain.h"
#include "fat/long_name.h"
#include "fat/name_buffer.h"
#include "fat/short_name.h"
#include "fat/volume_mount.h"
#include "platform/little_endian.h"
#include "tests/support/declared_programs.h"
#include "tests/support/formatted_volume.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using Entry = std::array<std::uint8_t, 32>;
using testing::TempImage;
using testing::VolumeConfig;

const VolumeConfig search_configs[] = {
    {"Fat12", 1, 512, Fat12},
    {"Fat12Cluster2K", 4, 2048, Fat12},
    {"Fat16", 4, 512, Fat16},
    {"Fat32", 40, 512, Fat32},
};

std::string short_text(const std::uint8_t* bytes) {
  return std::string(reinterpret_cast<const char*>(bytes), 11);
}

// The path segment that names an 8.3 short name exactly: 'LON~185DTXT' -> "LON~185D.TXT".
std::string path_of_short_name(const std::uint8_t* short_name) {
  std::string body(reinterpret_cast<const char*>(short_name), 8);
  std::string extension(reinterpret_cast<const char*>(short_name) + 8, 3);
  body.erase(body.find_last_not_of(' ') + 1);
  extension.erase(extension.find_last_not_of(' ') + 1);
  return extension.empty() ? body : body + "." + extension;
}

// A freshly formatted, mounted volume with a name buffer, as the engine's path operations set
// it up.
class Volume : public ::testing::TestWithParam<VolumeConfig> {
 protected:
  void SetUp() override {
    FatVolume* found = testing::format_and_mount(image, GetParam());
    if (!found) return;
    volume = found;
    volume->name_buffer = &names;
  }

  void TearDown() override {
    if (volume) volume->name_buffer = nullptr;
  }

  DirCursor new_cursor() {
    DirCursor cursor;
    cursor.volume = volume;
    return cursor;
  }

  // Paths in code page 437 (std::string) or UTF-16 (std::u16string).
  FsResult resolve(DirCursor& cursor, const std::string& path) {
    cursor = new_cursor();
    return resolve_path(cursor, path.c_str());
  }
  FsResult resolve(DirCursor& cursor, const std::u16string& path) {
    cursor = new_cursor();
    return resolve_path(cursor, path.c_str());
  }

  // Registers a missing path and fills in the fields a file or directory needs; the cursor is
  // left on the new short entry.
  FsResult create(const std::string& path, std::uint8_t attributes, std::uint32_t cluster,
                  DirCursor& cursor) {
    return create_path(path, attributes, cluster, cursor);
  }
  template <typename Path>
  FsResult create_path(const Path& path, std::uint8_t attributes, std::uint32_t cluster,
                       DirCursor& cursor) {
    const FsResult missing = resolve(cursor, path);
    if (missing != NoFile) return missing == Ok ? Exists : missing;
    if (const FsResult result = dir_register(cursor); result != Ok) return result;
    cursor.entry[dirent::Attributes] = attributes;
    set_entry_cluster(*volume, cursor.entry, cluster);
    volume->window_dirty = 1;
    return sync_volume(*volume);
  }

  FsResult create_file(const std::string& path) {
    DirCursor cursor;
    return create(path, AttrArchive, 0, cursor);
  }
  FsResult create_file(const std::u16string& path) {
    DirCursor cursor;
    return create_path(path, AttrArchive, 0, cursor);
  }

  // A subdirectory with its "." and ".." entries, built by hand in a new cluster.
  std::uint32_t make_subdirectory(const std::string& path) {
    DirCursor cursor;
    if (resolve(cursor, path) != NoFile) return 0;
    std::uint32_t parent = cursor.start_cluster;
    if (volume->fat_kind == Fat32 && parent == volume->root_start) parent = 0;

    const std::uint32_t cluster = extend_chain(*volume, 0);
    if (cluster < 2 || cluster == ClusterDiskError) return 0;
    if (flush_window(*volume) != Ok) return 0;
    const std::uint32_t first = cluster_to_sector(*volume, cluster);
    for (std::uint32_t k = 0; k < volume->cluster_sectors; ++k) {
      volume->window.fill(0);
      if (k == 0) {
        for (std::uint32_t dot = 0; dot < 2; ++dot) {
          std::uint8_t* entry = volume->window.data() + dot * DirEntrySize;
          std::memset(entry, ' ', 11);
          std::memset(entry, '.', dot + 1);
          entry[dirent::Attributes] = AttrDirectory;
          set_entry_cluster(*volume, entry, dot == 0 ? cluster : parent);
        }
      }
      volume->window_sector = first + k;
      volume->window_dirty = 1;
      if (flush_window(*volume) != Ok) return 0;
    }
    if (create(path, AttrDirectory, cluster, cursor) != Ok) return 0;
    return cluster;
  }

  // Every entry of a directory up to its end marker.
  std::vector<Entry> entries(std::uint32_t start_cluster) {
    std::vector<Entry> all;
    DirCursor cursor = new_cursor();
    cursor.start_cluster = start_cluster;
    if (dir_seek(cursor, 0) != Ok) return all;
    do {
      if (load_window(*volume, cursor.sector) != Ok || cursor.entry[0] == EntryEnd) break;
      Entry entry;
      std::memcpy(entry.data(), cursor.entry, entry.size());
      all.push_back(entry);
    } while (dir_next(cursor, false) == Ok);
    return all;
  }

  // Lays the given entries into the root from its first entry on.
  void write_root(const std::vector<Entry>& laid) {
    DirCursor cursor = new_cursor();
    ASSERT_EQ(dir_seek(cursor, 0), Ok);
    for (const Entry& entry : laid) {
      ASSERT_EQ(load_window(*volume, cursor.sector), Ok);
      std::memcpy(cursor.entry, entry.data(), entry.size());
      volume->window_dirty = 1;
      ASSERT_EQ(dir_next(cursor, false), Ok);
    }
    ASSERT_EQ(sync_volume(*volume), Ok);
  }

  // Closes the image and checks it, padded to its declared size, with fsck.fat.
  void expect_fsck_clean() {
    if (!testing::readers_run_here()) GTEST_SKIP() << "fsck.fat is a Linux program";
    image->close();
    std::string report;
    EXPECT_EQ(testing::fsck_image(image->path(), image->path() + ".padded", report), 0) << report;
  }

  std::unique_ptr<TempImage> image;
  FatVolume* volume = nullptr;
  NameBuffer names;
};

using testing::config_name;

// ---------------------------------------------------------------------------------------------
// Registration

using Register = Volume;
INSTANTIATE_TEST_SUITE_P(Volumes, Register, ::testing::ValuesIn(search_configs), config_name);

TEST_P(Register, LowerCaseShortNameTakesOneEntryWithCaseFlags) {
  DirCursor cursor;
  ASSERT_EQ(resolve(cursor, "readme.txt"), NoFile);
  ASSERT_EQ(dir_register(cursor), Ok);
  EXPECT_EQ(volume->window_dirty, 1);
  EXPECT_EQ(cursor.offset, 0u);
  Entry expected{};
  std::memcpy(expected.data(), "README  TXT", 11);
  expected[dirent::CaseFlags] = 0x18;
  EXPECT_EQ(std::memcmp(cursor.entry, expected.data(), 32), 0);

  ASSERT_EQ(sync_volume(*volume), Ok);
  const std::vector<Entry> root = entries(0);
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0], expected);
}

TEST_P(Register, MixedCaseNameGetsOneLongEntry) {
  DirCursor cursor;
  ASSERT_EQ(create("ReadMe.txt", AttrArchive, 0, cursor), Ok);
  const std::vector<Entry> root = entries(0);
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0][0], 0x41);
  EXPECT_EQ(root[0][11], AttrLongName);
  EXPECT_EQ(root[0][13], 0x73);
  EXPECT_EQ(short_text(root[1].data()), "README  TXT");
  EXPECT_EQ(root[1][dirent::CaseFlags], 0);
  EXPECT_EQ(cursor.offset, 32u);
}

TEST_P(Register, LossyNamesGetNumberedAliases) {
  ASSERT_EQ(create_file("longfilename.txt"), Ok);
  ASSERT_EQ(create_file("longfilename.txt2"), Ok);
  const std::vector<Entry> root = entries(0);
  ASSERT_EQ(root.size(), 6u);
  for (std::size_t run : {0, 3}) {
    EXPECT_EQ(root[run][0], 0x42) << run;
    EXPECT_EQ(root[run + 1][0], 0x01) << run;
  }
  EXPECT_EQ(short_text(root[2].data()), "LONGFI~1TXT");
  EXPECT_EQ(short_text(root[5].data()), "LONGFI~2TXT");
  EXPECT_EQ(root[0][13], 0xD4);
  EXPECT_EQ(root[1][13], 0xD4);
  EXPECT_EQ(root[3][13], short_name_checksum(root[5].data()));
  EXPECT_EQ(root[4][13], short_name_checksum(root[5].data()));
}

// Long entries per name length: one per 13 units.
TEST_P(Register, LongEntryCountFollowsNameLength) {
  struct Case {
    std::size_t length;
    std::size_t long_entries;
  };
  const Case cases[] = {{9, 1}, {13, 1}, {14, 2}, {26, 2}, {27, 3}, {254, 20}, {255, 20}};
  std::size_t used = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string name = std::string(c.length - 1, 'n') + "Z";
    DirCursor cursor;
    ASSERT_EQ(create(name, AttrArchive, 0, cursor), Ok);
    const std::vector<Entry> all = entries(0);
    ASSERT_EQ(all.size(), used + c.long_entries + 1);
    const std::uint8_t checksum = short_name_checksum(all.back().data());
    for (std::size_t k = 0; k < c.long_entries; ++k) {
      const Entry& piece = all[used + k];
      const std::size_t ordinal = c.long_entries - k;
      EXPECT_EQ(piece[0], ordinal | (k == 0 ? 0x40 : 0)) << k;
      EXPECT_EQ(piece[11], AttrLongName);
      EXPECT_EQ(piece[13], checksum);
    }
    used = all.size();

    // Found again, whatever the case of the search.
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& searched : {name, upper}) {
      DirCursor found;
      ASSERT_EQ(resolve(found, searched), Ok) << searched;
      EXPECT_EQ(found.offset, (used - 1) * DirEntrySize);
    }
    DirCursor missing;
    EXPECT_EQ(resolve(missing, name.substr(0, c.length - 1)), NoFile);
  }
  expect_fsck_clean();
}

TEST_P(Register, ExactNameWithLongEntriesKeepsItsShortName) {
  // Non-ASCII names are stored under their exact short name, not under an alias.
  DirCursor cursor;
  ASSERT_EQ(create("\x82t\x82.txt", AttrArchive, 0, cursor), Ok);
  const std::vector<Entry> root = entries(0);
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(short_text(root[1].data()), "ETE     TXT");
  EXPECT_EQ(root[1][dirent::CaseFlags], 0);
  DirCursor found;
  EXPECT_EQ(resolve(found, "\x90T\x90.TXT"), Ok);  // upper case through the case pairs
  EXPECT_EQ(resolve(found, "ETE.TXT"), Ok);        // and through the short name
}

TEST_P(Register, RefusesDotsAndTheStartDirectory) {
  for (const char* path : {"", "/", "/.", "/.."}) {
    DirCursor cursor;
    ASSERT_EQ(resolve(cursor, path), Ok) << path;
    EXPECT_EQ(dir_register(cursor), InvalidName) << path;
  }
  DirCursor dot;
  ASSERT_EQ(resolve(dot, "x"), NoFile);
  dot.name_status |= NameDot;
  EXPECT_EQ(dir_register(dot), InvalidName);
  ASSERT_EQ(sync_volume(*volume), Ok);
  EXPECT_TRUE(entries(0).empty());
}

TEST_P(Register, DeniedWhenAllAliasesAreTaken) {
  // The 99 aliases that 'longfilename.txt' could get, each present as a plain short name.
  NameBuffer long_name;
  const std::u16string text = u"longfilename.txt";
  std::copy(text.begin(), text.end(), long_name.units.begin());
  const auto* source = reinterpret_cast<const std::uint8_t*>("LONGFILETXT");
  ShortName alias50{};
  for (std::uint32_t sequence = 1; sequence <= 99; ++sequence) {
    ShortName alias{};
    make_numbered_alias(alias.data(), source, long_name, sequence);
    if (sequence == 50) alias50 = alias;
    ASSERT_EQ(create_file(path_of_short_name(alias.data())), Ok) << sequence;
  }
  const std::vector<Entry> before = entries(0);
  ASSERT_EQ(before.size(), 99u);

  DirCursor cursor;
  ASSERT_EQ(resolve(cursor, "longfilename.txt"), NoFile);
  EXPECT_EQ(dir_register(cursor), Denied);
  ASSERT_EQ(sync_volume(*volume), Ok);
  EXPECT_EQ(entries(0), before);

  // With alias 50 deleted, the name takes exactly that alias, in a run behind the others.
  cursor = new_cursor();
  ASSERT_EQ(dir_seek(cursor, 49 * DirEntrySize), Ok);
  ASSERT_EQ(load_window(*volume, cursor.sector), Ok);
  ASSERT_EQ(std::memcmp(cursor.entry, alias50.data(), 11), 0);
  cursor.entry[0] = EntryDeleted;
  volume->window_dirty = 1;
  ASSERT_EQ(create("longfilename.txt", AttrArchive, 0, cursor), Ok);
  EXPECT_EQ(short_text(cursor.entry), short_text(alias50.data()));
  EXPECT_EQ(cursor.offset, 101 * DirEntrySize);
}

TEST_P(Register, NamesInSubdirectoriesAndGrowingDirectories) {
  const std::uint32_t sub = make_subdirectory("sub");
  ASSERT_GE(sub, 2u);
  // More entries than two clusters hold, so the directory is stretched twice.
  const std::uint32_t per_cluster = volume->cluster_sectors * SectorSize / DirEntrySize;
  std::vector<std::string> names_made;
  std::size_t used = 2;
  for (std::uint32_t k = 0; used <= 2 * per_cluster; ++k) {
    const std::string name = "Name number " + std::to_string(k);
    names_made.push_back("sub/" + name);
    ASSERT_EQ(create_file(names_made.back()), Ok) << names_made.back();
    used += (name.size() + 12) / 13 + 1;
  }
  EXPECT_EQ(entries(sub).size(), used);
  const std::uint32_t second = read_fat_entry(*volume, sub);
  ASSERT_GE(second, 2u);
  ASSERT_LT(second, volume->fat_entry_count);
  const std::uint32_t third = read_fat_entry(*volume, second);
  ASSERT_GE(third, 2u);
  ASSERT_LT(third, volume->fat_entry_count);
  EXPECT_GE(read_fat_entry(*volume, third), volume->fat_entry_count);
  for (const std::string& path : names_made) {
    DirCursor cursor;
    ASSERT_EQ(resolve(cursor, path), Ok) << path;
    EXPECT_EQ(cursor.start_cluster, sub);
  }
  DirCursor cursor;
  EXPECT_EQ(resolve(cursor, "Name number 0"), NoFile);  // not in the root
  expect_fsck_clean();
}

// ---------------------------------------------------------------------------------------------
// Search and path resolution

using Resolve = Volume;
INSTANTIATE_TEST_SUITE_P(Volumes, Resolve, ::testing::ValuesIn(search_configs), config_name);

TEST_P(Resolve, StartDirectoryPaths) {
  ASSERT_EQ(create_file("a"), Ok);
  const std::uint32_t root_sector =
      volume->fat_kind == Fat32 ? cluster_to_sector(*volume, volume->root_start) : volume->root_start;
  for (const char* path : {"", "/", "\\", "//\\"}) {
    DirCursor cursor;
    ASSERT_EQ(resolve(cursor, path), Ok) << path;
    EXPECT_EQ(cursor.name_status, NameIsStartDir) << path;
    EXPECT_EQ(cursor.start_cluster, 0u) << path;
    EXPECT_EQ(cursor.offset, 0u) << path;
    EXPECT_EQ(cursor.sector, root_sector) << path;
  }
  for (const char* path : {"/.", ".", "/..", "/./."}) {
    DirCursor cursor;
    ASSERT_EQ(resolve(cursor, path), Ok) << path;
    EXPECT_EQ(cursor.name_status, NameIsStartDir) << path;
    EXPECT_EQ(cursor.start_cluster, 0u) << path;
  }
  DirCursor cursor;
  ASSERT_EQ(resolve(cursor, "/./a"), Ok);
  EXPECT_EQ(short_text(cursor.entry), "A          ");
  EXPECT_EQ(resolve(cursor, "/../a"), Ok);
  // A separator promises one more segment.
  EXPECT_EQ(resolve(cursor, "./"), InvalidName);
}

TEST_P(Resolve, PathsThroughSubdirectories) {
  ASSERT_EQ(create_file("file"), Ok);
  DirCursor cursor;
  EXPECT_EQ(resolve(cursor, "/a/b"), NoPath);     // "a" missing
  EXPECT_EQ(resolve(cursor, "/file/b"), NoPath);  // "file" is a file
  EXPECT_EQ(resolve(cursor, "/file/"), NoPath);

  const std::uint32_t a = make_subdirectory("a");
  ASSERT_GE(a, 2u);
  ASSERT_EQ(resolve(cursor, "/a/b"), NoFile);
  EXPECT_EQ(cursor.start_cluster, a);
  EXPECT_EQ(short_text(cursor.short_name.data()), "B          ");
  EXPECT_EQ(cursor.name_status, NameLast | NameBodyLower);
  EXPECT_EQ(resolve(cursor, "/a/b/c"), NoPath);

  ASSERT_EQ(resolve(cursor, "/a/.."), Ok);
  EXPECT_EQ(cursor.name_status & NameIsStartDir, 0);
  EXPECT_EQ(cursor.start_cluster, a);
  EXPECT_EQ(short_text(cursor.entry), "..         ");
  EXPECT_EQ(cursor.entry_attributes, AttrDirectory);
  ASSERT_EQ(resolve(cursor, "a\\."), Ok);
  EXPECT_EQ(short_text(cursor.entry), ".          ");

  ASSERT_EQ(resolve(cursor, "/a/../file"), Ok);
  EXPECT_EQ(cursor.start_cluster, 0u);
  ASSERT_EQ(resolve(cursor, "/a/./../a/./b"), NoFile);
  EXPECT_EQ(cursor.start_cluster, a);

  ASSERT_EQ(create_file("a/b"), Ok);
  ASSERT_EQ(resolve(cursor, "A/B"), Ok);
  EXPECT_EQ(cursor.start_cluster, a);
  EXPECT_EQ(cursor.entry_attributes, AttrArchive);
  EXPECT_EQ(resolve(cursor, "/a/b/"), NoPath);
  EXPECT_EQ(resolve(cursor, "/a/"), InvalidName);
  EXPECT_EQ(resolve(cursor, "/a/b*"), InvalidName);
  EXPECT_EQ(resolve(cursor, "/x*/b"), InvalidName);
}

TEST_P(Resolve, FindsNamesUnderEitherName) {
  ASSERT_EQ(create_file("readme.txt"), Ok);
  ASSERT_EQ(create_file("longfilename.txt"), Ok);
  struct Case {
    const char* path;
    FsResult result;
  };
  const Case cases[] = {
      {"readme.txt", Ok},          {"README.TXT", Ok},       {"Readme.txt", Ok},
      {"readme.txt.", Ok},         {"readme.tx", NoFile},    {"longfilename.txt", Ok},
      {"LONGFILENAME.TXT", Ok},    {"LONGFI~1.TXT", Ok},     {"longfi~1.txt", Ok},
      {"longfilename.tx", NoFile}, {"longfilename.txt2", NoFile},
      {"longfilenamX.txt", NoFile},  // same lossy short name, but no long name match
  };
  for (const Case& c : cases) {
    DirCursor cursor;
    EXPECT_EQ(resolve(cursor, c.path), c.result) << c.path;
  }
}

TEST_P(Resolve, AccentedNameIsNotThePlainShortName) {
  // "\x82" (e acute) becomes a plain "E" in a short name made from it, but "\x82.txt" is another
  // name than "E.TXT": a search for either finds only its own entry, and the accented one gets a
  // numbered alias beside the plain one.
  ASSERT_EQ(create_file("E.TXT"), Ok);
  DirCursor cursor;
  EXPECT_EQ(resolve(cursor, "\x82.txt"), NoFile);
  ASSERT_EQ(create_file("\x82.txt"), Ok);
  ASSERT_EQ(resolve(cursor, "\x82.txt"), Ok);
  EXPECT_EQ(short_text(cursor.entry), "E~1     TXT");
  ASSERT_EQ(resolve(cursor, "e.txt"), Ok);
  EXPECT_EQ(short_text(cursor.entry), "E       TXT");
  // The other way round: a plain name does not find the accented one's entry by its long name,
  // but it does by the short name that entry was given (an alias, or here "EB TXT"), as any FAT
  // reader does.
  ASSERT_EQ(create_file("\x8A" "b.txt"), Ok);  // e grave
  ASSERT_EQ(resolve(cursor, "eb.txt"), Ok);
  EXPECT_EQ(short_text(cursor.entry), "EB      TXT");
  // A name whose short name spells it but for case is still found through that short entry.
  ASSERT_EQ(create_file("\x84x.txt"), Ok);  // a umlaut: its capital is in code page 437
  ASSERT_EQ(resolve(cursor, "\x8Ex.TXT"), Ok);
  EXPECT_EQ(short_text(cursor.entry), "\x8EX      TXT");
}

// Names that must pass over a short name: the short name made from them, or a numbered alias,
// that a plain 8.3 name of the folder owns (the volume's reserved short names) goes to that name,
// whichever of the two is created first.
TEST_P(Resolve, ReservedShortNamesArePassedOver) {
  struct Case {
    const char* first;
    const char* second;
    const char* long_name;  // the name that must pass over
    const char* alias;      // the short name it gets
  };
  const Case cases[] = {
      {"longfilename.txt", "LONGFI~1.TXT", "longfilename.txt", "LONGFI~2TXT"},
      {"LONGFI~1.TXT", "longfilename.txt", "longfilename.txt", "LONGFI~2TXT"},
      {"caf\x82", "CAFE", "caf\x82", "CAFE~1     "},
      {"CAFE", "caf\x82", "caf\x82", "CAFE~1     "},
  };
  int folder = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    const std::string dir = "d" + std::to_string(folder++) + "/";
    ASSERT_NE(make_subdirectory(dir.substr(0, dir.size() - 1)), 0u);
    ShortNameSet reserved;
    for (const char* name : {c.first, c.second}) {
      if (const auto owned = owned_short_name(name)) reserved.insert(*owned);
    }
    ASSERT_EQ(reserved.size(), 1u);
    volume->reserved_short_names = &reserved;
    ASSERT_EQ(create_file(dir + c.first), Ok);
    ASSERT_EQ(create_file(dir + c.second), Ok);
    volume->reserved_short_names = nullptr;
    DirCursor cursor;
    ASSERT_EQ(resolve(cursor, dir + c.long_name), Ok);
    EXPECT_EQ(short_text(cursor.entry), c.alias);
  }
}

// Raw directories for the matching of long-name runs.
class RunMatching : public Volume {
 protected:
  static Entry piece(const std::u16string& text, std::uint8_t ordinal, std::uint8_t checksum) {
    NameBuffer name;
    std::copy(text.begin(), text.end(), name.units.begin());
    Entry entry{};
    lfn_store(name, entry.data(), ordinal, checksum);
    return entry;
  }
  static Entry plain(const char* short_name, std::uint8_t attributes = AttrArchive) {
    Entry entry{};
    std::memcpy(entry.data(), short_name, 11);
    entry[dirent::Attributes] = attributes;
    return entry;
  }
};
INSTANTIATE_TEST_SUITE_P(Volumes, RunMatching, ::testing::ValuesIn(search_configs), config_name);

TEST_P(RunMatching, RunMustBeCompleteOrderedAndTiedToItsShortEntry) {
  const std::u16string name = u"longfilename.txt";
  const Entry alias = plain("LONGFI~1TXT");
  const std::uint8_t sum = short_name_checksum(alias.data());
  Entry deleted = piece(name, 1, sum);
  deleted[0] = EntryDeleted;
  struct Case {
    const char* what;
    std::vector<Entry> laid;
    FsResult result;
  };
  const Case cases[] = {
      {"whole run", {piece(name, 0x02, sum), piece(name, 1, sum), alias}, Ok},
      {"after other entries", {plain("OTHER      "), plain("LABEL      ", AttrVolumeLabel),
                               piece(name, 2, sum), piece(name, 1, sum), alias}, Ok},
      {"pieces swapped", {piece(name, 1, sum), piece(name, 2, sum), alias}, NoFile},
      {"first piece missing", {piece(name, 2, sum), alias}, NoFile},
      {"last piece missing", {piece(name, 1, sum), alias}, NoFile},
      {"deleted entry inside", {piece(name, 2, sum), deleted, piece(name, 1, sum), alias}, NoFile},
      {"label inside", {piece(name, 2, sum), plain("LABEL      ", AttrVolumeLabel),
                        piece(name, 1, sum), alias}, NoFile},
      {"checksum differs in a piece", {piece(name, 2, sum), piece(name, 1, sum ^ 1), alias}, NoFile},
      {"short entry of another name", {piece(name, 2, sum), piece(name, 1, sum),
                                       plain("LONGFI~2TXT")}, NoFile},
      {"other name", {piece(u"longfilename.tx", 2, sum), piece(u"longfilename.tx", 1, sum), alias},
       NoFile},
      {"run restarted", {piece(u"other name here", 2, sum), piece(name, 2, sum), piece(name, 1, sum),
                         alias}, Ok},
      {"plain short name only", {plain("LONGFILETXT")}, NoFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_root(c.laid);
    DirCursor cursor;
    const FsResult result = resolve(cursor, "longfilename.txt");
    EXPECT_EQ(result, c.result);
    if (result == Ok) {
      EXPECT_EQ(short_text(cursor.entry), "LONGFI~1TXT");
    }
    write_root(std::vector<Entry>(c.laid.size()));  // empty again for the next case
  }
}

TEST_P(RunMatching, ExactShortNameIsFoundWhateverRunPrecedesIt) {
  // A plain 8.3 name matches its short entry even behind a run of another name.
  const Entry readme = plain("README  TXT");
  write_root({piece(u"some other long name", 2, 0x11), piece(u"some other long name", 1, 0x11),
              readme});
  DirCursor cursor;
  ASSERT_EQ(resolve(cursor, "README.TXT"), Ok);
  EXPECT_EQ(cursor.offset, 64u);
  EXPECT_EQ(cursor.entry_attributes, AttrArchive);

  // Alias probing ignores the long-name entries and compares short names only.
  cursor = new_cursor();
  std::memcpy(cursor.short_name.data(), "README  TXT", 11);
  cursor.name_status = NameShortOnly;
  volume->name_buffer = nullptr;
  EXPECT_EQ(dir_find(cursor), Ok);
  std::memcpy(cursor.short_name.data(), "SOME    OTH", 11);
  EXPECT_EQ(dir_find(cursor), NoFile);
  volume->name_buffer = &names;
}

TEST_P(Register, LongestNameIsFoundAgain) {
  const std::string longest = std::string(250, 'L') + ".last";
  ASSERT_EQ(longest.size(), 255u);
  ASSERT_EQ(create_file(longest), Ok);
  DirCursor cursor;
  ASSERT_EQ(resolve(cursor, longest), Ok);
  EXPECT_EQ(short_text(cursor.entry), "LLLLLL~1LAS");
  EXPECT_EQ(resolve(cursor, longest + "x"), InvalidName);
  EXPECT_EQ(resolve(cursor, std::string(250, 'L') + ".lasT"), Ok);
}

// UTF-16 names: every unit counts toward the 255, a surrogate pair at the edge included; the
// stored name is found again unit for unit, and its alias holds "_" for each character code
// page 437 lacks.
TEST_P(Register, Utf16NamesAtTheLengthEdge) {
  const std::u16string pair = u"\U0001F600";
  struct Case {
    std::u16string name;
    FsResult created;
    const char* alias;
  };
  const Case cases[] = {
      {std::u16string(252, u'\u0416') + pair, Ok, "______~1   "},  // 254 units
      {std::u16string(253, u'a') + pair, Ok, "AAAAAA~1   "},       // 255
      {std::u16string(254, u'a') + pair, InvalidName, ""},         // 256
      {pair + std::u16string(253, u'b'), Ok, "_BBBBB~1   "},       // 255, the pair first
      {std::u16string(255, u'\u65E5'), Ok, "______~2   "},        // 255, after ______~1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    ASSERT_EQ(create_file(c.name), c.created);
    if (c.created != Ok) continue;
    DirCursor cursor;
    ASSERT_EQ(resolve(cursor, c.name), Ok);
    EXPECT_EQ(short_text(cursor.entry), std::string(c.alias, 11));
    // Another character in the pair's place is another name.
    std::u16string other = c.name;
    other[other.find(u'\xD83D') == std::u16string::npos ? 0 : other.find(u'\xD83D') + 1] = u'\xDE01';
    EXPECT_EQ(resolve(cursor, other), NoFile);
  }
  expect_fsck_clean();
}

// ---------------------------------------------------------------------------------------------
// Entries read back by independent tools

using ReadBack = Volume;

// Every pair must stand on one line of the listing: the short name at its start and the long
// name, when there is one, at its end.
template <std::size_t N>
void expect_listed(const std::string& listing,
                   const std::pair<const char*, std::string> (&expected)[N]) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = listing.find('\n', from)) != std::string::npos; from = end + 1) {
    lines.push_back(listing.substr(from, end - from));
  }
  for (const auto& entry : expected) {
    // Named, not bound: clang before 16 lets no lambda capture a structured binding.
    const char* const short_name = entry.first;
    const std::string& long_name = entry.second;
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& text) {
      return text.rfind(short_name, 0) == 0 &&
             (long_name.empty() || (text.size() > long_name.size() &&
                                    text.compare(text.size() - long_name.size() - 2,
                                                 std::string::npos, "  " + long_name) == 0));
    });
    EXPECT_NE(line, lines.end()) << short_name << " " << long_name << " in\n" << listing;
  }
}
INSTANTIATE_TEST_SUITE_P(Volumes, ReadBack, ::testing::ValuesIn(search_configs), config_name);

TEST_P(ReadBack, MdirListsLongNamesAndAliasesAndFsckIsClean) {
  if (!testing::readers_run_here()) GTEST_SKIP() << "mtools and fsck.fat are Linux programs";
  std::string output;
  const std::string longest = std::string(250, 'w') + ".last";
  const char* root_names[] = {"readme.txt", "ReadMe.md", "longfilename.txt", "longfilename.txt2",
                              "a.b.c", ".profile", "x+y", "Mixed Case Name.Text"};
  for (const char* name : root_names) ASSERT_EQ(create_file(name), Ok) << name;
  ASSERT_EQ(create_file(longest), Ok);
  ASSERT_GE(make_subdirectory("Sub Folder"), 2u);
  ASSERT_EQ(create_file("Sub Folder/inner file.txt"), Ok);
  ASSERT_EQ(create_file("Sub Folder/INNER.TXT"), Ok);
  image->close();

  const std::string padded = image->path() + ".padded";
  std::string report;
  EXPECT_EQ(testing::fsck_image(image->path(), padded, report), 0) << report;

  const auto mdir = [&](const std::string& folder) {
    return testing::run_program("mdir", "-i '" + padded + "' " + folder, output, "MTOOLS_SKIP_CHECK=1");
  };
  ASSERT_EQ(mdir("::/"), 0) << output;
  // mdir shows the short name as body and extension, then the long name at the end of the line.
  const std::pair<const char*, std::string> root_expected[] = {
      {"readme   txt ", ""},  // lower case through the case flags
      {"README   MD  ", "ReadMe.md"},
      {"LONGFI~1 TXT ", "longfilename.txt"},
      {"LONGFI~2 TXT ", "longfilename.txt2"},
      {"AB~1     C   ", "a.b.c"},
      {"PROFIL~1     ", ".profile"},
      {"X_Y~1        ", "x+y"},
      {"MIXEDC~1 TEX ", "Mixed Case Name.Text"},
      {"WWWWWW~1 LAS ", longest},
      {"SUBFOL~1     ", "Sub Folder"},
  };
  expect_listed(output, root_expected);
  EXPECT_NE(output.find(" 10 files"), std::string::npos) << output;

  ASSERT_EQ(mdir("'::/Sub Folder'"), 0) << output;
  const std::pair<const char*, std::string> sub_expected[] = {
      {"INNERF~1 TXT ", "inner file.txt"},
      {"INNER    TXT ", ""},
  };
  expect_listed(output, sub_expected);
}

// The readers above come through the table of declared programs; a program missing from it is
// not run even where the machine has it, so a test cannot lean on a program no install brings.
TEST(DeclaredPrograms, OnlyDeclaredProgramsRun) {
  if (!testing::readers_run_here()) GTEST_SKIP() << "the declared programs are Linux programs";
  std::string output;
  EXPECT_EQ(testing::run_program("fsck.fat", "--help", output), 0) << output;
  EXPECT_NE(output.find("Check FAT filesystem"), std::string::npos) << output;
  // nl comes with coreutils, which every Debian machine has, but no test declares it.
  EXPECT_EQ(testing::run_program("nl", "/dev/null", output), 127);
  EXPECT_EQ(output, "nl: not declared in " DOVREL_DECLARED_PROGRAMS
                    "; add it there beside the Debian package that brings it");
}

}  // namespace
}  // namespace dovrel

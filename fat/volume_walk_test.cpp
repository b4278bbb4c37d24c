/*
 * Runs walk_volume over small FAT16 images whose directories and FAT are laid out by hand, and
 * checks the counts, names, paths and problem lines it returns. CraftedVolume formats an image and
 * keeps a copy of its FAT; directory sectors are written at once, FAT changes stay in the copy
 * until walk() stores them and registers the volume again. The table cases cover depth, problem
 * limits and looping chains, the second test the ties between long-name pieces and short entries,
 * the last one how paths are put together.
 */
#include "fat/volume_walk.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "device/image_device.h"
#include "fat/dir_cursor.h"
#include "fat/long_name.h"
#include "platform/little_endian.h"
#include "platform/message_text.h"
#include "tests/support/engine_images.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using Entry = std::array<std::uint8_t, 32>;

// A FAT16 volume of 4 MiB with clusters of one sector, formatted and then written by hand:
// folders, entries and FAT entries that no build would make.
class CraftedVolume {
 public:
  CraftedVolume() : image_(4) {
    EXPECT_EQ(image_.format(512), Ok);
    EXPECT_EQ(testing::mount_test_volume(image_), Ok);
    const FatVolume& v = image_.volume();
    // The positions are copied out because crafting works on raw sectors, beside the engine.
    fat_start_ = v.fat_start;
    data_start_ = v.data_start;
    root_start_ = v.root_start;
    for (std::uint32_t i = 0; i < v.fat_sectors; ++i) {
      const auto sector = image_.read_sector(fat_start_ + i);
      // Starting from the formatted FAT keeps its reserved entries and leaves the clusters that no
      // case sets as formatting left them.
      fat_.insert(fat_.end(), sector.begin(), sector.end());
    }
  }

  // Changes the copy only, so it has no effect on the image until walk(). An entry takes two
  // bytes: cluster 3 lies at bytes 6 and 7.
  void set_fat(std::uint32_t cluster, std::uint16_t value) { store_le16(&fat_[cluster * 2], value); }
  // A chain through `count` clusters from `first` on, in order.
  void chain(std::uint32_t first, std::uint32_t count) {
    // chain(2, 100) links 2 to 3 and so on up to 100 to 101, then marks 101 as the end. The count
    // must be at least 1: with 0, the end mark would land on the entry before `first`.
    for (std::uint32_t c = first; c + 1 < first + count; ++c) set_fat(c, static_cast<std::uint16_t>(c + 1));
    set_fat(first + count - 1, 0xFFFF);
  }
  // Writes `entries` into the sectors from `sector` on, 16 a sector.
  void put(std::uint32_t sector, const std::vector<Entry>& entries) {
    for (std::size_t at = 0; at < entries.size(); at += 16, ++sector) {
      // The rest of a sector is zeros, and a zero first byte ends a directory. When the entries
      // fill their last sector exactly, no such end mark is written and the end of the chain has
      // to end the folder.
      std::vector<std::uint8_t> bytes(512, 0);
      for (std::size_t k = 0; k < 16 && at + k < entries.size(); ++k) {
        std::copy(entries[at + k].begin(), entries[at + k].end(), bytes.begin() + k * 32);
      }
      image_.write_sector(sector, bytes);
    }
  }
  void put_root(const std::vector<Entry>& entries) { put(root_start_, entries); }
  void put_cluster(std::uint32_t cluster, const std::vector<Entry>& entries) {
    // Data clusters are numbered from 2 and are one sector long here, so cluster 5 lies three
    // sectors after data_start_. More than 16 entries would run on into the next cluster, whether
    // or not the chain leads there.
    put(data_start_ + cluster - 2, entries);
  }

  VolumeWalk walk() {
    // The FAT copy goes out before the volume is registered, so that the walk reads the crafted
    // chains. Call this after all set_fat and chain calls; later ones need another walk to be
    // seen.
    for (std::uint32_t i = 0; i * 512 < fat_.size(); ++i) {
      image_.write_sector(fat_start_ + i, std::vector<std::uint8_t>(fat_.begin() + i * 512,
                                                                    fat_.begin() + (i + 1) * 512));
    }
    // Mounted afresh: the sectors changed behind the engine's back.
    EXPECT_EQ(image_.register_test_volume(), Ok);
    return walk_volume(image_.volume(), image_.device().sectors);
  }

 private:
  testing::TempImage image_;
  std::uint32_t fat_start_ = 0;
  std::uint32_t data_start_ = 0;
  std::uint32_t root_start_ = 0;
  std::vector<std::uint8_t> fat_;
};

std::string numbered(char kind, std::uint32_t number) {
  // One letter, seven digits, three spaces and the terminator fill the 12 bytes exactly; the
  // remainder keeps a larger number from needing an eighth digit. Number 12 with 'F' gives
  // "F0000012" and a blank extension.
  char name[12];
  std::snprintf(name, sizeof name, "%c%07u   ", kind, number % 10000000u);
  return name;
}
// The name is given in its stored form, 11 characters padded with spaces and without a dot.
Entry folder(const std::string& name, std::uint32_t cluster) {
  return testing::short_entry(name.c_str(), AttrDirectory, cluster, 0);
}
Entry file(const std::string& name, std::uint32_t cluster, std::uint32_t size) {
  return testing::short_entry(name.c_str(), AttrArchive, cluster, size);
}
// A folder that lies in the root gives 0 as its parent, whatever the kind of root.
std::vector<Entry> dots(std::uint32_t own, std::uint32_t parent) {
  return {folder(".          ", own), folder("..         ", parent)};
}

// Folders nested `depth` deep from the root, each in one cluster (2, 3, ...); with `bad_files`,
// each holds besides a file whose first cluster is no cluster of the volume.
void nest(CraftedVolume& volume, std::uint32_t depth, bool bad_files) {
  volume.put_root({folder(numbered('D', 0), 2)});
  for (std::uint32_t level = 0; level < depth; ++level) {
    const std::uint32_t cluster = 2 + level;
    // Level 0 sits in cluster 2 with parent 0, level 2 in cluster 4 with parent 3.
    std::vector<Entry> entries = dots(cluster, level == 0 ? 0 : cluster - 1);
    // The deepest folder gets no child, so `depth` is exactly the number of folders made.
    if (level + 1 < depth) entries.push_back(folder(numbered('D', level + 1), cluster + 1));
    // Cluster 1 is below the first data cluster, 2, so each of these files gives one problem. Its
    // path is nine characters longer with each level.
    if (bad_files) entries.push_back(file(numbered('F', level), 1, 10));
    volume.put_cluster(cluster, entries);
    volume.set_fat(cluster, 0xFFFF);
  }
}

// What the walk's result holds in names, paths and texts: it must grow with the volume, not with
// the square of its depth.
std::size_t held_units(const VolumeWalk& walk) {
  // Counts characters, not bytes or reserved capacity, so the limits in the table can be worked
  // out from the names alone.
  std::size_t units = 0;
  for (const WalkDirectory& directory : walk.directories) {
    units += directory.name.size();
    for (const WalkEntry& entry : directory.entries) units += entry.name.size();
  }
  for (const WalkProblem& problem : walk.problems) units += problem.path.size() + problem.text.size();
  return units;
}

// Deep enough for the square to show: whole paths of 9 characters a level would take about 40
// million units, while names alone take 8 for the folder and 8 for its entry, 48,000 in all. One
// cluster a folder still fits in the 8,192 sectors of 4 MiB.
constexpr std::uint32_t Depth = 3000;

// What to lay out, then what the walk must return. The counts and the first line must match
// exactly, whereas max_held_units is an upper limit.
struct WalkCase {
  const char* name;
  std::function<void(CraftedVolume&)> craft;
  std::uint64_t folders;
  std::uint64_t files;
  // The root counts here but not in `folders`, and a folder whose chain is refused counts in
  // `folders` but not here.
  std::size_t directories_walked;
  std::uint64_t problems_found;  // kept and not kept
  std::size_t problems_kept;
  const char* first_problem;     // "" for none
  std::size_t max_held_units;
};

// Lets a failing case be printed by its name; googletest would otherwise dump the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const WalkCase& c) { return out << c.name; }

class VolumeWalkTable : public ::testing::TestWithParam<WalkCase> {};

TEST_P(VolumeWalkTable, FindsWhatIsThereWithinBounds) {
  const WalkCase& c = GetParam();
  CraftedVolume volume;
  c.craft(volume);
  const VolumeWalk walk = volume.walk();
  // Stops here when the mount failed, as the numbers below would then say nothing about the walk.
  ASSERT_EQ(walk.result, Ok);
  EXPECT_EQ(walk.folders, c.folders);
  EXPECT_EQ(walk.files, c.files);
  EXPECT_EQ(walk.directories.size(), c.directories_walked);
  EXPECT_EQ(walk.problems.size() + walk.problems_not_kept, c.problems_found);
  EXPECT_EQ(walk.problems.size(), c.problems_kept);
  if (*c.first_problem == '\0') {
    // The streamed text is evaluated only when the expectation fails, that is, when there is a
    // first line to take.
    EXPECT_TRUE(walk.problems.empty()) << walk_problem_lines(walk).front();
  } else {
    ASSERT_FALSE(walk.problems.empty());
    EXPECT_EQ(walk_problem_lines(walk).front(), c.first_problem);
  }
  EXPECT_LE(held_units(walk), c.max_held_units);
  // The problems shown end with the count of those not kept.
  const std::vector<std::string> lines = walk_problem_lines(walk);
  // The closing line must appear only when something was left out, so both line counts are
  // checked.
  if (walk.problems_not_kept != 0) {
    ASSERT_EQ(lines.size(), walk.problems.size() + 1);
    EXPECT_EQ(lines.back(), "... and " + std::to_string(walk.problems_not_kept) + " more problems");
  } else {
    EXPECT_EQ(lines.size(), walk.problems.size());
  }
}

// The 475 follows from the budget. The problem at level n, counted from 1, has a path of 9 * (n +
// 1) characters and a text of 50, so 475 of them take 1,045,475 of the 1,048,576 units, and the
// next, with 4,334, no longer fits. A change to the message's wording can therefore move this
// number.
INSTANTIATE_TEST_SUITE_P(
    Crafted, VolumeWalkTable,
    ::testing::Values(
        WalkCase{"FoldersNestedThousandsDeep", [](CraftedVolume& v) { nest(v, Depth, false); },
                 Depth, 0, Depth + 1, 0, 0, "", 2 * Depth * 8},
        // Every problem's path is thousands of characters long: the ones kept stay within their
        // budget, the others are counted.
        WalkCase{"AProblemInEveryFolderOfADeepNest", [](CraftedVolume& v) { nest(v, Depth, true); },
                 Depth, Depth, Depth + 1, Depth, 475,  // as many as the budget of characters holds
                 "/D0000000/F0000000: its first cluster 1 is not a cluster of the volume",
                 3 * Depth * 8 + MaxKeptProblemUnits},
        WalkCase{"MoreProblemsThanAreKept",
                 [](CraftedVolume& v) {
                   // A folder of 100 clusters: its dots and 1,598 files that all lack a cluster.
                   v.put_root({folder("BIG        ", 2)});
                   // 2 dot entries and 1,598 files make 1,600, which is 100 clusters of 16 with no
                   // slot free. A kept problem takes 13 characters of path and 50 of text, far
                   // below the character budget, so here the limit of 1,000 problems decides and
                   // 598 are only counted.
                   std::vector<Entry> entries = dots(2, 0);
                   for (std::uint32_t i = 0; i < 1598; ++i) entries.push_back(file(numbered('F', i), 1, 1));
                   v.chain(2, 100);
                   for (std::uint32_t k = 0; k < 100; ++k) {
                     // The slices follow the chain, which runs through clusters 2 to 101 in order;
                     // the last one takes entries 1,584 to 1,599.
                     v.put_cluster(2 + k, std::vector<Entry>(entries.begin() + k * 16,
                                                             entries.begin() + (k + 1) * 16));
                   }
                 },
                 1, 1598, 2, 1598, MaxKeptProblems,
                 "/BIG/F0000000: its first cluster 1 is not a cluster of the volume", 1598 * 10 + 100000},
        WalkCase{"FolderThatHoldsItself",
                 [](CraftedVolume& v) {
                   v.put_root({folder("A          ", 2)});
                   // B names the very cluster it is stored in. Both folders are counted, but only
                   // the root and A are walked; going into B would lead to B again without end.
                   v.put_cluster(2, {dots(2, 0)[0], dots(2, 0)[1], folder("B          ", 2)});
                   v.set_fat(2, 0xFFFF);
                 },
                 2, 0, 2, 1, 1, "/A/B: cluster 2 of its chain is also used by \"/A\"", 1000},
        WalkCase{"FolderThatHoldsItsParent",
                 [](CraftedVolume& v) {
                   v.put_root({folder("A          ", 2)});
                   v.put_cluster(2, {dots(2, 0)[0], dots(2, 0)[1], folder("B          ", 3)});
                   // The loop closes one level further down: UP leads back to A's cluster. The dot
                   // entries are correct, so the shared cluster is the one problem expected.
                   v.put_cluster(3, {dots(3, 2)[0], dots(3, 2)[1], folder("UP         ", 2)});
                   v.set_fat(2, 0xFFFF);
                   v.set_fat(3, 0xFFFF);
                 },
                 3, 0, 3, 1, 1, "/A/B/UP: cluster 2 of its chain is also used by \"/A\"", 1000},
        WalkCase{"ChainThatLoopsBack",
                 [](CraftedVolume& v) {
                   // 3,000 bytes would need six clusters, but the chain goes from 2 to 3 and back
                   // to 2. The loop alone is reported, with no second problem about the size.
                   v.put_root({file("F          ", 2, 3000)});
                   v.set_fat(2, 3);
                   v.set_fat(3, 2);
                 },
                 0, 1, 1, 1, 1, "/F: its chain loops back from cluster 3 to cluster 2", 1000}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// Long-name runs in front of short entries, as a damaged or hand-made volume holds them: what the
// walk names each entry and which problems it reports, in order.
TEST(VolumeWalkLongNames, RunsAreTiedToTheirShortEntriesOrReported) {
  // A piece holds 13 characters: these 21 need two pieces, and the 29 of `three` below need three.
  const std::u16string name = u"A long file name.text";  // two pieces
  const Entry alias = file("ALONGF~1TEX", 0, 0);
  // Every piece carries this checksum of the 11 short-name bytes, which is what ties a run to its
  // short entry.
  const std::uint8_t sum = short_name_checksum(alias.data());
  // Builds a single piece of a name, so that a case can leave pieces out, repeat them or mix them.
  // The text is the whole name, since the piece's characters and its mark as the last one depend
  // on it.
  const auto piece = [](const std::u16string& text, std::uint8_t ordinal, std::uint8_t checksum) {
    NameBuffer buffer;
    std::copy(text.begin(), text.end(), buffer.units.begin());
    Entry entry{};
    lfn_store(buffer, entry.data(), ordinal, checksum);
    return entry;
  };
  // Works on a copy, so p1 and p2 stay sound for the other cases. The offsets used below are 0 for
  // the ordinal, 12 for the type, 13 for the checksum and 26 for the cluster; 9 and 10 hold the
  // fifth character.
  const auto changed = [](Entry entry, std::size_t at, std::uint8_t value) {
    entry[at] = value;
    return entry;
  };
  // A run is stored last piece first, so a sound one reads p2, p1, short entry. The last piece has
  // 0x40 added to its ordinal: p2 starts with 0x42, p1 with 0x01.
  const Entry p2 = piece(name, 2, sum);
  const Entry p1 = piece(name, 1, sum);
  const std::u16string three = name + u", longer";  // three pieces
  const Entry other = file("OTHER   TXT", 0, 0);
  const std::string shown = "/ALONGF~1.TEX: ";
  struct Case {
    const char* what;
    std::vector<Entry> laid;
    std::u16string first_name;  // of the root's first entry
    std::vector<std::string> problems;
  };
  // A broken run costs the entry its long name but not its place: it is listed under its short
  // name. Problems filed under "/" concern pieces that could not be tied to an entry. Ordinals are
  // crafted with the 0x40 mark in mind: 0x55 is piece 21, and 0x43 makes a third piece out of one
  // whose name has already ended in the second.
  const Case cases[] = {
      {"whole run", {p2, p1, alias}, name, {}},
      {"one piece", {piece(u"Readme.txt", 1, short_name_checksum(other.data())), other},
       u"Readme.txt", {}},
      {"three pieces", {piece(three, 3, sum), piece(three, 2, sum), piece(three, 1, sum), alias},
       three, {}},
      {"pieces swapped", {p1, p2, alias}, u"ALONGF~1.TEX",
       {"/: a long-name entry (ordinal 0x1) stands outside a long name",
        shown + "its long name lacks pieces"}},
      {"ordinal gap", {piece(three, 3, sum), piece(three, 1, sum), alias}, u"ALONGF~1.TEX",
       {shown + "its long-name entries are out of their sequence"}},
      {"ordinal repeated", {p2, changed(p2, 0, 0x02), p1, alias}, u"ALONGF~1.TEX",
       {shown + "its long-name entries are out of their sequence"}},
      {"piece past the first", {p2, p1, changed(p1, 0, 0x01), alias}, u"ALONGF~1.TEX",
       {shown + "its long-name entries are out of their sequence"}},
      {"checksum differs inside", {p2, changed(p1, 13, sum ^ 1), alias}, u"ALONGF~1.TEX",
       {shown + "its long-name entries carry different checksums"}},
      {"checksum differs from the short entry", {p2, p1, other}, u"OTHER.TXT",
       {"/OTHER.TXT: its long-name entries carry the checksum " + hex_text(sum) +
        ", its short entry gives " + hex_text(short_name_checksum(other.data()))}},
      {"type byte", {p2, changed(p1, 12, 1), alias}, u"ALONGF~1.TEX",
       {shown + "a long-name entry of it holds a type or a cluster"}},
      {"cluster", {changed(p2, 26, 7), p1, alias}, u"ALONGF~1.TEX",
       {shown + "a long-name entry of it holds a type or a cluster"}},
      {"the first fault is reported", {p2, changed(changed(p1, 13, sum ^ 1), 12, 1), alias},
       u"ALONGF~1.TEX", {shown + "its long-name entries carry different checksums"}},
      {"deleted entry inside", {p2, changed(p1, 0, EntryDeleted), p1, alias}, u"ALONGF~1.TEX",
       {"/: long-name entries stand without their short entry",
        "/: a long-name entry (ordinal 0x1) stands outside a long name"}},
      {"run restarted", {piece(u"another long name", 2, 0x11), p2, p1, alias}, name,
       {"/: long-name entries stand without their short entry"}},
      {"ordinal past 20", {changed(p2, 0, 0x55), p1, alias}, u"ALONGF~1.TEX",
       {"/: a long-name entry carries the ordinal 0x55",
        "/: a long-name entry (ordinal 0x1) stands outside a long name"}},
      {"ordinal 0", {changed(p2, 0, 0x40), alias}, u"ALONGF~1.TEX",
       {"/: a long-name entry carries the ordinal 0x40"}},
      {"ordinal with bit 7", {changed(p2, 0, 0xC2), alias}, u"ALONGF~1.TEX",
       {"/: a long-name entry carries the ordinal 0xC2"}},
      {"cut by the directory's end", {other, p2, p1}, u"OTHER.TXT",
       {"/: long-name entries stand without their short entry"}},
      {"cut by a dot entry", {p2, p1, folder(".          ", 0), alias}, u"ALONGF~1.TEX",
       {"/: long-name entries stand without their short entry",
        "/: the folder holds a dot entry out of its place"}},
      {"name ends before its last piece", {changed(p2, 0, 0x43), changed(p2, 0, 0x02), p1, alias},
       u"ALONGF~1.TEX", {shown + "its long name is not a valid name"}},
      {"name with a refused character", {piece(u"a*b", 1, sum), alias}, u"ALONGF~1.TEX",
       {shown + "its long name is not a valid name"}},
      // Other readers take U+FFFF for padding, and a build refuses it.
      {"name holding U+FFFF", {piece(u"a\xFFFF" u"b", 1, sum), alias}, u"ALONGF~1.TEX",
       {shown + "its long name is not a valid name"}},
      {"name cut at a U+FFFF", {piece(u"a" + std::u16string(12, u'\xFFFF'), 1, sum), alias},
       u"ALONGF~1.TEX", {shown + "its long name is not a valid name"}},
      {"a character in the padding", {changed(changed(piece(u"ab", 1, sum), 9, 'x'), 10, 0), alias},
       u"ALONGF~1.TEX", {shown + "its long name is not a valid name"}},
      // 0x05 stands for a first byte 0xE5 (σ), which would mark the entry deleted.
      {"short name starting with 0x05", {file("\x05X         ", 0, 0)}, u"\u03C3X", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh volume for each case, so that no entries of the case before are left in the root.
    CraftedVolume volume;
    volume.put_root(c.laid);
    const VolumeWalk walk = volume.walk();
    ASSERT_EQ(walk.result, Ok);
    // Guards the front() below, which must not be called on an empty list.
    ASSERT_FALSE(walk.directories.front().entries.empty());
    EXPECT_EQ(walk.directories.front().entries.front().name, c.first_name);
    // Compares the whole list, so an extra problem or a changed order fails as well as a missing
    // one.
    EXPECT_EQ(walk_problem_lines(walk), c.problems);
  }
}

// Paths are built from each folder's own name and its parent.
TEST(VolumeWalkPaths, AreBuiltFromNamesAndParents) {
  CraftedVolume volume;
  nest(volume, 3, false);
  const VolumeWalk walk = volume.walk();
  // Three folders and the root; the checks below index up to 3 and need this to hold.
  ASSERT_EQ(walk.directories.size(), 4u);
  EXPECT_EQ(walk_path(walk, 0), u"/");
  // The root's path is itself a slash, and an entry directly below it must not get a second one.
  EXPECT_EQ(walk_path(walk, 0, u"X"), u"/X");
  EXPECT_EQ(walk_path(walk, 1), u"/D0000000");
  EXPECT_EQ(walk_path(walk, 3), u"/D0000000/D0000001/D0000002");
  EXPECT_EQ(walk_path(walk, 3, u"file.txt"), u"/D0000000/D0000001/D0000002/file.txt");
  // The root takes index 0, so folder D0000002 is at 3 and its parent D0000001 at 2.
  EXPECT_EQ(walk.directories[3].parent, 2u);
  EXPECT_EQ(walk.directories[3].name, u"D0000002");
}

}  // namespace
}  // namespace dovrel

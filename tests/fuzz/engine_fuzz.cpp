// Fuzz target of the engine: mounts a hostile image held in memory, walks every directory and
// every chain through the engine's own operations, then creates files and folders, writes and
// labels the volume, and walks it again; half the inputs run twice, the second time with the
// device's writes held back. Beyond what the sanitizers catch, it aborts when the engine writes
// outside the mounted volume, reads without end, or leaves another image when writes are held.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/image_device.h"
#include "fat/dir_cursor.h"
#include "fat/directory.h"
#include "fat/fat_chain.h"
#include "fat/fat_file.h"
#include "fat/fat_volume.h"
#include "fat/file_read.h"
#include "fat/long_name.h"
#include "fat/long_name_run.h"
#include "fat/name_buffer.h"
#include "fat/volume_label.h"
#include "fat/volume_mount.h"
#include "fat/volume_walk.h"
#include "format/volume_formatter.h"
#include "readback/image_list.h"
#include "tests/fuzz/sparse_image.h"

namespace dovrel::fuzz {
namespace {

// Room for the largest seed (a FAT32 volume of 40 MiB).
constexpr std::uint32_t DeviceMib = 64;
// Far more store reads than a sound engine needs for the work below on any volume that fits
// the device; past it the engine is taken to be reading in a loop.
constexpr std::uint64_t MaxReads = 20'000'000;
// The walk's own limits, so that its cost stays bounded on any volume.
constexpr int MaxDepth = 8;
constexpr int MaxEntries = 2048;
constexpr std::uint32_t MaxChainSteps = 1u << 16;

[[noreturn]] void fail(const char* what, std::uint64_t a, std::uint64_t b) {
  std::fprintf(stderr, "engine fuzz: %s (%llu, %llu)\n", what, static_cast<unsigned long long>(a),
               static_cast<unsigned long long>(b));
  std::abort();
}

// Sectors in memory, only those written, so that a sector far out costs no more than one near
// the start. Every write is checked against the bytes the engine may change; reads are counted.
class GuardedStore final : public SectorStore {
 public:
  std::uint64_t writable_begin = 0;  // bytes
  std::uint64_t writable_end = 0;

  const std::string& name() const override { return name_; }
  std::uint64_t length() const override { return length_; }
  void set_length(std::uint64_t length) override { length_ = length; }
  std::size_t read_at(std::uint64_t position, void* buffer, std::size_t count) override {
    if (++reads_ > MaxReads) fail("reads without end", reads_, position);
    if (position >= length_) return 0;
    const auto got = static_cast<std::size_t>(std::min<std::uint64_t>(count, length_ - position));
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t done = 0; done < got;) {
      const std::uint64_t at = position + done;
      const std::size_t within = at % SectorSize;
      const std::size_t piece = std::min<std::size_t>(got - done, SectorSize - within);
      const auto held = sectors_.find(at / SectorSize);
      if (held == sectors_.end()) {
        std::fill(out + done, out + done + piece, 0);
      } else {
        std::copy_n(held->second.begin() + within, piece, out + done);
      }
      done += piece;
    }
    return got;
  }
  void write_at(std::uint64_t position, const void* buffer, std::size_t count) override {
    if (position < writable_begin || position + count > writable_end) {
      fail("write outside the volume", position, count);
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    for (std::size_t done = 0; done < count;) {
      const std::uint64_t at = position + done;
      const std::size_t within = at % SectorSize;
      const std::size_t piece = std::min<std::size_t>(count - done, SectorSize - within);
      std::copy_n(in + done, piece, sectors_[at / SectorSize].begin() + within);
      done += piece;
    }
    length_ = std::max<std::uint64_t>(length_, position + count);
  }
  void close() override {}

  // What was written, for comparing two runs.
  struct Contents {
    std::uint64_t length = 0;
    std::unordered_map<std::uint64_t, std::array<std::uint8_t, SectorSize>> sectors;
  };
  Contents contents() const { return {length_, sectors_}; }

 private:
  std::string name_ = "fuzz image";
  std::uint64_t length_ = 0;
  std::unordered_map<std::uint64_t, std::array<std::uint8_t, SectorSize>> sectors_;
  std::uint64_t reads_ = 0;
};

struct Walk {
  FatVolume& volume;
  int entries = 0;
  std::uint32_t chain_steps = 0;
  std::vector<std::string> files;    // paths the engine can be asked for, as found
  std::vector<std::string> folders;
};

// Follows a chain through read_fat_entry as far as it goes, at most once round the FAT.
void follow_chain(Walk& walk, std::uint32_t cluster) {
  for (std::uint32_t steps = 0; cluster >= 2 && cluster < walk.volume.fat_entry_count; ++steps) {
    if (steps > walk.volume.fat_entry_count || ++walk.chain_steps > MaxChainSteps) return;
    cluster = read_fat_entry(walk.volume, cluster);
    (void)cluster_to_sector(walk.volume, cluster);
  }
}

// "NAME.EXT" from an 11-byte short name, as a path segment.
std::string short_name_text(const std::uint8_t* entry) {
  std::string body(reinterpret_cast<const char*>(entry), 8);
  std::string extension(reinterpret_cast<const char*>(entry) + 8, 3);
  body.erase(body.find_last_not_of(' ') + 1);
  extension.erase(extension.find_last_not_of(' ') + 1);
  return extension.empty() ? body : body + "." + extension;
}

void walk_directory(Walk& walk, std::uint32_t start_cluster, const std::string& path, int depth) {
  DirCursor cursor;
  cursor.volume = &walk.volume;
  cursor.start_cluster = start_cluster;
  if (dir_seek(cursor, 0) != Ok) return;
  std::vector<std::pair<std::uint32_t, std::string>> folders;
  do {
    if (++walk.entries > MaxEntries) return;
    if (load_window(walk.volume, cursor.sector) != Ok) return;
    const std::uint8_t* entry = cursor.entry;
    if (entry[0] == EntryEnd) break;
    const std::uint8_t attributes = entry[dirent::Attributes] & AttrMask;
    if (entry[0] == EntryDeleted || entry[0] == EntryDot || attributes == AttrLongName ||
        (attributes & AttrVolumeLabel) != 0) {
      continue;
    }
    const std::uint32_t cluster = entry_cluster(walk.volume, entry);
    const std::string name = path + short_name_text(entry);
    if (attributes & AttrDirectory) {
      folders.emplace_back(cluster, name);
    } else {
      walk.files.push_back(name);
    }
    follow_chain(walk, cluster);
  } while (dir_next(cursor, false) == Ok);

  for (const auto& [cluster, name] : folders) {
    walk.folders.push_back(name);
    // The path walk (name parsing, dir_find) and the cluster walk must agree on the way down.
    PathEntry found;
    (void)look_up_path(walk.volume, name.c_str(), found);
    DirCursor opened;
    (void)open_directory(walk.volume, opened, name.c_str());
    if (depth < MaxDepth && cluster != 0) walk_directory(walk, cluster, name + "/", depth + 1);
  }
}

Walk walk_volume(FatVolume& volume) {
  Walk walk{volume, 0, 0, {}, {}};
  walk_directory(walk, 0, "", 0);
  DirCursor labels;
  labels.volume = &volume;
  if (dir_seek(labels, 0) == Ok) (void)dir_read(labels);
  std::uint32_t free_clusters = 0;
  (void)count_free_clusters(volume, free_clusters);
  return walk;
}

// What list and extract do with a hostile image: the whole walk, its tree in order, every file
// the walk calls sound read to its end. The walk claims each cluster once, so those files
// together never hold more than the volume's clusters: that is what bounds an extract.
void read_back(FatVolume& volume) {
  const VolumeWalk walk = dovrel::walk_volume(volume, DeviceMib << 11);
  const std::vector<ListedEntry> listed = walk_entries(walk);
  std::size_t in_walk = 0;
  for (const WalkDirectory& directory : walk.directories) in_walk += directory.entries.size();
  if (listed.size() > in_walk) fail("the tree lists more entries than the walk found", listed.size(), in_walk);
  const std::uint64_t cluster_bytes = std::uint64_t{volume.cluster_sectors} * SectorSize;
  const std::uint64_t limit = (volume.fat_entry_count - 2u) * cluster_bytes;
  std::uint64_t bytes = 0;
  for (const WalkDirectory& directory : walk.directories) {
    for (const WalkEntry& entry : directory.entries) {
      if (entry.is_directory() || !entry.sound) continue;
      (void)read_file(volume, entry.first_cluster, entry.size, [&](const std::uint8_t*, std::size_t count) {
        bytes += count;
        return true;
      });
    }
  }
  if (bytes > limit) fail("sound files hold more than the volume", bytes, limit);
}

void write_new_file(FatVolume& volume, const std::string& path, std::uint32_t length) {
  FatFile file;
  if (create_file(volume, file, path.c_str()) != Ok) return;
  std::vector<std::uint8_t> data(length);
  for (std::uint32_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  std::uint32_t written = 0;
  (void)write_file(file, data.data(), length, written);
  (void)close_file(file);
}

// Units that a writer or a reader of long names could take for a marker: the name's end (0), the
// padding behind it (0xFFFF), a short entry's deleted mark and its stand-in (σ is 0xE5 in code
// page 437; 0x05), the last-piece flag and ordinal bits (0x40, 0x41), and their neighbours.
constexpr std::uint16_t MarkerUnits[] = {0x0000, 0xFFFF, 0xFFFE, 0x0005, 0x00E5, 0x03C3,
                                         0x03A3, 0x0040, 0x0041, 0xE5E5, 0x4040, 0x002E,
                                         0x0020, 0xD800, 0xDC00, 0x0061};
constexpr std::size_t MaxMarkerName = 4 * LongNameUnitsPerEntry;

// A long name of marker units made from the input's last bytes (its last byte sets the length):
// a byte below 0xC0 picks a marker unit, a higher one a letter no code page 437 holds.
std::u16string marker_name(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const std::size_t length = std::min<std::size_t>(size, data[size - 1] % MaxMarkerName + 1);
  std::u16string name;
  for (std::size_t i = size - length; i < size; ++i) {
    const std::uint8_t byte = data[i];
    name += byte < 0xC0 ? static_cast<char16_t>(MarkerUnits[byte % std::size(MarkerUnits)])
                        : static_cast<char16_t>(0x4E00 + byte);
  }
  return name;
}

// The long-name writer stores every unit of a name as it stands, and the run it writes reads back
// as exactly that name: no unit is taken for the end or the padding.
void check_long_name_writer(const std::u16string& text) {
  const std::u16string stored = text.substr(0, text.find(u'\0'));  // a name buffer ends at 0
  if (stored.empty()) return;
  NameBuffer name;
  std::copy(stored.begin(), stored.end(), name.units.begin());
  static const std::uint8_t alias[11] = {'M', 'A', 'R', 'K', 'E', 'R', '~', '1', 'T', 'X', 'T'};
  const std::uint8_t checksum = short_name_checksum(alias);
  const auto pieces = static_cast<std::uint8_t>((stored.size() + 12) / LongNameUnitsPerEntry);
  LongNameRun run;
  LongNameUnits units{};
  for (std::uint8_t ordinal = pieces; ordinal >= 1; --ordinal) {
    std::array<std::uint8_t, DirEntrySize> entry{};
    lfn_store(name, entry.data(), ordinal, checksum);
    if (!lfn_compare(name, entry.data())) fail("a written piece does not compare equal", ordinal, stored.size());
    const std::uint8_t expected = ordinal == pieces ? ordinal | LongNameLastFlag : ordinal;
    if (entry[LongNameOrdinalByte] != expected) fail("a piece carries another ordinal", entry[0], expected);
    take_long_name_entry(run, entry.data());
    take_long_name_units(units, entry.data());
  }
  std::size_t length = 0;
  if (finish_long_name_run(run, alias) != LongNameEnd::Complete ||
      long_name_shape(units, pieces, length) != LongNameShape::Sound || length != stored.size() ||
      !std::equal(stored.begin(), stored.end(), units.begin())) {
    fail("a written long name reads back as another", stored.size(), length);
  }
}

// The segment an engine path made of `text` stands for: it ends at a unit below 0x20.
std::u16string engine_segment(const std::u16string& text) {
  std::size_t end = 0;
  while (end < text.size() && text[end] >= 0x20) ++end;
  return text.substr(0, end);
}

// A name the engine creates on a fresh volume is found again by its own search, and the walk
// that list, extract and verify read gives it back as it was stored (trailing dots and spaces
// dropped), with no problem and a short entry whose first byte marks nothing. A name holding
// U+FFFF is never created.
void check_name_round_trip(const std::u16string& text) {
  const std::u16string segment = engine_segment(text);
  FatVolume volume;
  const std::unique_ptr<ImageDevice> device = open_image_device_on(std::make_unique<MemoryStore>(), 1);
  (void)register_volume(volume, device.get());  // nothing to mount yet
  if (format_volume(volume, 512) != Ok) fail("a fresh volume could not be made", 0, 0);
  FatFile file;
  const FsResult created = create_file(volume, file, segment.c_str());
  if (created != Ok) return;
  if (segment.find(LongNamePadUnit) != std::u16string::npos) fail("a name holding U+FFFF was created", 0, 0);
  (void)close_file(file);
  PathEntry found;
  if (look_up_path(volume, segment.c_str(), found) != Ok) fail("a created name is not found again", segment.size(), 0);
  (void)sync_volume(volume);

  std::u16string expected = segment;
  while (!expected.empty() && (expected.back() == u'.' || expected.back() == u' ')) expected.pop_back();
  const VolumeWalk walk = dovrel::walk_volume(volume, 1u << 11);
  if (walk.result != Ok || !walk.problems.empty()) fail("a created name leaves a volume with problems", walk.problems.size(), 0);
  const std::vector<WalkEntry>& entries = walk.directories.front().entries;
  if (entries.size() != 1 || entries.front().name != expected) {
    fail("a created name reads back as another", entries.size(), expected.size());
  }
  const std::uint8_t first = entries.front().short_name[0];
  if (first == EntryEnd || first == EntryDeleted || first == EntryKanjiE5 || first == ' ') {
    fail("a created short name starts with a marker", first, 0);
  }
}

// Whether two runs left the same bytes, sectors never written counting as zeros.
bool same_bytes(const GuardedStore::Contents& a, const GuardedStore::Contents& b) {
  auto covered = [](const GuardedStore::Contents& one, const GuardedStore::Contents& other) {
    for (const auto& [sector, bytes] : one.sectors) {
      const auto held = other.sectors.find(sector);
      const bool same = held != other.sectors.end()
                            ? held->second == bytes
                            : std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t x) { return x == 0; });
      if (!same) return false;
    }
    return true;
  };
  return a.length == b.length && covered(a, b) && covered(b, a);
}

// Loads the input, mounts it, reads it back, walks it, writes to it, and closes the device;
// what the store holds then is returned. With `held_back`, the device holds writes back as a
// build does.
GuardedStore::Contents run(const std::uint8_t* data, std::size_t size, bool held_back,
                           const std::u16string& marked) {
  FatVolume volume;

  auto owned = std::make_unique<GuardedStore>();
  GuardedStore* store = owned.get();
  store->set_length(std::uint64_t{DeviceMib} << 20);
  store->writable_end = store->length();
  load_sparse_image(data, size, *store);
  // Nothing may be written until a volume is mounted, then only inside it.
  store->writable_end = 0;
  const std::unique_ptr<ImageDevice> device = open_image_device_on(std::move(owned), DeviceMib);

  if (register_volume(volume, device.get()) == Ok && volume.fat_kind != NotMounted) {
    const std::uint64_t clusters = volume.fat_entry_count - 2u;
    store->writable_begin = std::uint64_t{volume.volume_start} * SectorSize;
    store->writable_end =
        (volume.data_start + clusters * volume.cluster_sectors) * std::uint64_t{SectorSize};
    set_write_behind(*device, held_back);

    read_back(volume);
    const Walk found = walk_volume(volume);
    (void)set_volume_label(volume, "FUZZ");
    (void)make_directory(volume, "New folder with a long name");
    set_write_source(*device, "a file with a long name");
    write_new_file(volume, "New folder with a long name/A file with a long name.txt", 3000);
    set_write_source(*device, "SHORT.TXT");
    write_new_file(volume, "SHORT.TXT", 100);
    // Longer than the device gathers into one run: it goes straight out, past what is staged.
    write_new_file(volume, "LONG.BIN", 70'000);
    // A name of marker units, into whatever the hostile root holds: one with U+FFFF is refused.
    FatFile marked_file;
    const std::u16string segment = engine_segment(marked);
    if (create_file(volume, marked_file, segment.c_str()) == Ok) {
      if (segment.find(LongNamePadUnit) != std::u16string::npos) fail("a name holding U+FFFF was created", 0, 0);
      (void)close_file(marked_file);
    }
    set_write_source(*device, "");
    // Files already there are replaced: their chains, whatever they hold, are freed.
    for (std::size_t i = 0; i < found.files.size() && i < 2; ++i) {
      write_new_file(volume, found.files[i], 700);
    }
    for (std::size_t i = 0; i < found.folders.size() && i < 2; ++i) {
      (void)make_directory(volume, (found.folders[i] + "/Made inside").c_str());
      write_new_file(volume, found.folders[i] + "/new.bin", 1500);
    }
    (void)set_volume_label(volume, "");
    (void)set_volume_label(volume, "SECOND");
    (void)sync_volume(volume);
    walk_volume(volume);
    set_write_behind(*device, false);  // what was held back goes out now, checked by the store
  }
  return store->contents();
}

}  // namespace
}  // namespace dovrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovrel::fuzz;
  // Every run writes the same time stamps, so that two runs of one input can be compared.
  static const bool fixed_time = ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1) == 0;
  (void)fixed_time;
  const std::u16string marked = marker_name(data, size);
  check_long_name_writer(marked);
  check_name_round_trip(marked);
  const auto direct = run(data, size, false, marked);
  // Half the inputs (those of odd length) run again with the writes held back, as a build does:
  // the sectors held as copies and staged must read back as written and go out inside the
  // volume, and the image must end byte for byte as without holding.
  if (size % 2 == 1) {
    const auto held = run(data, size, true, marked);
    if (!same_bytes(direct, held)) fail("held-back writes changed the image", size, 0);
  }
  return 0;
}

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

#include "app/image_list.h"
#include "device/image_device.h"
#include "fat/dir_cursor.h"
#include "fat/directory.h"
#include "fat/fat_chain.h"
#include "fat/fat_file.h"
#include "fat/fat_volume.h"
#include "fat/file_read.h"
#include "fat/volume_label.h"
#include "fat/volume_mount.h"
#include "fat/volume_walk.h"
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
GuardedStore::Contents run(const std::uint8_t* data, std::size_t size, bool held_back) {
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
  const auto direct = run(data, size, false);
  // Half the inputs (those of odd length) run again with the writes held back, as a build does:
  // the sectors held as copies and staged must read back as written and go out inside the
  // volume, and the image must end byte for byte as without holding.
  if (size % 2 == 1) {
    const auto held = run(data, size, true);
    if (!same_bytes(direct, held)) fail("held-back writes changed the image", size, 0);
  }
  return 0;
}

// Makes the fuzz targets' seed corpus: small volumes of each FAT kind built by the engine itself,
// with a label, folders, long names, a directory that outgrows its first cluster and a file whose
// chain is split, saved in the targets' sparse form; the same with one byte more (an odd length:
// the engine target holds its writes back); folders nested 100 deep, each with a file (the
// readers' paths); and names no host may take (what extract must refuse).
//   make_fuzz_corpus FOLDER

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/image_device.h"
#include "fat/dir_cursor.h"
#include "fat/directory.h"
#include "fat/fat_file.h"
#include "fat/fat_volume.h"
#include "fat/volume_label.h"
#include "fat/volume_mount.h"
#include "format/volume_formatter.h"
#include "tests/fuzz/sparse_image.h"

namespace dovrel::fuzz {
namespace {

bool write_file_of(FatVolume& volume, const char* path, std::uint32_t length) {
  FatFile file;
  if (create_file(volume, file, path) != Ok) return false;
  std::vector<std::uint8_t> data(length);
  for (std::uint32_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>('a' + i % 26);
  std::uint32_t written = 0;
  return write_file(file, data.data(), length, written) == Ok && written == length &&
         close_file(file) == Ok;
}

bool save_seed(const std::string& path, std::vector<std::uint8_t> records, bool odd) {
  if (odd) records.push_back(0);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(records.data()),
            static_cast<std::streamsize>(records.size()));
  std::printf("%s: %zu bytes\n", path.c_str(), records.size());
  return static_cast<bool>(out);
}

// Writes the stored 8.3 name of the entry at `path` as given, past the engine's checks: a name
// such as "A/B" or ".." that only a crafted image holds.
bool set_stored_name(FatVolume& volume, const char* path, const char (&name)[12]) {
  PathEntry found;
  if (look_up_path(volume, path, found) != Ok || load_window(volume, found.sector) != Ok) return false;
  std::copy(name, name + 11, volume.window.begin() + found.offset + dirent::Name);
  volume.window_dirty = 1;
  return flush_window(volume) == Ok;
}

using Shape = bool (*)(FatVolume& volume);

// A small tree: a label, folders, long names, a directory that outgrows its first cluster, a
// file whose chain is split.
bool small_tree(FatVolume& volume) {
  bool ok = make_directory(volume, "docs") == Ok && make_directory(volume, "docs/Manuals and notes") == Ok &&
            write_file_of(volume, "docs/Readme.txt", 300) &&
            write_file_of(volume, "docs/Manuals and notes/Chapter one.txt", 1200) &&
            write_file_of(volume, "First.bin", 1100) && write_file_of(volume, "SPACER.BIN", 10) &&
            // Written again longer: its old clusters are freed and the new chain runs past
            // SPACER.BIN's.
            write_file_of(volume, "First.bin", 2100) && make_directory(volume, "many") == Ok;
  for (int i = 0; ok && i < 12; ++i) {
    ok = write_file_of(volume, ("many/Entry with a long name " + std::to_string(i)).c_str(), 0);
  }
  return ok;
}

// Folders nested 100 deep, each holding a file.
bool nested_folders(FatVolume& volume) {
  std::string path;
  bool ok = true;
  for (int level = 0; ok && level < 100; ++level) {
    path += (level == 0 ? "" : "/") + std::string("Level ") + std::to_string(level);
    ok = make_directory(volume, path.c_str()) == Ok && write_file_of(volume, (path + "/file.txt").c_str(), 0);
  }
  return ok;
}

// Names a host must not be given: a separator, a name that climbs, a drive letter, a device.
bool names_no_host_takes(FatVolume& volume) {
  return make_directory(volume, "dir") == Ok && write_file_of(volume, "dir/inner.txt", 40) &&
         write_file_of(volume, "a.txt", 10) && write_file_of(volume, "b.txt", 20) && write_file_of(volume, "c.txt", 30) &&
         write_file_of(volume, "d.txt", 40) && write_file_of(volume, "e.txt", 50) &&
         set_stored_name(volume, "a.txt", "A/B     TXT") && set_stored_name(volume, "b.txt", "..         ") &&
         set_stored_name(volume, "c.txt", "C:X     TXT") && set_stored_name(volume, "d.txt", "A\\B     TXT") &&
         set_stored_name(volume, "e.txt", "CON        ") && set_stored_name(volume, "dir", "..         ");
}

// One volume of `mib` MiB with the given label, shaped, saved as `path` (and, with `odd`, one
// byte longer).
bool make_seed(const std::string& path, std::uint32_t mib, const char* label, Shape shape, bool odd = false) {
  FatVolume volume;
  const std::unique_ptr<ImageDevice> device =
      open_image_device_on(std::make_unique<MemoryStore>(), mib);
  register_volume(volume, device.get());
  const bool ok = format_volume(volume, 512) == Ok && set_volume_label(volume, label) == Ok &&
                  shape(volume) && sync_volume(volume) == Ok;
  const std::vector<std::uint8_t> records = save_sparse_image(*device);
  return ok && save_seed(path, records, odd);
}

}  // namespace
}  // namespace dovrel::fuzz

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_corpus FOLDER\n");
    return 2;
  }
  // The same seeds every time.
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  const std::string folder = argv[1];
  using dovrel::fuzz::make_seed;
  const bool ok = make_seed(folder + "/fat12_tree", 1, "SEED12", dovrel::fuzz::small_tree) &&
                  make_seed(folder + "/fat16_tree", 4, "SEED16", dovrel::fuzz::small_tree) &&
                  make_seed(folder + "/fat32_tree", 40, "SEED32", dovrel::fuzz::small_tree) &&
                  make_seed(folder + "/fat16_tree_held_back", 4, "SEED16", dovrel::fuzz::small_tree, true) &&
                  make_seed(folder + "/fat32_tree_held_back", 40, "SEED32", dovrel::fuzz::small_tree, true) &&
                  make_seed(folder + "/fat16_folders_nested_100_deep", 4, "NESTED", dovrel::fuzz::nested_folders) &&
                  make_seed(folder + "/fat16_names_no_host_takes", 4, "NAMES", dovrel::fuzz::names_no_host_takes);
  if (!ok) std::fprintf(stderr, "a seed could not be made\n");
  return ok ? 0 : 1;
}

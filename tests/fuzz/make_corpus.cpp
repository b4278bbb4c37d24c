// Makes the fuzz target's seed corpus: small volumes of each FAT kind built by the engine itself,
// with a label, folders, long names, a directory that outgrows its first cluster and a file whose
// chain is split, saved in the target's sparse form.
//   make_fuzz_corpus FOLDER

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/image_device.h"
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

// One seed: a volume of `mib` MiB with the given label and a small tree.
bool make_seed(const std::string& path, std::uint32_t mib, const char* label) {
  FatVolume volume;
  const std::unique_ptr<ImageDevice> device = open_image_device_on(std::make_unique<MemoryStore>(), mib);
  register_volume(volume, device.get());
  bool ok = format_volume(volume, 512) == Ok && set_volume_label(volume, label) == Ok &&
            make_directory(volume, "docs") == Ok && make_directory(volume, "docs/Manuals and notes") == Ok &&
            write_file_of(volume, "docs/Readme.txt", 300) &&
            write_file_of(volume, "docs/Manuals and notes/Chapter one.txt", 1200) &&
            write_file_of(volume, "First.bin", 1100) && write_file_of(volume, "SPACER.BIN", 10) &&
            // Written again longer: its old clusters are freed and the new chain runs past
            // SPACER.BIN's.
            write_file_of(volume, "First.bin", 2100) && make_directory(volume, "many") == Ok;
  for (int i = 0; ok && i < 12; ++i) {
    ok = write_file_of(volume, ("many/Entry with a long name " + std::to_string(i)).c_str(), 0);
  }
  ok = ok && sync_volume(volume) == Ok;
  const std::vector<std::uint8_t> records = save_sparse_image(*device);
  if (!ok) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(records.data()),
            static_cast<std::streamsize>(records.size()));
  std::printf("%s: %zu bytes\n", path.c_str(), records.size());
  return static_cast<bool>(out);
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
  const bool ok = dovrel::fuzz::make_seed(folder + "/fat12_tree", 1, "SEED12") &&
                  dovrel::fuzz::make_seed(folder + "/fat16_tree", 4, "SEED16") &&
                  dovrel::fuzz::make_seed(folder + "/fat32_tree", 40, "SEED32");
  if (!ok) std::fprintf(stderr, "a seed could not be made\n");
  return ok ? 0 : 1;
}

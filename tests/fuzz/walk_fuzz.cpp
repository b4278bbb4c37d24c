// Fuzz target of the readers: a hostile image, written to a file, is read back by every reader of
// the command line (verify today; list and extract go in `Readers` below as they come). Beyond
// what the sanitizers catch, each reader must end on any bytes: libFuzzer's timeout stops one that
// does not. The input is the engine target's sparse image (sparse_image.h), so both share seeds.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/image_verify.h"
#include "device/image_device.h"
#include "device/sector_store.h"
#include "platform/little_endian.h"
#include "tests/fuzz/sparse_image.h"

namespace dovrel::fuzz {
namespace {

// Room for the largest seed (a FAT32 volume of 40 MiB), as in the engine target.
constexpr std::uint64_t ImageSectors = std::uint64_t{64} << 11;

// How the file is read: with or without a checksum asked for. Each reader takes the image's path.
void verify_alone(const std::string& image) { (void)verify_image({image, "", false}); }
void verify_with_checksum(const std::string& image) { (void)verify_image({image, "", true}); }

// Add a reader here (a list of the volume's names, an extraction into a scratch folder) and the
// fuzz run covers it on every image.
constexpr void (*Readers[])(const std::string& image) = {verify_alone, verify_with_checksum};

std::string image_path() {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("dovrel-walk-fuzz-" + std::to_string(::getpid()) + ".img"))
          .string();
  return path;
}

// Writes the input's sectors into the image file, which ends behind the highest of them; an odd
// input length adds a 4-byte tail, as a checksum would.
bool write_image(const std::uint8_t* data, std::size_t size, const std::string& path) {
  HostFileStore file;
  if (!file.create(path, nullptr)) return false;
  file.set_length(ImageSectors * DeviceSectorSize);
  load_sparse_image(data, size, file);
  std::uint64_t highest = 0;
  for (std::size_t at = 0; at + 4 < size; at += RecordBytes) {
    highest = std::max<std::uint64_t>(highest, load_le32(data + at) % ImageSectors);
  }
  file.set_length((highest + 1) * DeviceSectorSize + (size % 2 == 1 ? 4 : 0));
  file.close();
  return true;
}

}  // namespace
}  // namespace dovrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dovrel::fuzz;
  const std::string path = image_path();
  if (!write_image(data, size, path)) return 0;
  for (const auto reader : Readers) reader(path);
  dovrel::remove_host_file(path);
  return 0;
}

// Fuzz target of the readers: a hostile image, written to a file, is read back by every reader of
// the command line, listed in `Readers` below: verify (alone, with a checksum, against a source
// folder), list (lines and JSON, streamed) and extract. Beyond what the sanitizers catch, each
// reader must end on any bytes (libFuzzer's timeout stops one that does not), and extract must
// write nothing outside the folder it is given. The input is the engine target's sparse image
// (sparse_image.h), so both share seeds.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "device/image_device.h"
#include "device/sector_store.h"
#include "platform/little_endian.h"
#include "platform/visible_text.h"
#include "readback/image_extract.h"
#include "readback/image_list.h"
#include "readback/image_verify.h"
#include "tests/fuzz/sparse_image.h"

namespace dovrel::fuzz {
namespace {

namespace fs = std::filesystem;

// Room for the largest seed (a FAT32 volume of 40 MiB), as in the engine target.
constexpr std::uint64_t ImageSectors = std::uint64_t{64} << 11;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "walk fuzz: %s\n", what.c_str());
  std::abort();
}

// The process's own scratch: `fence` holds only `place`, which holds the image and the folders
// extracted. A name that climbs out of an extract lands in one of them, where it is seen.
struct Scratch {
  fs::path fence;
  fs::path place;
  std::string image;
  std::string source;  // the seeds' tree, for verify against a folder
};

void write_seed_file(const fs::path& path, std::uint32_t length) {
  fs::create_directories(path.parent_path());
  std::string bytes(length, '\0');
  for (std::uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('a' + i % 26);
  HostFileStore file;
  if (!file.create(path.string(), nullptr)) fail("can not make " + path.string());
  file.write_at(0, bytes.data(), bytes.size());
  file.close();
}

const Scratch& scratch() {
  static const Scratch made = [] {
    Scratch s;
    s.fence = fs::temp_directory_path() / ("dovrel-walk-fuzz-" + std::to_string(::getpid()));
    s.place = s.fence / "place";
    s.image = (s.place / "image.img").string();
    const fs::path source = s.fence / "source";
    s.source = source.string();
    std::error_code ignored;
    fs::remove_all(s.fence, ignored);
    fs::create_directories(s.place);
    // The tree make_corpus.cpp puts in every seed: a mutated seed is compared with it byte for
    // byte, name for name.
    write_seed_file(source / "docs" / "Readme.txt", 300);
    write_seed_file(source / "docs" / "Manuals and notes" / "Chapter one.txt", 1200);
    write_seed_file(source / "First.bin", 2100);
    write_seed_file(source / "SPACER.BIN", 10);
    for (int i = 0; i < 12; ++i) {
      write_seed_file(source / "many" / ("Entry with a long name " + std::to_string(i)), 0);
    }
    return s;
  }();
  // Registered once the scratch is made, so that it runs before the scratch goes.
  static const bool removed_at_exit = std::atexit([] {
    std::error_code ignored;
    fs::remove_all(scratch().fence, ignored);
  }) == 0;
  (void)removed_at_exit;
  return made;
}

// Alone it reads every file; with a checksum it mostly stops there (a mutated image's tail is
// seldom its sum); against the seeds' tree it compares names and bytes instead.
void verify_alone(const std::string& image) { (void)verify_image({image, "", false}); }
void verify_with_checksum(const std::string& image) { (void)verify_image({image, "", true}); }
void verify_against_source(const std::string& image) {
  (void)verify_image({image, scratch().source, false});
}

// As `dovrel list` and `list --json` print it, entry by entry (what is printed is only counted).
void list_streamed(const std::string& image) {
  std::size_t printed = 0;
  const ImageListing listing = list_image(
      image, 0, [&](const ImageListing& head) { printed += listing_json_head(head).size(); },
      [&](const ListedEntry& entry) {
        printed += visible_text(listing_line(entry)).size() + listing_json_entry(entry).size();
      });
  printed += listing_json_tail(listing).size();
  (void)printed;
}

// Into a fresh folder; then nothing but that folder and the image may stand in the scratch, and
// nothing in the folder may be a link.
void extract_into_fresh_folder(const std::string& image) {
  const Scratch& s = scratch();
  const fs::path out = s.place / "out";
  const ImageExtractReport report = extract_image({image, 0, out.string()});
  std::uint64_t folders = 0;
  std::error_code error;
  // An image that can not be read at all leaves the folder unmade.
  const bool made = fs::exists(out);
  for (auto it = fs::recursive_directory_iterator(out, error); made && !error && it != fs::end(it);
       it.increment(error)) {
    if (it->is_symlink()) fail("extract made a link: " + it->path().string());
    if (it->is_directory()) ++folders;
  }
  if (made && error) fail("the extracted folder can not be read: " + error.message());
  if (folders != report.folders) {
    fail("extract reports " + std::to_string(report.folders) + " folders, made " + std::to_string(folders));
  }
  for (const fs::path& folder : {s.fence, s.place}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const fs::path& path = entry.path();
      if (path != s.place && path != s.fence / "source" && path != out && path.string() != image) {
        fail("extract wrote outside its folder: " + path.string());
      }
    }
  }
  fs::remove_all(out);
}

// Add a reader here and the fuzz run covers it on every image.
constexpr void (*Readers[])(const std::string& image) = {
    verify_alone, verify_with_checksum, verify_against_source, list_streamed, extract_into_fresh_folder};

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
  const std::string& path = scratch().image;
  if (!write_image(data, size, path)) return 0;
  for (const auto reader : Readers) reader(path);
  dovrel::remove_host_file(path);
  return 0;
}

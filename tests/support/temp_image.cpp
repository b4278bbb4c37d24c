/*
 * Gives tests their host files, a temporary folder, an image device with a volume, and a way to
 * run commands. TempImage makes its folder first, opens test.img in it, and ties volume_ to the
 * device in format or register_test_volume, one of which must come before the volume is used.
 * close passes the volume a null device before it closes the real one, and fsck_image then works
 * on a padded copy of the file.
 */
#include "tests/support/temp_image.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#ifdef _WIN32
#include <windows.h>
// Commands go through cmd.exe there, and _pclose returns the exit code as it is.
#define popen _popen
#define pclose _pclose
// Only -1, the failure of _pclose itself, counts as no normal exit, so the end of run_command
// reads the same on both systems.
#define WIFEXITED(status) ((status) != -1)
#define WEXITSTATUS(status) (status)
#else
#include <sys/wait.h>
#endif

#include "device/image_device.h"
#include "fat/volume_mount.h"
#include "format/volume_formatter.h"
#include "platform/little_endian.h"
#include "tests/support/declared_programs.h"

namespace dovrel::testing {

void write_host_file(const std::filesystem::path& path, const std::string& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // The unnamed stream is closed at the end of this statement, so the bytes are in the file when
  // the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_host_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> read_host_bytes(const std::filesystem::path& path) {
  const std::string bytes = read_host_file(path);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void write_filled_file(const std::filesystem::path& path, std::size_t size, char fill) {
  write_host_file(path, std::string(size, fill));
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator promises no order; sorting lets a test compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32
namespace {

// std::filesystem reaches paths through their short form, which stops at 260 characters and
// drops trailing dots and spaces (remove_all then fails, or never ends): on Windows the folder
// goes through the long form. A link to a folder is removed, not what it leads to.
void remove_tree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // Going into these two would recurse without end or climb out of the folder.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // DeleteFileW refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        RemoveDirectoryW(child.c_str());
      } else {
        remove_tree(child);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // Only an empty folder can be removed, so this follows the loop and the closing of the search
  // handle.
  RemoveDirectoryW(path.c_str());
}

}  // namespace
#endif

TempFolder::TempFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("dovrel-test-" + std::to_string(random() % 1000000000000ull));
    // False means that the name already exists; another is then drawn, so a folder is never shared
    // with an earlier owner.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempFolder::~TempFolder() {
#ifdef _WIN32
  // The prefix turns off the usual rewriting of paths, so the path has to be absolute beforehand.
  if (!path_.empty()) remove_tree(L"\\\\?\\" + std::filesystem::absolute(path_).wstring());
#else
  std::error_code ignored;
  // Without its owner bits the folder could not be listed or emptied. Errors are dropped, since an
  // exception leaving a destructor ends the program.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
#endif
}

// folder_ is declared before path_ and device_: it exists when the name is formed, and is
// destroyed after the device has let go of the file.
TempImage::TempImage(std::uint32_t mib) : path_(folder_.file("test.img")) {
  device_ = open_image_device(path_, mib);
  if (!device_) throw std::runtime_error("cannot open " + path_);
}

// Rounds up to whole MiB of 2048 sectors: 5000 sectors open a device of 7047 / 2048 = 3 MiB, whose
// store is then cut to 5000 * 512 = 2560000 bytes.
TempImage::TempImage(Sectors sectors) : path_(folder_.file("test.img")) {
  // The device takes whole MiB; a smaller sector count is set afterwards.
  device_ = open_image_device(path_, (sectors.count + 2047) / 2048);
  if (!device_) throw std::runtime_error("cannot open " + path_);
  device_->store->set_length(static_cast<std::uint64_t>(sectors.count) * 512);
  // The device keeps its own sector count, which must agree with the new length of the store.
  device_->sectors = sectors.count;
}

TempImage::~TempImage() = default;

FsResult TempImage::format(std::uint32_t cluster_bytes) {
  register_volume(volume_, device_.get());
  return format_volume(volume_, cluster_bytes);
}

FsResult TempImage::format(const FormatChoices& choices) {
  register_volume(volume_, device_.get());
  return format_volume(volume_, choices);
}

FsResult TempImage::register_test_volume() { return register_volume(volume_, device_.get()); }

std::vector<std::uint8_t> TempImage::read_sector(std::uint32_t sector) {
  std::vector<std::uint8_t> bytes(512);
  device_->read_sectors(bytes.data(), sector);
  return bytes;
}

void TempImage::write_sector(std::uint32_t sector, const std::vector<std::uint8_t>& bytes) {
  // The copy is brought to exactly one sector: 100 bytes gain 412 zeros, and bytes past 512 are
  // dropped.
  std::vector<std::uint8_t> padded(bytes);
  padded.resize(512, 0);
  write_sectors(*device_, padded.data(), sector, 1);
}

void TempImage::close() {
  register_volume(volume_, nullptr);
  close_image_device(*device_, false);
}

int run_command(const std::string& command, std::string& output) {
  output.clear();
  // The redirection puts standard error into the same pipe; in a line of several commands it
  // applies to the last one only.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> chunk{};
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), got);
  const int status = ::pclose(pipe);
  // A command ended by a signal has no exit status and gives -1, as does a pipe that could not be
  // opened.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int fsck_image(const std::string& image, const std::string& padded, std::string& report) {
  std::ifstream in(image, std::ios::binary);
  std::vector<std::uint8_t> boot(512, 0);
  in.read(reinterpret_cast<char*>(boot.data()), 512);
  // The boot sector holds its sector count in 16 bits at 0x13 or, when that is 0, in 32 bits at
  // 0x20: 2880 fits the first, 100000 needs the second.
  std::uint64_t total = load_le16(&boot[0x13]);
  if (total == 0) total = load_le32(&boot[0x20]);
  std::error_code error;
  std::filesystem::copy_file(image, padded, std::filesystem::copy_options::overwrite_existing, error);
  // Skipped after a failed copy, as this call would overwrite the error to be reported.
  if (!error) std::filesystem::resize_file(padded, total * 512, error);
  if (error) {
    report = "could not pad " + image + " into " + padded + ": " + error.message();
    return -1;
  }
  return run_program("fsck.fat", "-n '" + padded + "'", report);
}

}  // namespace dovrel::testing

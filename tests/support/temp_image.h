#pragma once
// Test fixtures: a temporary folder, and a freshly formatted image device in it, with the test
// volume that sits on it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "device/image_device.h"
#include "fat/fat_volume.h"
#include "fat/fs_result.h"
#include "format/volume_formatter.h"

namespace dovrel::testing {

// Writes a host file of exactly `bytes`, making the folders on its way.
void write_host_file(const std::filesystem::path& path, const std::string& bytes);
// The bytes of a host file (empty when it cannot be read).
std::string read_host_file(const std::filesystem::path& path);
// The same, as bytes.
std::vector<std::uint8_t> read_host_bytes(const std::filesystem::path& path);
// Writes a host file of `size` bytes, each `fill`.
void write_filled_file(const std::filesystem::path& path, std::size_t size, char fill);
// The lines, each ended by a newline: what a program prints, to compare with its output.
std::string joined_lines(const std::vector<std::string>& lines);

// The names of the entries in `folder`, sorted: what a build left behind there.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// An open image device of `mib` MiB (or `sectors` sectors) in a temporary folder, and the test
// volume that sits on it once registered (format or register_test_volume). The device is
// released when the fixture goes.
class TempImage {
 public:
  struct Sectors { std::uint32_t count; };
  explicit TempImage(std::uint32_t mib);
  explicit TempImage(Sectors sectors);
  ~TempImage();
  TempImage(const TempImage&) = delete;
  TempImage& operator=(const TempImage&) = delete;

  // Formats and registers the volume; the result of format_volume.
  FsResult format(std::uint32_t cluster_bytes);
  FsResult format(const FormatChoices& choices);
  // Registers the test volume (result of register_volume).
  FsResult register_test_volume();
  FatVolume& volume() { return volume_; }
  ImageDevice& device() { return *device_; }
  const std::string& path() const { return path_; }

  // Direct sector access through the device, for checks and for hand-made images.
  std::vector<std::uint8_t> read_sector(std::uint32_t sector);
  void write_sector(std::uint32_t sector, const std::vector<std::uint8_t>& bytes);

  // Closes the device (cut behind the last written sector, no checksum) and leaves the file.
  void close();

 private:
  TempFolder folder_;
  std::string path_;
  std::unique_ptr<ImageDevice> device_;
  FatVolume volume_;
};

// The image file padded with zeros to the size its boot sector declares, written to `padded`;
// then `fsck.fat -n` runs on it. Returns fsck's exit status and its output in `report`.
int fsck_image(const std::string& image, const std::string& padded, std::string& report);

// Runs a shell command and returns its exit status, its standard output and error in `output`.
// For Dovrel's own programs; outside programs go through run_program (declared_programs.h).
int run_command(const std::string& command, std::string& output);

}  // namespace dovrel::testing

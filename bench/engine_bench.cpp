// Engine operations on real images in the temporary folder:
//   cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVREL_BENCH=ON
//   cmake --build build-bench --target engine_bench && build-bench/bench/engine_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "device/image_device.h"
#include "fat/directory.h"
#include "fat/fat_file.h"
#include "fat/volume_mount.h"
#include "format/volume_formatter.h"

namespace {

using namespace dovrel;

// A fresh, formatted image of `mib` MiB and the volume on it, for as long as it lives.
class BenchImage {
 public:
  BenchImage(std::uint32_t mib, std::uint32_t cluster_bytes)
      : path_((std::filesystem::temp_directory_path() / "dovrel-bench.img").string()) {
    device_ = open_image_device(path_, mib);
    register_volume(volume_, device_.get());
    ok_ = device_ && format_volume(volume_, cluster_bytes) == Ok;
  }
  ~BenchImage() {
    device_.reset();
    std::filesystem::remove(path_);
  }
  bool ok() const { return ok_; }
  FatVolume& volume() { return volume_; }

 private:
  std::string path_;
  std::unique_ptr<ImageDevice> device_;
  FatVolume volume_;
  bool ok_ = false;
};

bool store_file(FatVolume& volume, const std::string& path, const std::vector<std::uint8_t>& data,
                std::size_t piece) {
  FatFile file;
  if (create_file(volume, file, path.c_str()) != Ok) return false;
  for (std::size_t at = 0; at < data.size(); at += piece) {
    const auto count = static_cast<std::uint32_t>(std::min(piece, data.size() - at));
    std::uint32_t written = 0;
    if (write_file(file, data.data() + at, count, written) != Ok || written != count) return false;
  }
  return close_file(file) == Ok;
}

// One file of N MiB in the 1 MiB pieces of the import: runs of clusters that follow each other
// reach the device as one write.
void BM_WriteFile(benchmark::State& state) {
  const std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)) << 20, 0x5A);
  for (auto _ : state) {
    state.PauseTiming();
    BenchImage image(62, 512);
    state.ResumeTiming();
    if (!image.ok() || !store_file(image.volume(), "big.bin", data, 1u << 20)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_WriteFile)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

// A name search in one directory of N entries (short names, so the setup needs no alias probes):
// the last name, which a scan finds only at the end, and a name that is missing.
void BM_FindName(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const bool missing = state.range(1) != 0;
  BenchImage image(250, 2048);
  if (!image.ok() || make_directory(image.volume(), "big") != Ok) state.SkipWithError("no volume");
  const std::vector<std::uint8_t> none;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "big/F%07d.DAT", i);
    if (!store_file(image.volume(), name, none, 1)) {
      state.SkipWithError("create failed");
      break;
    }
  }
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "big/F%07d.DAT", missing ? count : count - 1);
  const FsResult expected = missing ? NoFile : Ok;
  for (auto _ : state) {
    PathEntry found;
    if (look_up_path(image.volume(), wanted, found) != expected) state.SkipWithError("wrong answer");
  }
}
BENCHMARK(BM_FindName)->Args({2000, 0})->Args({20000, 0})->Args({20000, 1})
    ->Unit(benchmark::kMicrosecond);

// N small files whose long names share their first characters, in one directory: every name
// costs a search, the alias probes and a reservation, each a scan of the growing directory.
void BM_CreateSharedPrefixFiles(benchmark::State& state) {
  const std::vector<std::uint8_t> data(100, 0x41);
  const auto count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    BenchImage image(62, 512);
    if (!image.ok() || make_directory(image.volume(), "data") != Ok) state.SkipWithError("no volume");
    state.ResumeTiming();
    for (int i = 0; i < count; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "data/measurement_series_%05d.log", i);
      if (!store_file(image.volume(), name, data, data.size())) {
        state.SkipWithError("create failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_CreateSharedPrefixFiles)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

// Formatting the largest target: 32112 MiB with 16 KiB clusters (a sparse file).
void BM_FormatLargestVolume(benchmark::State& state) {
  for (auto _ : state) {
    BenchImage image(32112, 16384);
    if (!image.ok()) state.SkipWithError("format failed");
  }
}
BENCHMARK(BM_FormatLargestVolume)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

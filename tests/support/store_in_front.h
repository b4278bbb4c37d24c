#pragma once
// The real host for a build, but with a test's store in front of the image it writes: one that
// fails, counts or waits on purpose. Everything else the build does to the host is real.

#include <functional>
#include <memory>

#include "device/host_files.h"
#include "device/sector_store.h"

namespace dovrel::testing {

// Takes the store the real host gives and answers the one the build writes through.
using StoreInFront = std::function<std::unique_ptr<SectorStore>(std::unique_ptr<SectorStore> file)>;

std::shared_ptr<HostFileSystem> host_with_store_in_front(StoreInFront in_front);

}  // namespace dovrel::testing

#include "tests/support/write_hook_store.h"

#include <utility>

#include "device/image_device.h"

namespace dovrel::testing {

WriteHook::WriteHook(std::function<void(std::size_t)> before_write) {
  set_sector_store_wrapper([before_write = std::move(before_write)](std::unique_ptr<SectorStore> file) {
    return std::make_unique<WriteHookStore>(std::move(file), before_write);
  });
}

WriteHook::~WriteHook() { set_sector_store_wrapper(nullptr); }

}  // namespace dovrel::testing

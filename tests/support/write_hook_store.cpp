#include "tests/support/write_hook_store.h"

#include <utility>

namespace dovrel::testing {

SectorStoreWrapper write_hook(std::function<void(std::size_t)> before_write) {
  return [before_write = std::move(before_write)](std::unique_ptr<SectorStore> file) {
    return std::make_unique<WriteHookStore>(std::move(file), before_write);
  };
}

}  // namespace dovrel::testing

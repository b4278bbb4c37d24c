/*
 * Supplies a host whose output store calls a hook before each write.
 */
#include "tests/support/write_hook_store.h"

#include <utility>

#include "tests/support/store_in_front.h"

namespace dovrel::testing {

std::shared_ptr<HostFileSystem> write_hook(std::function<void(std::size_t)> before_write) {
  return host_with_store_in_front(
      [before_write = std::move(before_write)](std::unique_ptr<SectorStore> file) {
        // The hook is copied, so a further call still finds it here.
        return std::make_unique<WriteHookStore>(std::move(file), before_write);
      });
}

}  // namespace dovrel::testing

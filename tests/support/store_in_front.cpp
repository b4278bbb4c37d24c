/*
 * Overrides the one host method that makes the image's store and passes its result through the
 * caller's function.
 */
#include "tests/support/store_in_front.h"

#include <string>
#include <utility>

namespace dovrel::testing {

namespace {

class HostWithStoreInFront final : public RealHostFiles {
 public:
  explicit HostWithStoreInFront(StoreInFront in_front) : in_front_(std::move(in_front)) {}
  std::unique_ptr<SectorStore> image_store(HostFile file, const std::string& shown_name) override {
    // The real store is made first and its ownership handed to in_front_, which may wrap it or
    // replace it.
    return in_front_(RealHostFiles::image_store(std::move(file), shown_name));
  }

 private:
  StoreInFront in_front_;
};

}  // namespace

std::shared_ptr<HostFileSystem> host_with_store_in_front(StoreInFront in_front) {
  return std::make_shared<HostWithStoreInFront>(std::move(in_front));
}

}  // namespace dovrel::testing

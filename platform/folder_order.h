#pragma once
// The order in which a host folder listing hands out its entries, the same on every host: by
// name compared upper-cased on UTF-16 units, as an NTFS folder lists them; names equal but for
// case by their bytes, so that the order never depends on the host's own listing.

#include <vector>

#include "platform/folder_listing.h"

namespace dovrel {

void sort_in_folder_order(std::vector<HostFolderEntry>& entries);

}  // namespace dovrel

#pragma once
// Engine results by name in test failure messages. gtest finds PrintTo by the argument's
// namespace, so it lives beside FsResult; it is defined once, in the support library.

#include <ostream>

#include "fat/fs_result.h"

namespace dovrel {

void PrintTo(FsResult result, std::ostream* out);

}  // namespace dovrel

#pragma once
// Tests of unreadable files and folders.

#include <linux/capability.h>

namespace dovrel::testing {

// Root opens every folder whatever its mode bits; with the two capabilities that allow this
// dropped from its effective set it is held to the bits like any other user, until the end of
// the scope. Where they cannot be dropped nothing changes, so a test checks that access is
// refused before it relies on that.
class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride();
  ~WithoutPermissionOverride();
  WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
  WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool active_ = false;
};

}  // namespace dovrel::testing

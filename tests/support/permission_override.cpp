/*
 * Changes the effective capabilities of the calling thread (pid 0) and restores the saved ones at
 * the end.
 */
#include "tests/support/permission_override.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace dovrel::testing {

WithoutPermissionOverride::WithoutPermissionOverride() {
  header_.version = _LINUX_CAPABILITY_VERSION_3;
  header_.pid = 0;
  if (::syscall(SYS_capget, &header_, saved_) != 0) return;
  __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
  // Both capabilities have numbers below 32, hence the first element. The permitted set is left
  // alone, which lets the destructor raise them again.
  reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
}

WithoutPermissionOverride::~WithoutPermissionOverride() {
  if (active_) ::syscall(SYS_capset, &header_, saved_);
}

}  // namespace dovrel::testing

#include "platform/display.h"

namespace dovrel {

// A Windows session always has its desktop.
bool display_reachable() { return true; }

XDisplayAddress x_display_address(const std::string&) { return {}; }

}  // namespace dovrel

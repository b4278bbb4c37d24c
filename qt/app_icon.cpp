#include "qt/app_icon.h"

#include <QString>

// The resources live in a static library: nothing would pull their registration into the
// executable unless it is asked for by name, and that must happen outside any namespace.
static void register_dovrel_resources() { Q_INIT_RESOURCE(dovrel); }

namespace dovrel {

QIcon application_icon() {
  static const bool registered = (register_dovrel_resources(), true);
  (void)registered;
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 72, 96, 128, 256}) {
    icon.addFile(QStringLiteral(":/dovrel/icons/dovrel_%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace dovrel

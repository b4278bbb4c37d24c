#pragma once
// The application's icon: one picture drawn at nine sizes, kept in the resources.

#include <QIcon>

namespace dovrel {

// Every size of the icon, from the resources linked into the dialog library.
QIcon application_icon();

}  // namespace dovrel

#pragma once
// The main dialog's controls as both dialogs place them: each one's text and rectangle in dialog
// units, from the one table in dialog_controls.def.

#include <cstddef>

#include "dialog/build_strip.h"

namespace dovrel {

enum class DialogControl {
#define DOVREL_CONTROL(name, kind, id, text, x, y, cx, cy) name,
#include "dialog/dialog_controls.def"
#undef DOVREL_CONTROL
};

// What a control is; the Windows resource script writes each kind as its own statement.
enum class ControlKind { Text, Browse, Frame, DropList, CheckBox, Edit, DigitEdit, Button };

struct DialogControlSpec {
  ControlKind kind;
  const char* text;  // empty for a field
  DialogUnitRect rect;  // a DropList's covers the closed field and the open list together
};

// In the order of DialogControl.
inline constexpr DialogControlSpec DialogControls[] = {
#define DOVREL_CONTROL(name, kind, id, text, x, y, cx, cy) \
  {ControlKind::kind, text, {x, y, cx, cy}},
#include "dialog/dialog_controls.def"
#undef DOVREL_CONTROL
};

constexpr const DialogControlSpec& dialog_control(DialogControl control) {
  return DialogControls[static_cast<std::size_t>(control)];
}

}  // namespace dovrel

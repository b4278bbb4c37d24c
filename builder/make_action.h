#pragma once
// What the Make button does with the six fields, for every front end: the command line, the Qt
// dialog and the Windows dialog only collect the fields and show the messages.

#include <string>
#include <string_view>

#include "builder/image_build_request.h"

namespace dovrel {

// A front end's side of the Make action: the build's messages, plus the host's write errors that
// the image device reports at once (a warning box in the dialogs) before the build goes on.
class MakeNotifier : public BuildNotifier {
 public:
  void warn(const std::string& text) override = 0;
  // The wait cursor: on from the first check to the end of the build, message boxes included;
  // off again before the error of a build that an exception ended is shown.
  virtual void show_busy(bool /*busy*/) {}
};

// Runs make_image on the request. Host write warnings reach `notifier.warn` for the length of
// the build. A host file error or any other exception ends the build: the output file is let go
// and the error is shown as an Error message; nothing escapes. True only when the image was
// generated.
bool run_make_action(const ImageBuildRequest& request, MakeNotifier& notifier);
// The same, followed and perhaps stopped by `progress`, and with the summary of a generated image
// in `summary` (either may be null).
BuildOutcome run_make_action(const ImageBuildRequest& request, MakeNotifier& notifier,
                             BuildProgress* progress, BuildSummary* summary);

// The text shown when something other than a host file error ended the build.
std::string unexpected_failure_text(std::string_view what);

}  // namespace dovrel

/*
 * Runs one build and turns whatever it throws into a message and an outcome, so that no exception
 * from the build reaches the front end. While make_image works, two guard objects keep the busy
 * display on and send device warnings to the notifier; both are undone before a failure is
 * reported.
 */
#include "app/make_action.h"

#include <exception>
#include <new>

#include "device/image_device.h"
#include "platform/host_file.h"

namespace dovrel {

namespace {

// The device's warnings go to this build's notifier, and to no one once the build is over.
class WarningRoute {
 public:
  // The sink keeps a reference to the notifier, which therefore has to outlive this object.
  explicit WarningRoute(MakeNotifier& notifier) {
    set_device_warning_sink([&notifier](const std::string& text) { notifier.warn(text); });
  }
  ~WarningRoute() { set_device_warning_sink(nullptr); }
  WarningRoute(const WarningRoute&) = delete;
  WarningRoute& operator=(const WarningRoute&) = delete;
};

class Busy {
 public:
  explicit Busy(MakeNotifier& notifier) : notifier_(notifier) { notifier_.show_busy(true); }
  ~Busy() { notifier_.show_busy(false); }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

 private:
  MakeNotifier& notifier_;
};

}  // namespace

std::string unexpected_failure_text(std::string_view what) {
  std::string text = "The build stopped on an unexpected error";
  if (!what.empty()) text += ": " + std::string(what);
  return text + "!";
}

bool run_make_action(const ImageBuildRequest& request, MakeNotifier& notifier) {
  return run_make_action(request, notifier, nullptr, nullptr) == BuildOutcome::Generated;
}

BuildOutcome run_make_action(const ImageBuildRequest& request, MakeNotifier& notifier,
                             BuildProgress* progress, BuildSummary* summary) {
  std::string failure;
  bool host_error = false;
  {
    // Leaving this block by return or through a handler ends the warning route first and the busy
    // display second. The error message below therefore appears when the display is no longer
    // busy.
    const Busy busy(notifier);
    const WarningRoute route(notifier);
    try {
      return make_image(request, notifier, progress, summary);
    } catch (const HostFileError& error) {
      failure = error.what();
      host_error = true;
    } catch (const std::bad_alloc&) {
      failure = "not enough memory";
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
    }
  }
  // The build ended half way: the output file must not stay open (or locked) behind it.
  release_image_device();
  if (summary) summary->error_kind = host_error ? build_error::OutputUnwritable : build_error::Internal;
  // A host error's text is shown as it is. After an exception of unknown type "failure" is empty,
  // and the message ends without a cause.
  notifier.notify(MessageKind::Error, host_error ? failure : unexpected_failure_text(failure));
  return BuildOutcome::Failed;
}

}  // namespace dovrel

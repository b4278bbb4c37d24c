/*
 * Wraps make_image so that an exception from it becomes one Error message and a Failed outcome.
 * The build runs inside a Busy scope, and what a catch clause learns is kept in locals that
 * outlive that scope, for the message shown after it.
 */
#include "builder/make_action.h"

#include <exception>
#include <new>

#include "device/image_device.h"
#include "platform/host_file.h"

namespace dovrel {

namespace {

// Ties the busy state to a scope, so that a normal return and an exception both end it.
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
    const Busy busy(notifier);
    try {
      return make_image(request, notifier, progress, summary);
    } catch (const HostFileError& error) {
      failure = error.what();
      host_error = true;
    } catch (const std::bad_alloc&) {
      // Caught ahead of its base std::exception, whose clause would show what() instead.
      failure = "not enough memory";
    } catch (const std::exception& error) {
      failure = error.what();
    } catch (...) {
    }
  }
  // The build ended half way; its device (and the output file) went with the build's own stack.
  if (summary) summary->error_kind = host_error ? BuildError::OutputUnwritable : BuildError::Internal;
  // An exception of unknown type leaves `failure` empty, and the message then carries no detail.
  notifier.notify(MessageKind::Error, host_error ? failure : unexpected_failure_text(failure));
  return BuildOutcome::Failed;
}

}  // namespace dovrel

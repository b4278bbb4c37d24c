#pragma once
// Runs the Make action on a worker thread for a dialog, so that its window stays responsive:
// the window polls a snapshot of the progress, asks the build to stop, and shows the build's
// messages on its own thread while the worker waits for each. Knows no toolkit: the dialogs'
// presenter (dialog_presenter.h) drives it and gives it a way to wake the window's thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "builder/build_progress.h"
#include "builder/image_build_request.h"
#include "builder/make_action.h"

namespace dovrel {

// How far a running build is, as the window shows it.
struct BuildSnapshot {
  bool started = false;  // the request passed its checks and the source tree was counted
  BuildTotals totals;
  std::uint64_t bytes_done = 0;
  std::string current_file;  // host path of the file being copied; empty before the first
  bool finishing = false;    // every file is in and the image is being finished
  bool stopping = false;     // a stop was asked for
};

struct BuildResult {
  BuildOutcome outcome = BuildOutcome::Failed;
  BuildSummary summary;  // filled for a generated image
};

class BuildRunner {
 public:
  // `wake` is called on the worker thread whenever the window's thread has work for the build
  // (a message to show, or the end of the build): the window then calls serve() on its thread.
  // It must not wait for the window's thread; posting a message or an event is what it is for.
  explicit BuildRunner(std::function<void()> wake);
  // Abandons a running build and waits for its thread.
  ~BuildRunner();
  BuildRunner(const BuildRunner&) = delete;
  BuildRunner& operator=(const BuildRunner&) = delete;

  // Starts run_make_action on a thread of its own; false, and nothing happens, while a build
  // runs. Every call of the build's notifier reaches `window_notifier` on the window's thread,
  // through serve(), and the build waits until it returns (until a message box is dismissed).
  bool start(const ImageBuildRequest& request, MakeNotifier& window_notifier);
  // From start() until finish() has taken the result.
  bool running() const { return worker_.joinable(); }
  // The build stops at its next piece of a file, its next entry or checksum block.
  void request_stop();
  BuildSnapshot snapshot() const;
  // True while the build waits for a call on the window's thread (a message box to be shown).
  bool waits_for_window() const;

  // On the window's thread, after a wake: runs the notifier call the build waits for, if any.
  // True when the build is over and finish() may take its result.
  bool serve();
  // On the window's thread, once serve() answered true: joins the worker and answers the result.
  BuildResult finish();
  // Stops a running build and waits for its thread; whatever the build still has to say is not
  // shown. For a window that goes away under a build.
  void abandon();

 private:
  class Relay;
  class Progress;

  // On the worker: has `call` run on the window's thread and waits for it (or for abandon()).
  // On the window's thread itself (a device warning raised while a message box is up) it runs
  // the call at once.
  void call_on_window(std::function<void()> call);
  void run(ImageBuildRequest request, MakeNotifier* window_notifier);

  std::function<void()> wake_;
  std::thread worker_;
  std::thread::id window_thread_;  // the thread that started the build
  std::atomic<bool> stop_{false};

  mutable std::mutex mutex_;
  std::condition_variable answered_;
  BuildSnapshot snapshot_;
  // The call the worker waits for. Shared, so that it stays whole on the window's thread even
  // when the worker has stopped waiting for it.
  std::shared_ptr<const std::function<void()>> pending_;
  bool pending_done_ = false;
  bool serving_ = false;
  bool abandoned_ = false;
  bool finished_ = false;
  BuildResult result_;
};

}  // namespace dovrel

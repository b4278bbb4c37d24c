#include "dialog/build_runner.h"

#include <utility>

namespace dovrel {

// The build's notifier on the worker: each call is run by the window's own notifier, on the
// window's thread, and the build goes on once it has returned.
class BuildRunner::Relay final : public MakeNotifier {
 public:
  Relay(BuildRunner& runner, MakeNotifier& window) : runner_(runner), window_(window) {}
  void notify(MessageKind kind, const std::string& text) override {
    runner_.call_on_window([&window = window_, kind, text] { window.notify(kind, text); });
  }
  void stopped(const std::string& text) override {
    runner_.call_on_window([&window = window_, text] { window.stopped(text); });
  }
  void warn(const std::string& text) override {
    runner_.call_on_window([&window = window_, text] { window.warn(text); });
  }
  void show_busy(bool busy) override {
    runner_.call_on_window([&window = window_, busy] { window.show_busy(busy); });
  }

 private:
  BuildRunner& runner_;
  MakeNotifier& window_;
};

// The build's progress on the worker, kept for the window to poll: thousands of small files
// then cost the window nothing more than its timer.
class BuildRunner::Progress final : public BuildProgress {
 public:
  explicit Progress(BuildRunner& runner) : runner_(runner) {}
  void started(const BuildTotals& totals) override {
    const std::lock_guard lock(runner_.mutex_);
    runner_.snapshot_.started = true;
    runner_.snapshot_.totals = totals;
  }
  void advanced(std::uint64_t bytes_done, const std::string& current_file) override {
    const std::lock_guard lock(runner_.mutex_);
    runner_.snapshot_.bytes_done = bytes_done;
    runner_.snapshot_.current_file = current_file;
    if (current_file.empty()) runner_.snapshot_.finishing = true;
  }
  bool stop_requested() override { return runner_.stop_.load(); }

 private:
  BuildRunner& runner_;
};

BuildRunner::BuildRunner(std::function<void()> wake) : wake_(std::move(wake)) {}

BuildRunner::~BuildRunner() { abandon(); }

bool BuildRunner::start(const ImageBuildRequest& request, MakeNotifier& window_notifier) {
  if (running()) return false;
  {
    const std::lock_guard lock(mutex_);
    snapshot_ = {};
    pending_.reset();
    pending_done_ = false;
    serving_ = false;
    abandoned_ = false;
    finished_ = false;
    result_ = {};
  }
  stop_ = false;
  window_thread_ = std::this_thread::get_id();
  worker_ = std::thread(&BuildRunner::run, this, request, &window_notifier);
  return true;
}

void BuildRunner::request_stop() {
  stop_ = true;
  const std::lock_guard lock(mutex_);
  snapshot_.stopping = true;
}

BuildSnapshot BuildRunner::snapshot() const {
  const std::lock_guard lock(mutex_);
  return snapshot_;
}

bool BuildRunner::waits_for_window() const {
  const std::lock_guard lock(mutex_);
  return pending_ && !pending_done_;
}

void BuildRunner::call_on_window(std::function<void()> call) {
  if (std::this_thread::get_id() == window_thread_) {
    call();
    return;
  }
  std::unique_lock lock(mutex_);
  if (abandoned_) return;
  pending_ = std::make_shared<const std::function<void()>>(std::move(call));
  pending_done_ = false;
  wake_();
  answered_.wait(lock, [this] { return pending_done_ || abandoned_; });
  pending_.reset();
}

bool BuildRunner::serve() {
  std::unique_lock lock(mutex_);
  if (pending_ && !pending_done_ && !serving_) {
    // Not again from a message loop that the call itself runs (a modal message box).
    serving_ = true;
    const std::shared_ptr<const std::function<void()>> call = pending_;
    lock.unlock();
    try {
      (*call)();
    } catch (...) {
      // The worker waits for an answer whatever became of the message.
    }
    lock.lock();
    serving_ = false;
    pending_done_ = true;
    answered_.notify_all();
  }
  return finished_ && worker_.joinable();
}

BuildResult BuildRunner::finish() {
  if (worker_.joinable()) worker_.join();
  const std::lock_guard lock(mutex_);
  return result_;
}

void BuildRunner::abandon() {
  {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    answered_.notify_all();
  }
  stop_ = true;
  if (worker_.joinable()) worker_.join();
}

void BuildRunner::run(ImageBuildRequest request, MakeNotifier* window_notifier) {
  Relay relay(*this, *window_notifier);
  Progress progress(*this);
  BuildResult result;
  try {
    result.outcome = run_make_action(request, relay, &progress, &result.summary);
  } catch (...) {
    // run_make_action shows and swallows every failure of the build; nothing is left to say.
    result.outcome = BuildOutcome::Failed;
  }
  const std::lock_guard lock(mutex_);
  result_ = std::move(result);
  finished_ = true;
  if (!abandoned_) wake_();
}

}  // namespace dovrel

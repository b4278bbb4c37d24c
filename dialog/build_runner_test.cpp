// The Make action on a worker thread, served by a stand-in for a window's thread: messages come
// on the serving thread, in order, while the worker waits; the progress snapshot follows the
// build; a stop leaves nothing behind; a window that goes away never waits on the worker. (What
// the strip makes of a snapshot is the presenter's, tested with it.)

#include "dialog/build_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "builder/image_build_request.h"
#include "dialog/dialog_presenter.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/gated_store.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using testing::TempFolder;
using testing::WriteGate;

struct RunnerEvent {
  std::string what;  // "Error: ...", "Information: ...", "Warning: ...", "Stopped: ...", "busy", "idle"
  std::thread::id thread;
};

class RunnerNotifier final : public MakeNotifier {
 public:
  void notify(MessageKind kind, const std::string& text) override {
    record((kind == MessageKind::Error ? "Error: " : "Information: ") + text);
  }
  void stopped(const std::string& text) override { record("Stopped: " + text); }
  void warn(const std::string& text) override { record("Warning: " + text); }
  void show_busy(bool busy) override { record(busy ? "busy" : "idle"); }

  std::vector<RunnerEvent> shown;

 private:
  void record(std::string what) { shown.push_back({std::move(what), std::this_thread::get_id()}); }
};

// The window's thread: it waits for a wake and serves, as a message loop would.
class Window {
 public:
  Window() : runner([this] { wake(); }) {}

  // Serves the build until it is over, or until `until` holds; false when nothing happened for
  // a long while (a hang: the test then fails instead of never ending).
  template <class Condition>
  bool serve_until(Condition until) {
    for (;;) {
      if (until()) return true;
      std::unique_lock lock(mutex_);
      if (!woken_.wait_for(lock, std::chrono::milliseconds(20), [this] { return wakes_ > 0; })) {
        if (++idle_rounds_ > 3000) return false;
        continue;
      }
      wakes_ = 0;
      lock.unlock();
      if (runner.serve()) finished = true;
    }
  }
  bool serve_to_end() { return serve_until([this] { return finished; }); }

  RunnerNotifier notifier;
  bool finished = false;
  BuildRunner runner;  // last: it goes first, while the notifier is still there

 private:
  void wake() {
    const std::lock_guard lock(mutex_);
    ++wakes_;
    woken_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable woken_;
  int wakes_ = 0;
  int idle_rounds_ = 0;
};

using testing::write_filled_file;
using testing::read_host_file;

class BuildRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = folder_.path() / "source";
    std::filesystem::create_directories(source_ / "docs");
    write_filled_file(source_ / "docs" / "Readme.txt", 100, 'r');
    write_filled_file(source_ / "big.bin", 3 * 1024 * 1024 + 17, 'b');
    write_filled_file(source_ / "second.bin", 2 * 1024 * 1024, 's');
    std::filesystem::create_directory(folder_.path() / "out");
    output_ = folder_.path() / "out" / "nand.img";
    request_.source_folder = source_.string();
    request_.output_file = output_.string();
    request_.target_size_text = "16";
    request_.add_checksum = true;
    request_.volume_label = "MERIDOX";
    request_.start_offset_text = "1";
  }

  std::vector<std::string> texts(const RunnerNotifier& notifier) const {
    std::vector<std::string> all;
    for (const RunnerEvent& shown : notifier.shown) all.push_back(shown.what);
    return all;
  }
  // The output the runner made must be the image that a build on the caller's own thread makes.
  void expect_image_of_a_direct_build() {
    const std::string from_worker = read_host_file(output_);
    std::filesystem::remove(output_);
    RunnerNotifier direct;
    ASSERT_TRUE(make_image(request_, direct));
    EXPECT_EQ(read_host_file(output_), from_worker);
  }
  testing::FixedClock clock_;
  TempFolder folder_;
  std::filesystem::path source_;
  std::filesystem::path output_;
  ImageBuildRequest request_;
};

TEST_F(BuildRunnerTest, BuildsOnTheWorkerAndShowsMessagesOnTheServingThread) {
  Window window;
  ASSERT_TRUE(window.runner.start(request_, window.notifier));
  EXPECT_TRUE(window.runner.running());
  EXPECT_FALSE(window.runner.start(request_, window.notifier)) << "one build at a time";
  ASSERT_TRUE(window.serve_to_end());
  const BuildResult result = window.runner.finish();
  EXPECT_FALSE(window.runner.running());

  EXPECT_EQ(result.outcome, BuildOutcome::Generated);
  EXPECT_EQ(texts(window.notifier),
            (std::vector<std::string>{
                "busy", "Information: \"" + output_.string() + "\" was generated", "idle"}));
  for (const RunnerEvent& shown : window.notifier.shown) {
    EXPECT_EQ(shown.thread, std::this_thread::get_id()) << shown.what;
  }
  EXPECT_EQ(result.summary.files, 3u);
  EXPECT_EQ(result.summary.folders, 1u);
  EXPECT_EQ(result.summary.bytes_copied, 100u + 3 * 1024 * 1024 + 17 + 2 * 1024 * 1024);
  EXPECT_TRUE(result.summary.checksum_added);
  EXPECT_EQ(std::filesystem::file_size(output_), result.summary.image_bytes_with_checksum);

  const BuildSnapshot last = window.runner.snapshot();
  EXPECT_TRUE(last.started);
  EXPECT_TRUE(last.finishing);
  EXPECT_EQ(last.totals.bytes, result.summary.bytes_copied);
  EXPECT_EQ(last.bytes_done, last.totals.bytes);
  EXPECT_EQ(progress_per_mille(last), 1000);

  expect_image_of_a_direct_build();
}

TEST_F(BuildRunnerTest, HeldInAFileTheSnapshotShowsItThenAStopLeavesTheOldOutput) {
  write_filled_file(output_, 1000, 'o');
  const std::string old_output = read_host_file(output_);
  Window window;
  {
    WriteGate gate(2);  // the second piece of the first large file
    ImageBuildRequest gated = request_;
    gated.host_files = gate.host_files();
    ASSERT_TRUE(window.runner.start(gated, window.notifier));
    ASSERT_TRUE(window.serve_until([&] { return gate.held(); }));

    const BuildSnapshot held = window.runner.snapshot();
    EXPECT_TRUE(held.started);
    EXPECT_FALSE(held.finishing);
    EXPECT_EQ(held.totals.files, 3u);
    EXPECT_EQ(held.totals.folders, 1u);
    EXPECT_GE(held.bytes_done, 1024u * 1024);
    EXPECT_LT(held.bytes_done, held.totals.bytes);
    EXPECT_EQ(std::filesystem::path(held.current_file).filename(), "big.bin");
    EXPECT_EQ(progress_line(held), held.current_file);
    const std::optional<int> part = progress_per_mille(held);
    ASSERT_TRUE(part.has_value());
    EXPECT_GT(*part, 0);
    EXPECT_LT(*part, 1000);

    window.runner.request_stop();
    EXPECT_EQ(progress_line(window.runner.snapshot()), "Stopping...");
    gate.release();
    ASSERT_TRUE(window.serve_to_end());
  }
  const BuildResult result = window.runner.finish();
  EXPECT_EQ(result.outcome, BuildOutcome::Stopped);
  EXPECT_EQ(texts(window.notifier),
            (std::vector<std::string>{"busy", "Stopped: " + stopped_text(output_.string()), "idle"}));
  EXPECT_EQ(read_host_file(output_), old_output);
  EXPECT_EQ(testing::names_in(folder_.path() / "out"), std::vector<std::string>{"nand.img"});

  // The runner builds again after a stop, and the image is whole.
  window.notifier.shown.clear();
  window.finished = false;
  ASSERT_TRUE(window.runner.start(request_, window.notifier));
  ASSERT_TRUE(window.serve_to_end());
  EXPECT_EQ(window.runner.finish().outcome, BuildOutcome::Generated);
  expect_image_of_a_direct_build();
}

TEST_F(BuildRunnerTest, AWindowThatGoesAwayNeverWaitsOnTheWorker) {
  {
    // The worker waits for its first message (the busy cursor) that nobody serves.
    Window window;
    request_.source_folder.clear();
    ASSERT_TRUE(window.runner.start(request_, window.notifier));
    window.runner.abandon();
    EXPECT_FALSE(window.runner.running());
    EXPECT_TRUE(window.notifier.shown.empty());
  }
  {
    // Abandoned while held inside a file: the worker stops there and leaves no output.
    Window window;
    request_.source_folder = source_.string();
    WriteGate gate(2);
    request_.host_files = gate.host_files();
    ASSERT_TRUE(window.runner.start(request_, window.notifier));
    ASSERT_TRUE(window.serve_until([&] { return gate.held(); }));
    // Stopped before the gate opens, so the build cannot run to its end meanwhile; its stop
    // message then waits for a window that no longer serves.
    window.runner.request_stop();
    gate.release();
    window.runner.abandon();
    EXPECT_FALSE(window.runner.running());
    EXPECT_EQ(texts(window.notifier), std::vector<std::string>{"busy"});
  }
  EXPECT_FALSE(std::filesystem::exists(output_));
  EXPECT_TRUE(testing::names_in(folder_.path() / "out").empty());
}

}  // namespace
}  // namespace dovrel

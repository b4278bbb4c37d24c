// The dialogs' presenter with a stand-in window: what Make, the progress timer, a build's end,
// Cancel and closing the window do, in which order the window and the message boxes see it, what
// the strip shows, and which fields are remembered. The toolkits' own tests check only how their
// widgets draw it.

#include "app/dialog_presenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/build_summary_text.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/gated_store.h"
#include "tests/support/memory_settings_store.h"
#include "tests/support/temp_image.h"

namespace dovrel {
namespace {

using testing::TempFolder;
using testing::WriteGate;

using testing::MemorySettingsStore;

// The message boxes: each call written into the window's log, so that the order of boxes and
// window calls shows.
class LoggedBoxes final : public MakeNotifier {
 public:
  explicit LoggedBoxes(std::vector<std::string>& log) : log_(log) {}
  void notify(MessageKind kind, const std::string& text) override {
    log_.push_back((kind == MessageKind::Error ? "Error: " : "Information: ") + text);
  }
  void stopped(const std::string& text) override { log_.push_back("Stopped: " + text); }
  void warn(const std::string& text) override { log_.push_back("Warning: " + text); }
  void show_busy(bool busy) override { log_.push_back(busy ? "busy" : "idle"); }

 private:
  std::vector<std::string>& log_;
};

// A window on the test's thread: it logs what the presenter has it do, keeps the strip it was
// given last, and serves the build whenever the worker wakes it, as a message loop would.
class StandInWindow final : public DialogWindow {
 public:
  StandInWindow() { presenter.emplace(*this, boxes, store); }
  ~StandInWindow() override { presenter.reset(); }

  void wake() override {
    const std::lock_guard lock(mutex_);
    ++wakes_;
    woken_.notify_all();
  }
  void show_strip() override { log.push_back("strip"); }
  void set_building(bool building) override { log.push_back(building ? "lock" : "unlock"); }
  void draw_strip(const StripView& view) override { strip = view; }
  bool confirm_stop_and_close() override {
    log.push_back("ask");
    if (while_asked) std::exchange(while_asked, nullptr)();
    return answer;
  }
  void end_dialog(int result) override { log.push_back("end " + std::to_string(result)); }

  // Serves the build until `until` holds; false when nothing came for a long while (a hang
  // fails the test instead of never ending).
  template <class Condition>
  bool serve_until(Condition until) {
    for (int idle = 0; !until();) {
      std::unique_lock lock(mutex_);
      if (!woken_.wait_for(lock, std::chrono::milliseconds(20), [this] { return wakes_ > 0; })) {
        if (++idle > 3000) return false;
        continue;
      }
      wakes_ = 0;
      lock.unlock();
      presenter->serve();
    }
    return true;
  }
  bool serve_to_end() { return serve_until([this] { return !presenter->building(); }); }

  std::vector<std::string> log;
  std::optional<StripView> strip;
  bool answer = false;                // what the question is answered with
  std::function<void()> while_asked;  // runs once while the question is up
  MemorySettingsStore store;
  LoggedBoxes boxes{log};
  std::optional<DialogPresenter> presenter;  // last: it goes first

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  int wakes_ = 0;
};

using testing::write_filled_file;
using testing::read_host_file;

// --- What the strip shows -----------------------------------------------------------------

TEST(DialogStrip, FollowsTheSnapshotOfARunningBuild) {
  struct Case {
    const char* what;
    BuildSnapshot snapshot;
    std::optional<int> per_mille;
    std::string line;
  };
  const BuildTotals some{3, 1, 4000};
  const Case cases[] = {
      {"counting", {}, std::nullopt, "Reading the source folder..."},
      {"formatting", {true, some, 0, "", false, false}, 0, "Preparing the image..."},
      {"in a file", {true, some, 1000, "/src/a.bin", false, false}, 250, "/src/a.bin"},
      {"all copied", {true, some, 4000, "/src/c.bin", false, false}, 1000, "/src/c.bin"},
      {"finishing", {true, some, 4000, "", true, false}, 1000, "Finishing the image..."},
      {"stopping", {true, some, 1000, "/src/a.bin", false, true}, 250, "Stopping..."},
      {"nothing to copy", {true, {0, 2, 0}, 0, "", false, false}, std::nullopt,
       "Preparing the image..."},
      {"empty files", {true, {5, 0, 0}, 0, "/src/empty", false, false}, std::nullopt, "/src/empty"},
      {"nothing copied, finishing", {true, {0, 0, 0}, 0, "", true, false}, 1000,
       "Finishing the image..."},
      {"no overrun", {true, some, 9000, "/src/a.bin", false, false}, 1000, "/src/a.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(progress_per_mille(c.snapshot), c.per_mille);
    EXPECT_EQ(progress_line(c.snapshot), c.line);
    EXPECT_EQ(progress_view(c.snapshot), (StripView{c.per_mille, c.line, false}));
  }
}

TEST(DialogStrip, ShowsTheResultOnceTheBuildIsOver) {
  BuildResult generated{BuildOutcome::Generated, {}};
  generated.summary.files = 3;
  generated.summary.fat_type = "FAT16";
  generated.summary.cluster_bytes = 512;
  const struct {
    BuildResult result;
    StripView shown;
  } cases[] = {
      // A generated image fills the bar; after any other end it is empty again.
      {generated, {1000, build_summary_text(generated.summary), true}},
      {{BuildOutcome::Stopped, {}}, {0, "Stopped.", true}},
      {{BuildOutcome::Failed, {}}, {0, "Failed.", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.result.outcome));
    EXPECT_EQ(result_view(c.result), c.shown);
  }
  EXPECT_NE(build_summary_text(generated.summary).find("FAT16, 512-byte clusters"), std::string::npos);
}

TEST(DialogStrip, MakeBuildsTheFieldsAsShown) {
  DialogFields fields;
  fields.source_folder = "C:\\data";
  fields.output_file = "D:\\nand.img";
  fields.target_size_text = "64";
  fields.add_checksum = true;
  fields.volume_label = "";
  fields.start_offset_text = "12abc";  // read leniently by the build, passed on as typed
  const ImageBuildRequest request = request_from(fields);
  EXPECT_EQ(request.source_folder, "C:\\data");
  EXPECT_EQ(request.output_file, "D:\\nand.img");
  EXPECT_EQ(request.target_size_text, "64");
  EXPECT_TRUE(request.add_checksum);
  EXPECT_EQ(request.volume_label, "");
  EXPECT_EQ(request.start_offset_text, "12abc");
  EXPECT_FALSE(request.full_size);
}

// --- Make, the timer, Cancel and closing, with real builds ------------------------------------

// What the user does while the build is held inside its first large file.
enum class During {
  Nothing,         // no hold: the build runs to its end
  Cancel,          // "Cancel": the build stops, the dialog stays
  CloseNoThenYes,  // closing asked twice: No, then Yes; a third close while it stops
  CloseAsBuildEnds,  // closing asked, and the build ends while the question is up
  GoAway,          // the window goes away before it served the build once (no hold)
};

enum class Fields { Defaults, NoOutput, MissingSource, Good };

struct MakeCase {
  const char* what;
  Fields fields;
  During during;
  std::vector<std::string> log;  // "$OUT" stands for the output path
  std::optional<StripView> strip;  // text "$SUMMARY": the summary of the image made
  bool remembered;
  bool output_written;  // else an older output stays as it was
};

class DialogPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = folder_.path() / "source";
    std::filesystem::create_directories(source_ / "docs");
    write_filled_file(source_ / "docs" / "Readme.txt", 100, 'r');
    write_filled_file(source_ / "big.bin", 3 * 1024 * 1024 + 17, 'b');
    write_filled_file(source_ / "second.bin", 2 * 1024 * 1024, 's');
    std::filesystem::create_directory(folder_.path() / "out");
    output_ = folder_.path() / "out" / "nand.img";
  }

  DialogFields fields(Fields which) const {
    DialogFields shown;
    shown.target_size_text = "16";  // room for the tree
    shown.add_checksum = true;
    shown.volume_label = "FIRMWARE";
    switch (which) {
      case Fields::Defaults:
        return DialogFields{};
      case Fields::NoOutput:
        shown.source_folder = source_.string();
        break;
      case Fields::MissingSource:
        shown.source_folder = (folder_.path() / "missing").string();
        shown.output_file = output_.string();
        break;
      case Fields::Good:
        shown.source_folder = source_.string();
        shown.output_file = output_.string();
        break;
    }
    return shown;
  }

  std::string expand(std::string text) const {
    const std::string mark = "$OUT";
    if (const auto at = text.find(mark); at != std::string::npos) {
      text.replace(at, mark.size(), output_.string());
    }
    return text;
  }

  testing::FixedClock clock_;
  TempFolder folder_;
  std::filesystem::path source_;
  std::filesystem::path output_;
};

TEST_F(DialogPresenterTest, MakeTimerCancelAndCloseDriveTheWindowAndTheBoxes) {
  const std::string older = "an older image, to be kept by a build that made none";
  const MakeCase cases[] = {
      {"defaults: the first check fails", Fields::Defaults, During::Nothing,
       {"strip", "lock", "busy", "Error: Please select source directory!", "idle", "unlock"},
       StripView{0, "Failed.", true}, false, false},
      {"no output", Fields::NoOutput, During::Nothing,
       {"strip", "lock", "busy", "Error: Please select output file !", "idle", "unlock"},
       StripView{0, "Failed.", true}, false, false},
      {"generated", Fields::Good, During::Nothing,
       {"strip", "lock", "busy", "Information: \"$OUT\" was generated", "idle", "unlock"},
       StripView{1000, "$SUMMARY", true}, true, true},
      {"Cancel stops the build, the dialog stays", Fields::Good, During::Cancel,
       {"strip", "lock", "busy", "Stopped: " + stopped_text(output_.string()), "idle", "unlock"},
       StripView{0, "Stopped.", true}, false, false},
      {"closing: No goes on, Yes stops it and ends the dialog, without the stop's box",
       Fields::Good, During::CloseNoThenYes,
       {"strip", "lock", "busy", "ask", "ask", "idle", "unlock", "end 7"},
       StripView{0, "Stopped.", true}, false, false},
      {"closing while the build ends: ended at once, the image kept", Fields::Good,
       During::CloseAsBuildEnds,
       {"strip", "lock", "busy", "ask", "Information: \"$OUT\" was generated", "idle", "unlock",
        "end 7"},
       StripView{1000, "$SUMMARY", true}, true, true},
      {"the window goes away: the build stops, says nothing, and takes its busy sign along",
       Fields::Good, During::GoAway, {"strip", "lock", "busy", "idle"}, std::nullopt, false, false},
  };
  for (const MakeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(output_.parent_path());
    std::filesystem::create_directory(output_.parent_path());
    write_filled_file(output_, older.size(), 'o');
    StandInWindow window;
    const DialogFields shown = fields(c.fields);
    if (c.during == During::Nothing) {
      window.presenter->make(shown);
      ASSERT_TRUE(window.serve_to_end());
    } else if (c.during == During::GoAway) {
      // The build waits inside big.bin, so that it cannot end before the window goes, however
      // busy the machine. The presenter's end waits for the build, which waits at the gate:
      // another thread lets it go a moment later, and the build then meets the stop.
      WriteGate gate(2);
      window.presenter->set_output_wrapper(gate.wrapper());
      window.presenter->make(shown);
      ASSERT_TRUE(window.serve_until([&] { return gate.held(); }));
      std::thread release([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate.release();
      });
      // As both dialogs do when their window is destroyed: the build is abandoned, then the
      // presenter goes.
      window.presenter->abandon();
      window.presenter.reset();
      release.join();
    } else {
      WriteGate gate(2);  // the second piece of big.bin
      window.presenter->set_output_wrapper(gate.wrapper());
      window.presenter->make(shown);
      {
        ASSERT_TRUE(window.serve_until([&] { return gate.held(); }));
        // The timer: the bar and the line follow the file being copied.
        window.presenter->tick();
        ASSERT_TRUE(window.strip.has_value());
        EXPECT_FALSE(window.strip->result);
        ASSERT_TRUE(window.strip->bar.has_value());
        EXPECT_GT(*window.strip->bar, 0);
        EXPECT_LT(*window.strip->bar, 1000);
        EXPECT_EQ(std::filesystem::path(window.strip->text).filename(), "big.bin");
        // Make while a build runs does nothing.
        window.presenter->make(shown);
        switch (c.during) {
          case During::Cancel:
            window.presenter->cancel(7);
            EXPECT_EQ(window.strip->text, "Stopping...");
            break;
          case During::CloseNoThenYes:
            window.answer = false;
            window.presenter->close(7);
            EXPECT_NE(window.strip->text, "Stopping...");
            window.answer = true;
            window.presenter->close(7);
            EXPECT_EQ(window.strip->text, "Stopping...");
            window.presenter->close(7);  // already on its way out: not asked again
            // The dialog waits for the build's clean-up, never ended under the worker.
            EXPECT_TRUE(window.presenter->building());
            EXPECT_EQ(window.log.back(), "ask");
            break;
          case During::CloseAsBuildEnds:
            window.answer = true;
            window.while_asked = [&] {
              gate.release();
              EXPECT_TRUE(window.serve_to_end());
            };
            window.presenter->close(7);
            break;
          case During::Nothing:
          case During::GoAway:
            break;
        }
        gate.release();
        ASSERT_TRUE(window.serve_to_end());
      }
    }
    std::vector<std::string> expected;
    for (const std::string& entry : c.log) expected.push_back(expand(entry));
    EXPECT_EQ(window.log, expected);
    if (c.strip) {
      ASSERT_TRUE(window.strip.has_value());
      EXPECT_EQ(window.strip->bar, c.strip->bar);
      EXPECT_TRUE(window.strip->result);
      if (c.strip->text == "$SUMMARY") {
        EXPECT_NE(window.strip->text.find("3 files, 1 folder, 5.0 MiB copied"), std::string::npos)
            << window.strip->text;
      } else {
        EXPECT_EQ(window.strip->text, c.strip->text);
      }
    }
    EXPECT_EQ(window.store.values.empty(), !c.remembered);
    if (c.remembered) {
      EXPECT_EQ(window.store.values[setting::Source], shown.source_folder);
      EXPECT_EQ(window.store.values[setting::Output], shown.output_file);
      EXPECT_EQ(window.store.values[setting::Size], "16");
      EXPECT_EQ(window.store.values[setting::Checksum], "1");
      EXPECT_EQ(window.store.values[setting::Label], "FIRMWARE");
      EXPECT_EQ(window.store.values[setting::Offset], "1");
    }
    if (c.output_written) {
      EXPECT_NE(read_host_file(output_), std::string(older.size(), 'o'));
    } else {
      EXPECT_EQ(read_host_file(output_), std::string(older.size(), 'o'));
    }
    // No temporary image is left beside the output.
    EXPECT_EQ(testing::names_in(output_.parent_path()), std::vector<std::string>{"nand.img"});
  }
}

TEST_F(DialogPresenterTest, WithoutABuildCancelAndCloseEndTheDialogAtOnce) {
  StandInWindow window;
  window.presenter->cancel(2);
  window.presenter->close(5);
  EXPECT_EQ(window.log, (std::vector<std::string>{"end 2", "end 5"}));
  EXPECT_FALSE(window.strip.has_value());
}

TEST_F(DialogPresenterTest, TheStripIsAddedOnceAndEachBuildShowsItsOwnResult) {
  StandInWindow window;
  window.presenter->make(fields(Fields::Good));
  ASSERT_TRUE(window.serve_to_end());
  EXPECT_EQ(window.strip->bar, 1000);
  window.log.clear();
  window.presenter->make(fields(Fields::MissingSource));
  ASSERT_TRUE(window.serve_to_end());
  ASSERT_EQ(window.log.size(), 5u);
  EXPECT_EQ(window.log[0], "lock");
  EXPECT_EQ(window.log[2].rfind("Error: Source directory \"", 0), 0u) << window.log[2];
  EXPECT_EQ(window.strip, (StripView{0, "Failed.", true}));
  // The failed build after the good one changed nothing remembered.
  EXPECT_EQ(window.store.values[setting::Source], source_.string());
}

TEST_F(DialogPresenterTest, TheFieldsShownAtStartAreTheLastGeneratedImagesOrTheDefaults) {
  StandInWindow first;
  const DialogFields defaults = first.presenter->initial_fields();
  EXPECT_EQ(defaults.source_folder, "");
  EXPECT_EQ(defaults.output_file, "");
  EXPECT_EQ(defaults.target_size_text, "4");
  EXPECT_FALSE(defaults.add_checksum);
  EXPECT_EQ(defaults.volume_label, "MERIDOX");
  EXPECT_EQ(defaults.start_offset_text, "1");

  first.presenter->make(fields(Fields::Good));
  ASSERT_TRUE(first.serve_to_end());
  StandInWindow next;
  next.store = first.store;
  const DialogFields shown = next.presenter->initial_fields();
  EXPECT_EQ(shown.source_folder, source_.string());
  EXPECT_EQ(shown.output_file, output_.string());
  EXPECT_EQ(shown.target_size_text, "16");
  EXPECT_TRUE(shown.add_checksum);
  EXPECT_EQ(shown.volume_label, "FIRMWARE");
  EXPECT_EQ(shown.start_offset_text, "1");
}

}  // namespace
}  // namespace dovrel

// The dialogs' presenter with a stand-in window: what Make, the progress timer, a build's end,
// Cancel and closing the window do, in which order the window and the message boxes see it, what
// the strip shows, and which fields are remembered. The toolkits' own tests check only how their
// widgets draw it.

#include "dialog/dialog_presenter.h"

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

#include "builder/build_summary_text.h"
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
    if (on_box) on_box();
    log_.push_back((kind == MessageKind::Error ? "Error: " : "Information: ") + text);
  }
  void stopped(const std::string& text) override { log_.push_back("Stopped: " + text); }
  void warn(const std::string& text) override { log_.push_back("Warning: " + text); }
  void show_busy(bool busy) override { log_.push_back(busy ? "busy" : "idle"); }

  std::function<void()> on_box;  // runs as a box of notify() comes up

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
  void focus_field(DialogField field) override {
    static const std::map<DialogField, std::string> names = {
        {DialogField::None, "none"},   {DialogField::Source, "source"}, {DialogField::Output, "output"},
        {DialogField::Size, "size"},   {DialogField::Label, "label"},   {DialogField::Offset, "offset"}};
    log.push_back("focus " + names.at(field));
  }

  // Waits (without serving) until the worker wakes the window: the build then waits for its next
  // message to be served. False after a long while without one.
  bool wait_for_wake() {
    std::unique_lock lock(mutex_);
    return woken_.wait_for(lock, std::chrono::seconds(60), [this] { return wakes_ > 0; });
  }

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
  CloseAsBuildEnds,  // closing asked, the image lands while the question is up, Yes
  CloseAsBuildEndsNo,  // the same, answered No
  CloseWhileStopping,  // "Cancel", then closing: not asked, ended with the build
  CancelWhileFinishing,  // the image is being finished when "Cancel" comes: too late to stop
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
       {"strip", "lock", "busy", "Error: Please select source directory!", "idle", "unlock",
        "focus source"},
       StripView{0, "Failed.", true}, false, false},
      {"no output", Fields::NoOutput, During::Nothing,
       {"strip", "lock", "busy", "Error: Please select output file !", "idle", "unlock",
        "focus output"},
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
      {"the image lands while the question is up, Yes: ended without a box, the image kept",
       Fields::Good, During::CloseAsBuildEnds,
       {"strip", "lock", "busy", "ask", "idle", "unlock", "end 7"},
       StripView{1000, "$SUMMARY", true}, true, true},
      {"the image lands while the question is up, No: its box comes after the question",
       Fields::Good, During::CloseAsBuildEndsNo,
       {"strip", "lock", "busy", "ask", "Information: \"$OUT\" was generated", "idle", "unlock"},
       StripView{1000, "$SUMMARY", true}, true, true},
      {"closing while the build stops: not asked, ended with the build, without the stop's box",
       Fields::Good, During::CloseWhileStopping, {"strip", "lock", "busy", "idle", "unlock", "end 7"},
       StripView{0, "Stopped.", true}, false, false},
      {"Cancel while the image is finished: the image comes all the same, and says so",
       Fields::Good, During::CancelWhileFinishing,
       {"strip", "lock", "busy", "Information: \"$OUT\" was generated", "idle", "unlock"},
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
      window.presenter->set_host_files(gate.host_files());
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
      window.presenter->set_host_files(gate.host_files());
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
          case During::CloseAsBuildEndsNo:
            window.answer = c.during == During::CloseAsBuildEnds;
            window.while_asked = [&] {
              // The image lands: the build waits for its "was generated" box, which the window's
              // loop (running under the question) hands to the presenter; nothing shows yet.
              gate.release();
              ASSERT_TRUE(window.wait_for_wake());
              window.presenter->serve();
              window.presenter->tick();
              EXPECT_EQ(window.strip->text, "Finishing the image...");
              EXPECT_EQ(window.presenter->state(), PresenterState::Confirming);
              EXPECT_EQ(window.log.back(), "ask");
            };
            window.presenter->close(7);
            break;
          case During::CloseWhileStopping:
            window.presenter->cancel(3);
            window.presenter->close(7);
            EXPECT_EQ(window.presenter->state(), PresenterState::Closing);
            window.presenter->cancel(4);  // changes nothing on the way out
            break;
          case During::CancelWhileFinishing:
            gate.release();
            ASSERT_TRUE(window.wait_for_wake());  // the build waits for its last box
            window.presenter->tick();
            EXPECT_EQ(window.presenter->state(), PresenterState::Finishing);
            EXPECT_EQ(window.strip->text, "Finishing the image...");
            EXPECT_EQ(window.strip->bar, 1000);
            window.presenter->cancel(7);
            EXPECT_EQ(window.presenter->state(), PresenterState::Stopping);
            EXPECT_EQ(window.strip->text, "Stopping...");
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
  ASSERT_EQ(window.log.size(), 6u);
  EXPECT_EQ(window.log[0], "lock");
  EXPECT_EQ(window.log[2].rfind("Error: Source directory \"", 0), 0u) << window.log[2];
  EXPECT_EQ(window.strip, (StripView{0, "Failed.", true}));
  // The failed build after the good one changed nothing remembered.
  EXPECT_EQ(window.store.values[setting::Source], source_.string());
}

TEST_F(DialogPresenterTest, AFailedBuildSaysSoBehindItsBoxFocusesTheFieldToFixAndAnEditClearsIt) {
  struct Case {
    const char* what;
    std::function<void(DialogFields&)> change;
    const char* focus;  // the last entry of the log
  };
  const Case cases[] = {
      {"no source", [](DialogFields& f) { f.source_folder.clear(); }, "focus source"},
      {"no output", [](DialogFields& f) { f.output_file.clear(); }, "focus output"},
      {"size not on the list", [](DialogFields& f) { f.target_size_text = "5"; }, "focus size"},
      {"offset out of range", [](DialogFields& f) { f.start_offset_text = "-1"; }, "focus offset"},
      {"offset leaves no room",
       [](DialogFields& f) {
         f.target_size_text = "4";
         f.start_offset_text = "4";
       },
       "focus offset"},
      {"label refused", [](DialogFields& f) { f.volume_label = "A*B"; }, "focus label"},
      {"source missing",
       [this](DialogFields& f) { f.source_folder = (folder_.path() / "missing").string(); },
       "focus source"},
      {"output inside the source",
       [this](DialogFields& f) { f.output_file = (source_ / "docs" / "x.img").string(); },
       "focus output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInWindow window;
    std::optional<StripView> behind_box;
    window.boxes.on_box = [&] { behind_box = window.strip; };
    DialogFields shown = fields(Fields::Good);
    c.change(shown);
    window.presenter->make(shown);
    ASSERT_TRUE(window.serve_to_end());
    EXPECT_EQ(behind_box, (StripView{0, "Failed.", true}));
    EXPECT_EQ(window.strip, (StripView{0, "Failed.", true}));
    EXPECT_EQ(window.log.back(), c.focus);
    window.presenter->fields_edited();
    EXPECT_EQ(window.strip, (StripView{0, "", true}));
    window.strip.reset();
    window.presenter->fields_edited();  // nothing left to clear
    EXPECT_FALSE(window.strip.has_value());
  }
  // A generated image's summary stays while the fields change; nothing to fix, no focus moved.
  StandInWindow window;
  window.presenter->make(fields(Fields::Good));
  ASSERT_TRUE(window.serve_to_end());
  EXPECT_EQ(window.log.back(), "unlock");
  const std::optional<StripView> summary = window.strip;
  window.presenter->fields_edited();
  EXPECT_EQ(window.strip, summary);
}

// The whole table: the cells where something happens, every other cell leaving the state as it is.
TEST(DialogPresenterTable, EveryEventHasOneOutcomeInEveryState) {
  using S = PresenterState;
  using E = PresenterEvent;
  using A = PresenterAction;
  struct Cell {
    S state;
    E event;
    PresenterStep step;
  };
  const Cell cells[] = {
      {S::Idle, E::Make, {S::Building, A::Start}},
      {S::Idle, E::Edited, {S::Idle, A::ClearResult}},
      {S::Idle, E::Cancel, {S::Idle, A::EndDialog}},
      {S::Idle, E::Close, {S::Idle, A::EndDialog}},
      {S::Building, E::Finishing, {S::Finishing, A::None}},
      {S::Building, E::Error, {S::Failing, A::ShowFailure}},
      {S::Building, E::Cancel, {S::Stopping, A::RequestStop}},
      {S::Building, E::Close, {S::Confirming, A::Ask}},
      {S::Finishing, E::Error, {S::Failing, A::ShowFailure}},
      {S::Finishing, E::Cancel, {S::Stopping, A::RequestStop}},
      {S::Finishing, E::Close, {S::Confirming, A::Ask}},
      {S::Stopping, E::Error, {S::Failing, A::ShowFailure}},
      {S::Stopping, E::Close, {S::Closing, A::CloseAfterBuild}},
      {S::Failing, E::Close, {S::Closing, A::CloseAfterBuild}},
      {S::Confirming, E::ConfirmYes, {S::Closing, A::StopToClose}},
      {S::Confirming, E::ConfirmNo, {S::Building, A::Resume}},
      {S::ConfirmingEnded, E::ConfirmYes, {S::Idle, A::EndDialog}},
      {S::ConfirmingEnded, E::ConfirmNo, {S::Idle, A::None}},
  };
  const S states[] = {S::Idle,   S::Building,   S::Finishing,       S::Stopping,
                      S::Failing, S::Confirming, S::ConfirmingEnded, S::Closing};
  const E events[] = {E::Make,  E::Edited,     E::Finishing, E::Error,     E::Cancel,  E::Close,
                      E::ConfirmYes, E::ConfirmNo, E::Generated, E::Failed, E::Stopped};
  for (const S state : states) {
    for (const E event : events) {
      SCOPED_TRACE(::testing::Message() << "state " << static_cast<int>(state) << ", event "
                                        << static_cast<int>(event));
      const PresenterStep step = transition(state, event);
      const bool build_end = event == E::Generated || event == E::Failed || event == E::Stopped;
      if (build_end) {
        // A build's end is taken wherever one runs, and leaves no state that waits for one.
        switch (state) {
          case S::Idle:
          case S::ConfirmingEnded:
            EXPECT_EQ(step, (PresenterStep{state, A::None}));
            break;
          case S::Confirming:
            EXPECT_EQ(step, (PresenterStep{S::ConfirmingEnded, A::ShowResult}));
            break;
          case S::Closing:
            EXPECT_EQ(step, (PresenterStep{S::Idle, A::ShowResultAndEnd}));
            break;
          case S::Building:
          case S::Finishing:
          case S::Stopping:
          case S::Failing:
            EXPECT_EQ(step, (PresenterStep{S::Idle, A::ShowResult}));
            break;
        }
        continue;
      }
      PresenterStep expected{state, A::None};
      for (const Cell& cell : cells) {
        if (cell.state == state && cell.event == event) expected = cell.step;
      }
      EXPECT_EQ(step, expected);
    }
  }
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

#pragma once
// What the main dialog does, once for both dialogs (Qt and Win32): Make with the six fields, the
// strip's bar and line on each tick of the progress timer, the result of a build on the strip,
// Cancel, closing the window while a build runs, and the fields remembered from the last
// generated image. Knows no toolkit: a dialog keeps its widgets, their layout and its event
// wiring, forwards each event here, and draws what it is handed through DialogWindow.

#include <memory>
#include <optional>
#include <string>
#include <utility>

// What the dialogs get of the build comes through here: the request and its target sizes, the
// notifier that shows Make's messages.
#include "builder/image_build_request.h"
#include "builder/make_action.h"
#include "dialog/build_runner.h"
#include "dialog/dialog_settings.h"

namespace dovrel {

// Closing the window while a build runs asks this first; Yes stops the build and closes.
inline constexpr char StopAndCloseQuestion[] = "A build is running. Stop it and close?";

// The window polls the build this often: a tree of many small files costs the window no more.
inline constexpr int ProgressPollMs = 100;

// What the line says once the build is over, for builds that made no image.
inline constexpr char StoppedLine[] = "Stopped.";
inline constexpr char FailedLine[] = "Failed.";

// Thousandths of the bytes to copy; no value while that cannot be told (the tree is still being
// counted, or there are no bytes to copy and the files are still going in).
std::optional<int> progress_per_mille(const BuildSnapshot& snapshot);

// What the line under the progress bar says while the build runs: the current file's host path,
// or what the build is doing when no file is being copied.
std::string progress_line(const BuildSnapshot& snapshot);

// What the strip below the buttons shows.
struct StripView {
  // Thousandths of the bar; none: a bar that only shows that something goes on.
  std::optional<int> bar;
  std::string text;
  // The text is a finished build's result, shown whole on up to two rows; otherwise it is the
  // running build's line (a long path loses its middle).
  bool result = false;

  bool operator==(const StripView&) const = default;
};

// The strip of a running build, from its snapshot.
StripView progress_view(const BuildSnapshot& snapshot);
// The strip once a build is over: a full bar and the summary for a generated image, an empty
// bar and "Stopped." or "Failed." otherwise.
StripView result_view(const BuildResult& result);

// The request that Make builds from the fields as they are shown.
ImageBuildRequest request_from(const DialogFields& fields);

// The field that a failed build's message is about, which gets the focus once the fields are
// unlocked; None when the failure lies elsewhere (a file of the tree, the output's disk).
enum class DialogField { None, Source, Output, Size, Label, Offset };
DialogField field_to_fix(const ImageBuildRequest& request, const BuildResult& result, bool started);

// Where the presenter stands. Every event has one outcome in every state (see transition()).
enum class PresenterState {
  Idle,        // no build: the fields are open
  Building,    // a build runs (checks, counting, copying)
  Finishing,   // every file is in and the image is being finished
  Stopping,    // "Cancel" asked the build to stop; it has not ended yet
  Failing,     // the build has failed: its error box shows, its end follows
  Confirming,  // the stop-and-close question is up over a running build
  ConfirmingEnded,  // the question is up, but the build has ended meanwhile
  Closing,     // the user chose to close: the dialog ends once the build has
};

enum class PresenterEvent {
  Make,
  Edited,     // the user changed a field
  Finishing,  // the timer found the build finishing its image
  Error,      // the build is about to show an error box
  Cancel,     // the "Cancel" button
  Close,      // Escape, the close box, Alt+F4
  ConfirmYes,
  ConfirmNo,
  Generated,  // the build is over, with its outcome
  Failed,
  Stopped,
};

// What a transition has the presenter do, besides taking the next state.
enum class PresenterAction {
  None,            // nothing (an event that means nothing in that state)
  Start,           // starts the build from the fields
  ClearResult,     // a failed or stopped build's line goes once the user edits
  ShowFailure,     // the strip says "Failed." before the error box shows over it
  RequestStop,     // asks the build to stop; the strip says "Stopping..."
  Ask,             // asks StopAndCloseQuestion
  StopToClose,     // asks the build to stop; the dialog ends with it, its boxes unshown
  CloseAfterBuild, // the dialog ends with the build, which is stopping or failing already
  Resume,          // the question went away with No: the build's waiting messages show
  ShowResult,      // the build is over: remembers, unlocks, shows the result
  ShowResultAndEnd,  // the same, then ends the dialog
  EndDialog,       // ends the dialog at once
};

struct PresenterStep {
  PresenterState next;
  PresenterAction action;
  bool operator==(const PresenterStep&) const = default;
};

// The presenter's whole behaviour as a table: the one outcome of `event` in `state`.
PresenterStep transition(PresenterState state, PresenterEvent event);

// A dialog's side: its widgets, on its own thread (but wake()).
class DialogWindow {
 public:
  virtual ~DialogWindow() = default;
  // On the worker: asks for DialogPresenter::serve() on the window's thread. It must not wait
  // for that thread; posting a message or an event is what it is for.
  virtual void wake() = 0;
  // Adds the strip below the buttons, growing the window; once, at the first Make.
  virtual void show_strip() = 0;
  // Locks the fields and Make (the focus leaves them) and runs the progress timer, which calls
  // DialogPresenter::tick(); unlocks them and stops the timer again.
  virtual void set_building(bool building) = 0;
  virtual void draw_strip(const StripView& view) = 0;
  // Asks StopAndCloseQuestion (Yes, No; No the default) and answers true for Yes.
  virtual bool confirm_stop_and_close() = 0;
  // Ends the dialog with `result`, asking nothing.
  virtual void end_dialog(int result) = 0;
  // Puts the focus into `field` (never None), once the fields are unlocked.
  virtual void focus_field(DialogField field) = 0;
};

class DialogPresenter {
 public:
  // `boxes` shows the build's messages on the window's thread; `store` keeps the fields of the
  // last generated image. All three outlive the presenter.
  DialogPresenter(DialogWindow& window, MakeNotifier& boxes, SettingsStore& store);
  // Abandons a running build (see abandon()).
  ~DialogPresenter();
  DialogPresenter(const DialogPresenter&) = delete;
  DialogPresenter& operator=(const DialogPresenter&) = delete;

  // The fields to show at start: those of the last generated image, or the defaults.
  DialogFields initial_fields() const;

  // Make: builds the fields on a worker (the request's checks come first, their messages in
  // boxes); nothing while a build runs.
  void make(const DialogFields& fields);
  // The user changed a field: the line of a build that failed or was stopped goes.
  void fields_edited();
  // The progress timer: the strip follows the running build.
  void tick();
  // After a wake: serves the build's message, if one waits; once the build is over, remembers
  // a generated image's fields, unlocks the fields, shows the result and ends the dialog if a
  // close waited for the build. While the stop-and-close question is up, nothing is served
  // until it is answered: no box of the build comes over it, and the build stays where it is.
  void serve();
  // The "Cancel" button: stops a running build (the dialog stays); without one, ends the dialog
  // with `result`.
  void cancel(int result);
  // Escape, the window's close button: without a build the dialog ends with `result`; during
  // one the user is asked first, and Yes stops the build, the dialog ending once it has,
  // without the build's boxes. A build already stopping or failing is not asked about. When
  // the build ended while the question was up, Yes just ends the dialog.
  void close(int result);
  // The window goes away under a running build: it stops, and nothing more is shown.
  void abandon();

  // From Make until the build's worker has ended.
  bool building() const { return runner_.running(); }
  PresenterState state() const { return state_; }
  // For tests: the build waits for one of its messages to be served.
  bool build_waits() const { return runner_.waits_for_window(); }

  // For tests: the builds that Make starts from now on work on `host` instead of the real host
  // (see ImageBuildRequest::host_files); none gives them the real host again.
  void set_host_files(std::shared_ptr<HostFileSystem> host) { host_files_ = std::move(host); }

 private:
  class Messages final : public MakeNotifier {
   public:
    Messages(DialogPresenter& presenter, MakeNotifier& boxes) : presenter_(presenter), boxes_(boxes) {}
    void notify(MessageKind kind, const std::string& text) override;
    void stopped(const std::string& text) override;
    void warn(const std::string& text) override;
    void show_busy(bool busy) override {
      boxes_.show_busy(busy);
      busy_shown_ = busy;
    }
    // A build abandoned while the busy sign shows never sends its end: it goes here.
    void end_busy() {
      if (busy_shown_) show_busy(false);
    }

   private:
    DialogPresenter& presenter_;
    MakeNotifier& boxes_;
    bool busy_shown_ = false;
  };

  // Takes the table's step for `event` and does its action.
  void handle(PresenterEvent event, const DialogFields* fields = nullptr);
  void start(const DialogFields& fields);
  void show_result(const BuildResult& result);

  DialogWindow& window_;
  SettingsStore& store_;
  Messages messages_;
  PresenterState state_ = PresenterState::Idle;
  bool strip_shown_ = false;
  // The strip shows the line of a build that failed or was stopped (an edit clears it).
  bool failure_shown_ = false;
  // A wake came while the question was up: served once it is answered.
  bool wake_waits_ = false;
  std::shared_ptr<HostFileSystem> host_files_;
  // The result the dialog ends with once the build is over.
  int close_result_ = 0;
  // The running build's request, and whether it passed its checks (for the field to fix).
  ImageBuildRequest running_request_;
  bool build_started_ = false;
  BuildResult last_result_;
  BuildRunner runner_;  // last: a running build is abandoned before anything else goes
};

}  // namespace dovrel

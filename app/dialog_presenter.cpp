/*
 * Drives the dialog around one build at a time. make() turns the fields into a request and starts
 * the runner, tick() redraws the strip from a snapshot, and serve(), called after the runner wakes
 * the window, shows the result once the build is over. Closing during a build only requests a stop
 * and stores the dialog's result in close_with_; serve() ends the dialog later.
 */
#include "app/dialog_presenter.h"

#include <algorithm>
#include <cstdint>

#include "app/build_summary_text.h"

namespace dovrel {

std::optional<int> progress_per_mille(const BuildSnapshot& snapshot) {
  if (!snapshot.started) return std::nullopt;
  // Tested before the zero-byte case, so an image with nothing to copy still shows a full bar
  // while finishing.
  if (snapshot.finishing) return 1000;
  if (snapshot.totals.bytes == 0) return std::nullopt;
  // Capped at the total so the bar cannot overrun: 9000 of 4000 bytes gives 1000, while 1000 of
  // 4000 gives 250.
  const std::uint64_t done = std::min(snapshot.bytes_done, snapshot.totals.bytes);
  return static_cast<int>(done * 1000 / snapshot.totals.bytes);
}

std::string progress_line(const BuildSnapshot& snapshot) {
  if (snapshot.stopping) return "Stopping...";
  if (!snapshot.started) return "Reading the source folder...";
  if (snapshot.finishing) return "Finishing the image...";
  if (snapshot.current_file.empty()) return "Preparing the image...";
  return snapshot.current_file;
}

StripView progress_view(const BuildSnapshot& snapshot) {
  return {progress_per_mille(snapshot), progress_line(snapshot), false};
}

StripView result_view(const BuildResult& result) {
  switch (result.outcome) {
    case BuildOutcome::Generated:
      return {1000, build_summary_text(result.summary), true};
    case BuildOutcome::Stopped:
      return {0, StoppedLine, true};
    case BuildOutcome::Failed:
      break;
  }
  return {0, FailedLine, true};
}

ImageBuildRequest request_from(const DialogFields& fields) {
  ImageBuildRequest request;
  request.source_folder = fields.source_folder;
  request.output_file = fields.output_file;
  request.target_size_text = fields.target_size_text;
  request.add_checksum = fields.add_checksum;
  request.volume_label = fields.volume_label;
  request.start_offset_text = fields.start_offset_text;
  return request;
}

// A build that the user stopped by closing the window ends without the box that says it was
// stopped: the user is leaving.
void DialogPresenter::Messages::stopped(const std::string& text) {
  if (!presenter_.close_with_) boxes_.stopped(text);
}

// The runner's callback holds the window by reference, so the window must outlive the presenter.
DialogPresenter::DialogPresenter(DialogWindow& window, MakeNotifier& boxes, SettingsStore& store)
    : window_(window),
      store_(store),
      messages_(*this, boxes),
      runner_([&window] { window.wake(); }) {}

DialogPresenter::~DialogPresenter() { runner_.abandon(); }

DialogFields DialogPresenter::initial_fields() const { return remembered_fields(store_); }

void DialogPresenter::make(const DialogFields& fields) {
  if (runner_.running()) return;
  running_request_ = request_from(fields);
  running_request_.wrap_output = wrap_output_;
  if (!strip_shown_) {
    // The template stays as it is until the first build; the strip then stays for the results.
    window_.show_strip();
    strip_shown_ = true;
  }
  window_.set_building(true);
  runner_.start(running_request_, messages_);
  tick();
}

void DialogPresenter::tick() {
  if (!runner_.running()) return;
  window_.draw_strip(progress_view(runner_.snapshot()));
}

void DialogPresenter::serve() {
  if (!runner_.serve()) return;
  const BuildResult result = runner_.finish();
  // Uses the request saved by make(), not the fields the window shows now.
  remember_build(store_, running_request_, result.outcome);
  window_.set_building(false);
  window_.draw_strip(result_view(result));
  if (close_with_) {
    // Copied and cleared before the dialog ends. Until here close_with_ stays set, which keeps the
    // stopped box away.
    const int result_code = *close_with_;
    close_with_.reset();
    window_.end_dialog(result_code);
  }
}

void DialogPresenter::cancel(int result) {
  if (!runner_.running()) {
    window_.end_dialog(result);
    return;
  }
  runner_.request_stop();
  // Draws the stopping line at once instead of at the next timer tick.
  tick();
}

void DialogPresenter::close(int result) {
  if (runner_.running()) {
    if (close_with_) return;  // already on its way out
    if (!window_.confirm_stop_and_close()) return;
    // serve() may have finished the build during the question. Setting close_with_ then would
    // leave the dialog open, with no build end to act on it, so control falls through and ends it
    // here.
    if (runner_.running()) {  // it may have ended while the question was up
      close_with_ = result;
      runner_.request_stop();
      tick();
      return;
    }
  }
  window_.end_dialog(result);
}

void DialogPresenter::abandon() {
  runner_.abandon();
  messages_.end_busy();
}

}  // namespace dovrel

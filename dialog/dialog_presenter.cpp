#include "dialog/dialog_presenter.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "builder/build_summary_text.h"

namespace dovrel {

std::optional<int> progress_per_mille(const BuildSnapshot& snapshot) {
  if (!snapshot.started) return std::nullopt;
  if (snapshot.finishing) return 1000;
  if (snapshot.totals.bytes == 0) return std::nullopt;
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

namespace {

using State = PresenterState;
using Action = PresenterAction;

constexpr int StateCount = static_cast<int>(State::Closing) + 1;
constexpr int EventCount = static_cast<int>(PresenterEvent::Stopped) + 1;

constexpr PresenterStep stay(State state) { return {state, Action::None}; }

// One row per state, one column per event, in the order of their enums:
//   Make, Edited, Finishing, Error, Cancel, Close, ConfirmYes, ConfirmNo, Generated, Failed, Stopped
// A build's end is taken in every state that has one; a question is answered only while it is up;
// nothing started or asked twice.
constexpr PresenterStep Table[StateCount][EventCount] = {
    // Idle
    {{State::Building, Action::Start}, {State::Idle, Action::ClearResult}, stay(State::Idle),
     stay(State::Idle), {State::Idle, Action::EndDialog}, {State::Idle, Action::EndDialog},
     stay(State::Idle), stay(State::Idle), stay(State::Idle), stay(State::Idle), stay(State::Idle)},
    // Building
    {stay(State::Building), stay(State::Building), stay(State::Finishing),
     {State::Failing, Action::ShowFailure}, {State::Stopping, Action::RequestStop},
     {State::Confirming, Action::Ask}, stay(State::Building), stay(State::Building),
     {State::Idle, Action::ShowResult}, {State::Idle, Action::ShowResult},
     {State::Idle, Action::ShowResult}},
    // Finishing: as Building; a stop may still come in time (the checksum stops between blocks)
    {stay(State::Finishing), stay(State::Finishing), stay(State::Finishing),
     {State::Failing, Action::ShowFailure}, {State::Stopping, Action::RequestStop},
     {State::Confirming, Action::Ask}, stay(State::Finishing), stay(State::Finishing),
     {State::Idle, Action::ShowResult}, {State::Idle, Action::ShowResult},
     {State::Idle, Action::ShowResult}},
    // Stopping: closing needs no question, the stop was asked for already
    {stay(State::Stopping), stay(State::Stopping), stay(State::Stopping),
     {State::Failing, Action::ShowFailure}, stay(State::Stopping),
     {State::Closing, Action::CloseAfterBuild}, stay(State::Stopping), stay(State::Stopping),
     {State::Idle, Action::ShowResult}, {State::Idle, Action::ShowResult},
     {State::Idle, Action::ShowResult}},
    // Failing: its error box is up (modal); a close that still comes ends the dialog with the build
    {stay(State::Failing), stay(State::Failing), stay(State::Failing), stay(State::Failing),
     stay(State::Failing), {State::Closing, Action::CloseAfterBuild}, stay(State::Failing),
     stay(State::Failing), {State::Idle, Action::ShowResult}, {State::Idle, Action::ShowResult},
     {State::Idle, Action::ShowResult}},
    // Confirming: the build's messages wait for the answer; an end that still comes is shown
    {stay(State::Confirming), stay(State::Confirming), stay(State::Confirming),
     stay(State::Confirming), stay(State::Confirming), stay(State::Confirming),
     {State::Closing, Action::StopToClose}, {State::Building, Action::Resume},
     {State::ConfirmingEnded, Action::ShowResult}, {State::ConfirmingEnded, Action::ShowResult},
     {State::ConfirmingEnded, Action::ShowResult}},
    // ConfirmingEnded: nothing runs any more; Yes just ends the dialog
    {stay(State::ConfirmingEnded), stay(State::ConfirmingEnded), stay(State::ConfirmingEnded),
     stay(State::ConfirmingEnded), stay(State::ConfirmingEnded), stay(State::ConfirmingEnded),
     {State::Idle, Action::EndDialog}, stay(State::Idle), stay(State::ConfirmingEnded),
     stay(State::ConfirmingEnded), stay(State::ConfirmingEnded)},
    // Closing: waits for the build's end, whatever else comes
    {stay(State::Closing), stay(State::Closing), stay(State::Closing), stay(State::Closing),
     stay(State::Closing), stay(State::Closing), stay(State::Closing), stay(State::Closing),
     {State::Idle, Action::ShowResultAndEnd}, {State::Idle, Action::ShowResultAndEnd},
     {State::Idle, Action::ShowResultAndEnd}},
};

PresenterEvent end_event(BuildOutcome outcome) {
  switch (outcome) {
    case BuildOutcome::Generated:
      return PresenterEvent::Generated;
    case BuildOutcome::Stopped:
      return PresenterEvent::Stopped;
    case BuildOutcome::Failed:
      break;
  }
  return PresenterEvent::Failed;
}

bool listed_size(const std::string& text) {
  return std::any_of(std::begin(TargetSizes), std::end(TargetSizes),
                     [&text](std::int32_t mib) { return std::to_string(mib) == text; });
}

}  // namespace

PresenterStep transition(PresenterState state, PresenterEvent event) {
  return Table[static_cast<int>(state)][static_cast<int>(event)];
}

DialogField field_to_fix(const ImageBuildRequest& request, const BuildResult& result, bool started) {
  if (result.outcome != BuildOutcome::Failed) return DialogField::None;
  const std::optional<BuildError>& kind = result.summary.error_kind;
  // The checks' order (make_image): the first field that fails them is the one to fix.
  if (kind == BuildError::InvalidRequest) {
    if (request.source_folder.empty()) return DialogField::Source;
    if (request.output_file.empty()) return DialogField::Output;
    if (!listed_size(request.target_size_text)) return DialogField::Size;
    if (const auto offset = parse_decimal(request.start_offset_text); !offset || *offset < 0) {
      return DialogField::Offset;
    }
    return DialogField::None;  // the environment's, not a field's
  }
  if (kind == BuildError::SourceMissing) return DialogField::Source;
  if (kind == BuildError::SourceUnreadable && !started) return DialogField::Source;
  if (kind == BuildError::OutputInSource || kind == BuildError::OutputUnwritable) {
    return DialogField::Output;
  }
  if (kind == BuildError::LabelRefused) return DialogField::Label;
  // Before the tree was counted, no room means that the offset leaves none on the memory.
  if (kind == BuildError::NoSpace && !started) return DialogField::Offset;
  return DialogField::None;
}

// Once the user chose to stop and close, the build's boxes are not shown: the user is leaving.
void DialogPresenter::Messages::notify(MessageKind kind, const std::string& text) {
  if (presenter_.state_ == PresenterState::Closing) return;
  if (kind == MessageKind::Error) presenter_.handle(PresenterEvent::Error);
  boxes_.notify(kind, text);
}

void DialogPresenter::Messages::stopped(const std::string& text) {
  if (presenter_.state_ != PresenterState::Closing) boxes_.stopped(text);
}

void DialogPresenter::Messages::warn(const std::string& text) {
  if (presenter_.state_ != PresenterState::Closing) boxes_.warn(text);
}

DialogPresenter::DialogPresenter(DialogWindow& window, MakeNotifier& boxes, SettingsStore& store)
    : window_(window),
      store_(store),
      messages_(*this, boxes),
      runner_([&window] { window.wake(); }) {}

DialogPresenter::~DialogPresenter() { runner_.abandon(); }

DialogFields DialogPresenter::initial_fields() const { return remembered_fields(store_); }

void DialogPresenter::handle(PresenterEvent event, const DialogFields* fields) {
  const PresenterStep step = transition(state_, event);
  state_ = step.next;
  switch (step.action) {
    case Action::None:
      return;
    case Action::Start:
      start(*fields);
      return;
    case Action::ClearResult:
      if (failure_shown_) window_.draw_strip({0, "", true});
      failure_shown_ = false;
      return;
    case Action::ShowFailure:
      // Behind the error box the strip already tells the build's end, not its first step.
      window_.draw_strip({0, FailedLine, true});
      return;
    case Action::RequestStop:
    case Action::StopToClose:
      runner_.request_stop();
      window_.draw_strip(progress_view(runner_.snapshot()));
      return;
    case Action::CloseAfterBuild:
    case Action::Resume:
      return;
    case Action::Ask:
      handle(window_.confirm_stop_and_close() ? PresenterEvent::ConfirmYes : PresenterEvent::ConfirmNo);
      // What the build sent while the question was up comes now, in the state the answer left.
      if (wake_waits_) {
        wake_waits_ = false;
        serve();
      }
      return;
    case Action::ShowResult:
      show_result(last_result_);
      return;
    case Action::ShowResultAndEnd:
      show_result(last_result_);
      window_.end_dialog(close_result_);
      return;
    case Action::EndDialog:
      window_.end_dialog(close_result_);
      return;
  }
}

void DialogPresenter::start(const DialogFields& fields) {
  running_request_ = request_from(fields);
  running_request_.host_files = host_files_;
  if (!strip_shown_) {
    // The template stays as it is until the first build; the strip then stays for the results.
    window_.show_strip();
    strip_shown_ = true;
  }
  failure_shown_ = false;
  window_.set_building(true);
  runner_.start(running_request_, messages_);
  tick();
}

void DialogPresenter::show_result(const BuildResult& result) {
  remember_build(store_, running_request_, result.outcome);
  window_.set_building(false);
  window_.draw_strip(result_view(result));
  failure_shown_ = result.outcome != BuildOutcome::Generated;
  if (state_ == PresenterState::Idle) {
    const DialogField field = field_to_fix(running_request_, result, build_started_);
    if (field != DialogField::None) window_.focus_field(field);
  }
}

void DialogPresenter::make(const DialogFields& fields) { handle(PresenterEvent::Make, &fields); }

void DialogPresenter::fields_edited() { handle(PresenterEvent::Edited); }

void DialogPresenter::tick() {
  if (!runner_.running()) return;
  const BuildSnapshot snapshot = runner_.snapshot();
  if (snapshot.finishing) handle(PresenterEvent::Finishing);
  // A failed build's strip stays as it was drawn under its error box.
  if (state_ == PresenterState::Failing) return;
  window_.draw_strip(progress_view(snapshot));
}

void DialogPresenter::serve() {
  if (state_ == PresenterState::Confirming || state_ == PresenterState::ConfirmingEnded) {
    // Nothing of the build comes over the question: it is served once the question is answered.
    wake_waits_ = true;
    return;
  }
  if (!runner_.serve()) return;
  build_started_ = runner_.snapshot().started;
  last_result_ = runner_.finish();
  handle(end_event(last_result_.outcome));
}

void DialogPresenter::cancel(int result) {
  if (state_ == PresenterState::Idle) close_result_ = result;
  handle(PresenterEvent::Cancel);
}

void DialogPresenter::close(int result) {
  // A question already up, or a close under way, keeps the result it was asked with.
  if (state_ != PresenterState::Confirming && state_ != PresenterState::ConfirmingEnded &&
      state_ != PresenterState::Closing) {
    close_result_ = result;
  }
  handle(PresenterEvent::Close);
}

void DialogPresenter::abandon() {
  runner_.abandon();
  messages_.end_busy();
  state_ = PresenterState::Idle;
}

}  // namespace dovrel

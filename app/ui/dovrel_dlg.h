#pragma once
// The main dialog: six inputs of a build, "Make" and "Cancel". It fills an ImageBuildRequest from
// its controls, runs the build on a worker thread while the window stays live, shows how far the
// build is in a strip below the buttons, and shows the build's messages in message boxes. Laid
// out in dialog units, converted through the dialog font (see dialog_units.h).

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "app/build_runner.h"
#include "app/dialog_layout.h"
#include "app/image_build_request.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace dovrel {

class EditBrowse;
class DigitEdit;

class CDovrelDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CDovrelDlg(QWidget* parent = nullptr);
  ~CDovrelDlg() override;

  CDovrelDlg(const CDovrelDlg&) = delete;
  CDovrelDlg& operator=(const CDovrelDlg&) = delete;

  // The rectangle of a control given in dialog units, in this dialog's pixels.
  QRect map_dialog_rect(int x, int y, int cx, int cy) const;

  // True from "Make" until the build's worker has ended.
  bool build_running() const { return runner_.running(); }

  // While a build runs, ending the dialog (Escape, the window's close button) asks first; Yes
  // asks the build to stop, and the dialog ends once the build has.
  void done(int result) override;

 protected:
  // No default button: Enter on a button presses it; anywhere else it does nothing, so that
  // nothing typed is lost.
  void keyPressEvent(QKeyEvent* event) override;
#ifdef Q_OS_WIN
  bool nativeEvent(const QByteArray& event_type, void* message, qintptr* result) override;
#endif

 private:
  void create_controls();
  void set_tab_order();
  void fit_texts_to_font();
  void centre_on_screen();
  void OnInitDialog();
  void add_about_command();
  void OnMake();
  void OnCancel();
  void show_about();

  void show_progress_strip();
  void set_building(bool building);
  void update_progress();
  void set_progress_line(const QString& text, bool elide);
  void on_build_wake();
  void show_result(const BuildResult& result);

  class WindowNotifier;

  QIcon icon;
  EditBrowse* source_browse = nullptr;
  EditBrowse* output_browse = nullptr;
  QComboBox* size_list = nullptr;
  QCheckBox* checksum_box = nullptr;
  QLineEdit* label_edit = nullptr;
  DigitEdit* offset_edit = nullptr;
  QPushButton* make_button = nullptr;
  QPushButton* cancel_button = nullptr;

  // The strip below the buttons, there from the first "Make" on.
  QProgressBar* progress_bar = nullptr;
  QLabel* progress_text = nullptr;
  QTimer progress_timer;
  QPointer<QWidget> focus_before_build;
  // The result the dialog ends with once the running build is over; none while it goes on.
  std::optional<int> close_with;
  // The request of the running build: remembered once it has generated its image.
  ImageBuildRequest running_request;
  // Where texts that the dialog font draws wider than the template needed more room.
  std::vector<LayoutBand> bands;

  std::unique_ptr<WindowNotifier> window_notifier;
  BuildRunner runner_;  // last: a running build is abandoned before anything else goes
};

}  // namespace dovrel

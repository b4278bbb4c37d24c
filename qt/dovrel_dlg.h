#pragma once
// The main dialog: six inputs of a build, "Make" and "Cancel", and the strip below the buttons that
// shows how far a build is. Its widgets, their layout in dialog units (converted through the
// dialog font, see dialog_units.h) and its events; what the events do is the presenter's
// (dialog/dialog_presenter.h), which runs the build on a worker while the window stays live.

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <utility>
#include <vector>

#include "dialog/dialog_layout.h"
#include "dialog/dialog_presenter.h"
#include "dialog/dialog_settings.h"
#include "qt/message_box.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace dovrel {

class EditBrowse;
class DigitEdit;

class CDovrelDlg : public QDialog, private DialogWindow {
  Q_OBJECT

 public:
  explicit CDovrelDlg(QWidget* parent = nullptr);
  ~CDovrelDlg() override;

  CDovrelDlg(const CDovrelDlg&) = delete;
  CDovrelDlg& operator=(const CDovrelDlg&) = delete;

  // The rectangle of a control given in dialog units, in this dialog's pixels.
  QRect map_dialog_rect(int x, int y, int cx, int cy) const;

  // True from "Make" until the build's worker has ended.
  bool build_running() const { return presenter->building(); }

  // For tests: the build waits for one of its message boxes to be shown.
  bool build_waits() const { return presenter->build_waits(); }

  // For tests: the host that the builds "Make" starts work on (none: the real host).
  void set_host_files(std::shared_ptr<HostFileSystem> host) {
    presenter->set_host_files(std::move(host));
  }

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

  DialogFields shown_fields() const;
  void set_progress_line(const QString& text, bool elide);
  void on_build_wake();

  // What the presenter has the window do.
  void wake() override;
  void show_strip() override;
  void set_building(bool building) override;
  void draw_strip(const StripView& view) override;
  bool confirm_stop_and_close() override;
  void end_dialog(int result) override;
  void focus_field(DialogField field) override;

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
  // Where texts that the dialog font draws wider than the template needed more room.
  std::vector<LayoutBand> bands;

  MessageBoxNotifier boxes;
  std::unique_ptr<SettingsStore> settings;
  // Last: a running build is abandoned before anything else goes.
  std::unique_ptr<DialogPresenter> presenter;
};

}  // namespace dovrel

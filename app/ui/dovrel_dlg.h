#pragma once
// The main dialog: six inputs of a build, "Make" and "Cancel". It fills an ImageBuildRequest from
// its controls, runs the build under a wait cursor and shows the build's messages in message
// boxes. Laid out in dialog units, converted through the dialog font (see dialog_units.h).

#include <QDialog>
#include <QIcon>

class QCheckBox;
class QComboBox;
class QLineEdit;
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

 protected:
  // No default button: Enter on a push button presses it, Enter anywhere else ends the dialog.
  void keyPressEvent(QKeyEvent* event) override;
#ifdef Q_OS_WIN
  bool nativeEvent(const QByteArray& event_type, void* message, qintptr* result) override;
#endif

 private:
  void create_controls();
  void OnInitDialog();
  void add_about_command();
  void OnMake();
  void show_about();

  QIcon icon;
  EditBrowse* source_browse = nullptr;
  EditBrowse* output_browse = nullptr;
  QComboBox* size_list = nullptr;
  QCheckBox* checksum_box = nullptr;
  QLineEdit* label_edit = nullptr;
  DigitEdit* offset_edit = nullptr;
};

}  // namespace dovrel

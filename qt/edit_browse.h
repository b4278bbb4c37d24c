#pragma once
// A line edit with a small browse button at its right, inside the edit's own rectangle. The
// button is a tab stop of its own, right after the edit; a click on it leaves the focus where it
// was.

#include <QLineEdit>

class QToolButton;

namespace dovrel {

class EditBrowse : public QLineEdit {
  Q_OBJECT

 public:
  enum class Mode {
    Folder,  // the folder picker, file-system folders only
    File,    // the save dialog for an image file
  };

  EditBrowse(Mode mode, QWidget* parent);

  Mode mode() const { return mode_; }
  QToolButton* browse_button() const { return browse_button_; }

  // The last output path picked or used: where the save dialog opens when the field names no
  // folder. The field keeps it for as long as it lives; a pick replaces it.
  void set_last_output(const QString& path) { last_output_ = path; }
  // The save dialog's file types, as the file dialog takes them.
  static QStringList save_file_types();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void browse();
  void place_browse_button();

  Mode mode_;
  QToolButton* browse_button_;
  QString last_output_;
};

}  // namespace dovrel

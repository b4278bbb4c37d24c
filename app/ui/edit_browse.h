#pragma once
// A line edit with a small browse button at its right, inside the edit's own rectangle. The
// button takes no focus: for the keyboard the control is one edit field.

#include <QLineEdit>

class QToolButton;

namespace dovrel {

class EditBrowse : public QLineEdit {
  Q_OBJECT

 public:
  enum class Mode {
    Folder,  // the folder picker, file-system folders only
    File,    // the file dialog, no filter and no default extension
  };

  EditBrowse(Mode mode, QWidget* parent);

  Mode mode() const { return mode_; }
  QToolButton* browse_button() const { return browse_button_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void browse();
  void place_browse_button();

  Mode mode_;
  QToolButton* browse_button_;
};

}  // namespace dovrel

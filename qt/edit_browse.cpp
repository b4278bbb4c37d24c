/*
 * Holds a path in a line edit and lets a button inside the edit's frame replace it through a file
 * dialog. Construction and resizing both place the button and reserve its width in the text
 * margins. A click opens the picker for the mode; the text changes only on a pick, which in File
 * mode is also remembered for later dialogs.
 */
#include "qt/edit_browse.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

#include "dialog/dialog_settings.h"

namespace dovrel {

QStringList EditBrowse::save_file_types() {
  return {QStringLiteral("Image files (*.img *.bin)"), QStringLiteral("All files (*)")};
}

EditBrowse::EditBrowse(Mode mode, QWidget* parent)
    : QLineEdit(parent), mode_(mode), browse_button_(new QToolButton(this)) {
  browse_button_->setObjectName(QStringLiteral("browse_button"));
  browse_button_->setText(QStringLiteral("..."));
  browse_button_->setFocusPolicy(Qt::TabFocus);
  // Without its own cursor the button would inherit the text cursor of the edit around it.
  browse_button_->setCursor(Qt::ArrowCursor);
  connect(browse_button_, &QToolButton::clicked, this, &EditBrowse::browse);
  place_browse_button();
}

void EditBrowse::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  place_browse_button();
}

void EditBrowse::place_browse_button() {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
  // Clamped because an edit shorter than its two frames would give a negative height; 24 high with
  // a frame of 2 gives 20.
  const int inner_height = qMax(0, height() - 2 * frame);
  // About square, but never narrower than its three dots.
  const int dots = fontMetrics().horizontalAdvance(browse_button_->text()) + 6;
  const int button_width = qMax(inner_height, dots);
  browse_button_->setGeometry(width() - frame - button_width, frame, button_width, inner_height);
  // The typed text must not run under the button.
  setTextMargins(0, 0, button_width, 0);
}

void EditBrowse::browse() {
  QString picked;
  switch (mode_) {
    case Mode::Folder:
      picked = QFileDialog::getExistingDirectory(this, QString(), text(),
                                                 QFileDialog::ShowDirsOnly);
      break;
    case Mode::File: {
      QFileDialog picker(this);
      picker.setAcceptMode(QFileDialog::AcceptSave);
      picker.setFileMode(QFileDialog::AnyFile);
      picker.setNameFilters(save_file_types());
      picker.setDefaultSuffix(QStringLiteral("img"));  // "nand" typed becomes nand.img
      const std::string folder =
          picker_folder(QDir::fromNativeSeparators(text()).toStdString(),
                        QDir::fromNativeSeparators(last_output_).toStdString());
      // With no folder found, the dialog keeps its own starting folder.
      if (!folder.empty()) picker.setDirectory(QString::fromStdString(folder));
      // "/out/nand.img" preselects "nand.img"; a path ending in a slash has no file name, so
      // nothing is preselected.
      const QString name = QFileInfo(QDir::fromNativeSeparators(text())).fileName();
      if (!name.isEmpty()) picker.selectFile(name);
      if (picker.exec() == QDialog::Accepted && !picker.selectedFiles().isEmpty()) {
        picked = picker.selectedFiles().constFirst();
        last_output_ = picked;
      }
      break;
    }
  }
  // Comes before the early return, so the edit gets the focus after a cancel too.
  setFocus();
  if (picked.isEmpty()) return;  // cancelled: the field keeps its text
  setText(QDir::toNativeSeparators(picked));
}

}  // namespace dovrel

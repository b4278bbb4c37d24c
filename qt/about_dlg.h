#pragma once
// The about box: the icon, the name and version, a copyright line and OK.

#include <QDialog>

namespace dovrel {

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent);
};

}  // namespace dovrel

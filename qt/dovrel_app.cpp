#include "qt/dovrel_app.h"

#include <QApplication>

#include "qt/app_icon.h"
#include "qt/dovrel_dlg.h"

namespace dovrel {

namespace {

// The one application object, there before the entry point runs.
CDovrelApp the_app;

}  // namespace

int run_dialog_application(int argc, char** argv) {
  the_app.InitInstance(argc, argv);
  return 0;
}

bool CDovrelApp::InitInstance(int argc, char** argv) {
  int toolkit_argc = argc;  // the toolkit keeps a reference to it for its whole life
  QApplication application(toolkit_argc, argv);
  QCoreApplication::setApplicationName(QString::fromLatin1(ApplicationName));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(ApplicationVersion));
  // The settings key of the tool's lineage. Nothing is ever read from or written to it.
  QCoreApplication::setOrganizationName(
      QStringLiteral("Local AppWizard-Generated Applications"));
  QApplication::setWindowIcon(application_icon());

  CDovrelDlg dialog;
  dialog.exec();
  return false;
}

}  // namespace dovrel

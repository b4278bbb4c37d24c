#include "app/ui/dovrel_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "app/image_build_request.h"
#include "app/make_action.h"
#include "app/ui/about_dlg.h"
#include "app/ui/app_icon.h"
#include "app/ui/dialog_units.h"
#include "app/ui/digit_edit.h"
#include "app/ui/dovrel_app.h"
#include "app/ui/edit_browse.h"
#include "app/ui/message_box.h"
#include "app/ui/right_aligned_combo.h"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#endif

namespace dovrel {

namespace {

// The template's size in dialog units.
constexpr int DialogWidth = 321;
constexpr int DialogHeight = 185;

// The drop-down list's rectangle covers the closed field and the open list together.
constexpr int SizeListDroppedHeight = 101;

const char* const AboutText = "&About Dovrel...";

#ifdef Q_OS_WIN
// System-menu command of the about box; system commands keep their low four bits free.
constexpr UINT AboutCommand = 0x0010;
#endif


// The dialog has no default button. Left alone, a dialog promotes the first push button it finds
// and draws it as the default one; Enter is handled in keyPressEvent, so this is only the look.
void no_default_look(QPushButton* button) {
  button->setAutoDefault(false);
  button->setDefault(false);
}

}  // namespace

CDovrelDlg::CDovrelDlg(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      icon(application_icon()) {
  setObjectName(QStringLiteral("CDovrelDlg"));
  create_controls();
  OnInitDialog();
}

CDovrelDlg::~CDovrelDlg() = default;

QRect CDovrelDlg::map_dialog_rect(int x, int y, int cx, int cy) const {
  return dialog_rect(x, y, cx, cy, dialog_base_units(font()));
}

void CDovrelDlg::create_controls() {
  setWindowTitle(QStringLiteral("Dovrel"));
  setFont(dialog_font());
  // Nothing in the dialog moves or grows, so the window keeps its size.
  setFixedSize(dialog_size(DialogWidth, DialogHeight, dialog_base_units(font())));

  auto place = [this](QWidget* control, int x, int y, int cx, int cy) {
    control->setGeometry(map_dialog_rect(x, y, cx, cy));
  };
  auto add_static = [this, &place](const char* text, int x, int y, int cx, int cy) {
    auto* label = new QLabel(QString::fromLatin1(text), this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label, x, y, cx, cy);
    return label;
  };

  // Template order, which is also the tab order: every control that takes focus follows the
  // one created before it.
  auto* cancel_button = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_button->setObjectName(QStringLiteral("cancel_button"));
  place(cancel_button, 183, 164, 50, 14);
  connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
  no_default_look(cancel_button);

  source_browse = new EditBrowse(EditBrowse::Mode::Folder, this);
  source_browse->setObjectName(QStringLiteral("source_browse"));
  place(source_browse, 7, 30, 307, 14);

  output_browse = new EditBrowse(EditBrowse::Mode::File, this);
  output_browse->setObjectName(QStringLiteral("output_browse"));
  place(output_browse, 7, 64, 307, 14);

  add_static("Source Directory", 7, 15, 54, 8);
  add_static("Output File", 7, 52, 36, 8);

  auto* make_button = new QPushButton(QStringLiteral("Make"), this);
  make_button->setObjectName(QStringLiteral("make_button"));
  place(make_button, 86, 164, 50, 14);
  connect(make_button, &QPushButton::clicked, this, &CDovrelDlg::OnMake);
  no_default_look(make_button);

  auto* sizes = new RightAlignedComboBox(this);
  size_list = sizes;
  size_list->setObjectName(QStringLiteral("size_list"));
  for (const std::int32_t mib : TargetSizes) sizes->add_right_aligned_item(QString::number(mib));
  {
    // The closed field is as high as the style makes it; the rest of the rectangle is the list.
    const QRect dropped = map_dialog_rect(120, 95, 57, SizeListDroppedHeight);
    const int field_height = size_list->sizeHint().height();
    size_list->setGeometry(dropped.x(), dropped.y(), dropped.width(), field_height);
    const int row_height = qMax(1, size_list->fontMetrics().height());
    size_list->setMaxVisibleItems(qMax(1, (dropped.height() - field_height) / row_height));
  }

  add_static("Target Memory Size (Mbyte):", 15, 93, 94, 8);

  checksum_box = new QCheckBox(QStringLiteral("add 4byte checksum"), this);
  checksum_box->setObjectName(QStringLiteral("checksum_box"));
  place(checksum_box, 205, 95, 81, 10);

  add_static("( 2% invalid block is considered)", 15, 104, 103, 8);

  label_edit = new QLineEdit(this);
  label_edit->setObjectName(QStringLiteral("label_edit"));
  place(label_edit, 120, 115, 142, 14);

  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("options_frame"));
  frame->setFrameStyle(QFrame::Box | QFrame::Plain);
  frame->setLineWidth(1);
  QPalette black_line = frame->palette();
  black_line.setColor(QPalette::WindowText, Qt::black);
  frame->setPalette(black_line);
  place(frame, 7, 85, 307, 74);
  // The frame only draws a line: it lies under the fields it surrounds and takes no clicks.
  frame->lower();
  frame->setAttribute(Qt::WA_TransparentForMouseEvents);

  add_static("Volume label(Only English):", 15, 118, 87, 8);
  add_static("Start Offset on NAND : ", 15, 136, 77, 8);

  offset_edit = new DigitEdit(this);
  offset_edit->setObjectName(QStringLiteral("offset_edit"));
  offset_edit->setAlignment(Qt::AlignCenter);
  place(offset_edit, 120, 134, 28, 14);

  add_static("Mbyte", 152, 137, 21, 8);
}

void CDovrelDlg::OnInitDialog() {
  add_about_command();
  setWindowIcon(icon);
  size_list->setCurrentIndex(0);
  label_edit->setText(QStringLiteral("MERIDOX"));
  offset_edit->setText(QStringLiteral("1"));
}

void CDovrelDlg::add_about_command() {
#ifdef Q_OS_WIN
  // The about box lives at the end of the window's system menu.
  const HMENU menu = GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE);
  if (menu == nullptr) return;
  const std::wstring text = QString::fromLatin1(AboutText).toStdWString();
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, AboutCommand, text.c_str());
#else
  // No system menu can be extended here: the dialog's own context menu and F1 stand in for it.
  auto* separator = new QAction(this);
  separator->setSeparator(true);
  addAction(separator);
  auto* about = new QAction(QString::fromLatin1(AboutText), this);
  about->setObjectName(QStringLiteral("about_action"));
  about->setShortcut(QKeySequence(Qt::Key_F1));
  about->setShortcutContext(Qt::WindowShortcut);
  connect(about, &QAction::triggered, this, &CDovrelDlg::show_about);
  addAction(about);
  setContextMenuPolicy(Qt::ActionsContextMenu);
#endif
}

#ifdef Q_OS_WIN
bool CDovrelDlg::nativeEvent(const QByteArray& event_type, void* message, qintptr* result) {
  const auto* msg = static_cast<const MSG*>(message);
  if (msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == AboutCommand) {
    show_about();
    *result = 0;
    return true;
  }
  return QDialog::nativeEvent(event_type, message, result);
}
#endif

void CDovrelDlg::keyPressEvent(QKeyEvent* event) {
  const bool enter =
      event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const bool plain = event->modifiers() == Qt::NoModifier ||
                     (event->key() == Qt::Key_Enter && event->modifiers() == Qt::KeypadModifier);
  if (enter && plain) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
      button->click();
    } else {
      accept();
    }
    return;
  }
  QDialog::keyPressEvent(event);  // Escape ends the dialog there
}

void CDovrelDlg::OnMake() {
  ImageBuildRequest request;
  request.source_folder = source_browse->text().toStdString();
  request.output_file = output_browse->text().toStdString();
  request.target_size_text = size_list->currentText().toStdString();
  request.add_checksum = checksum_box->isChecked();
  request.volume_label = label_edit->text().toStdString();
  request.start_offset_text = offset_edit->text().toStdString();
  MessageBoxNotifier notifier(this);
  run_make_action(request, notifier);
}

void CDovrelDlg::show_about() {
  CAboutDlg about(this);
  about.exec();
}

}  // namespace dovrel

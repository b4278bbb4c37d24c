#include "qt/dovrel_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QToolButton>

#include "dialog/build_strip.h"
#include "dialog/dialog_controls.h"
#include "dialog/dialog_presenter.h"
#include "qt/about_dlg.h"
#include "qt/app_icon.h"
#include "qt/dialog_units.h"
#include "qt/digit_edit.h"
#include "qt/dovrel_app.h"
#include "qt/edit_browse.h"
#include "qt/right_aligned_combo.h"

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

#include <algorithm>
#include <iterator>

namespace dovrel {

namespace {

const char* const AboutText = "&About Dovrel...";

#ifdef Q_OS_WIN
// System-menu command of the about box; system commands keep their low four bits free.
constexpr UINT AboutCommand = 0x0010;
#endif


// The fields of the last generated image, in the desktop's usual settings file for the user
// (on Linux $XDG_CONFIG_HOME/Dovrel.conf; on Windows the registry key Software\Dovrel). Each
// value is written through at once, as a settings object that goes away writes its file.
// A settings file that is no regular file (a FIFO, a device, a folder) is neither read nor
// written: opening one would block the dialog before it appears, or write into something else.
class QtSettingsStore final : public SettingsStore {
 public:
  std::optional<std::string> read(std::string_view name) const override {
    if (!usable()) return std::nullopt;
    const QVariant value = QSettings(QStringLiteral("Dovrel")).value(key(name));
    if (!value.isValid()) return std::nullopt;
    return value.toString().toStdString();
  }
  void write(std::string_view name, const std::string& value) override {
    if (!usable()) return;
    QSettings(QStringLiteral("Dovrel")).setValue(key(name), QString::fromStdString(value));
  }

 private:
  static bool usable() {
#ifdef Q_OS_WIN
    return true;  // the registry
#else
    // Where QSettings keeps "Dovrel" of the user scope: $XDG_CONFIG_HOME/Dovrel.conf.
    const QString file =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/Dovrel.conf");
    return settings_file_usable(QFile::encodeName(file).toStdString());
#endif
  }
  static QString key(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
  }
};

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
      icon(application_icon()),
      boxes(this),
      settings(std::make_unique<QtSettingsStore>()),
      presenter(std::make_unique<DialogPresenter>(static_cast<DialogWindow&>(*this), boxes,
                                                  *settings)) {
  setObjectName(QStringLiteral("CDovrelDlg"));
  create_controls();
  OnInitDialog();
  set_tab_order();
  fit_texts_to_font();
  centre_on_screen();
  progress_timer.setInterval(ProgressPollMs);
  connect(&progress_timer, &QTimer::timeout, this, [this] { presenter->tick(); });
  // Any change of a field: the line of a build that failed or was stopped goes.
  const auto edited = [this] { presenter->fields_edited(); };
  for (QLineEdit* field : {static_cast<QLineEdit*>(source_browse), static_cast<QLineEdit*>(output_browse),
                           label_edit, static_cast<QLineEdit*>(offset_edit)}) {
    connect(field, &QLineEdit::textChanged, this, edited);
  }
  connect(size_list, &QComboBox::currentIndexChanged, this, edited);
  connect(checksum_box, &QCheckBox::toggled, this, edited);
}

CDovrelDlg::~CDovrelDlg() {
  // A build still running (the dialog went away under it) stops and says nothing more.
  presenter->abandon();
}

QRect CDovrelDlg::map_dialog_rect(int x, int y, int cx, int cy) const {
  return dialog_rect(x, y, cx, cy, dialog_base_units(font()));
}

void CDovrelDlg::create_controls() {
  setWindowTitle(QStringLiteral("Dovrel"));
  setFont(dialog_font());
  // Nothing in the dialog moves or grows, so the window keeps its size.
  setFixedSize(dialog_size(DialogTemplateWidth, DialogTemplateHeight, dialog_base_units(font())));

  // Texts and rectangles come from the table both dialogs share (dialog/dialog_controls.def).
  using enum DialogControl;
  auto place = [this](QWidget* control, const DialogUnitRect& at) {
    control->setGeometry(map_dialog_rect(at.x, at.y, at.cx, at.cy));
  };
  auto text_of = [](DialogControl control) {
    return QString::fromLatin1(dialog_control(control).text);
  };
  auto add_static = [this, &place, &text_of](DialogControl control) {
    auto* label = new QLabel(text_of(control), this);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label, dialog_control(control).rect);
    return label;
  };

  // Template order, which is also the tab order: every control that takes focus follows the
  // one created before it.
  cancel_button = new QPushButton(text_of(Cancel), this);
  cancel_button->setObjectName(QStringLiteral("cancel_button"));
  place(cancel_button, dialog_control(Cancel).rect);
  connect(cancel_button, &QPushButton::clicked, this, &CDovrelDlg::OnCancel);
  no_default_look(cancel_button);

  source_browse = new EditBrowse(EditBrowse::Mode::Folder, this);
  source_browse->setObjectName(QStringLiteral("source_browse"));
  place(source_browse, dialog_control(SourceField).rect);

  output_browse = new EditBrowse(EditBrowse::Mode::File, this);
  output_browse->setObjectName(QStringLiteral("output_browse"));
  place(output_browse, dialog_control(OutputField).rect);

  add_static(SourceText);
  add_static(OutputText);

  make_button = new QPushButton(text_of(Make), this);
  make_button->setObjectName(QStringLiteral("make_button"));
  place(make_button, dialog_control(Make).rect);
  connect(make_button, &QPushButton::clicked, this, &CDovrelDlg::OnMake);
  no_default_look(make_button);

  auto* sizes = new RightAlignedComboBox(this);
  size_list = sizes;
  size_list->setObjectName(QStringLiteral("size_list"));
  for (const std::int32_t mib : TargetSizes) sizes->add_right_aligned_item(QString::number(mib));
  {
    // The closed field is as high as the style makes it; the rest of the rectangle is the list.
    const DialogUnitRect at = dialog_control(SizeList).rect;
    const QRect dropped = map_dialog_rect(at.x, at.y, at.cx, at.cy);
    const int field_height = size_list->sizeHint().height();
    size_list->setGeometry(dropped.x(), dropped.y(), dropped.width(), field_height);
    const int row_height = qMax(1, size_list->fontMetrics().height());
    size_list->setMaxVisibleItems(qMax(1, (dropped.height() - field_height) / row_height));
  }

  add_static(SizeText);

  checksum_box = new QCheckBox(text_of(Checksum), this);
  checksum_box->setObjectName(QStringLiteral("checksum_box"));
  place(checksum_box, dialog_control(Checksum).rect);

  add_static(SizeNote);

  label_edit = new QLineEdit(this);
  label_edit->setObjectName(QStringLiteral("label_edit"));
  place(label_edit, dialog_control(LabelField).rect);

  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("options_frame"));
  frame->setFrameStyle(QFrame::Box | QFrame::Plain);
  frame->setLineWidth(1);
  QPalette black_line = frame->palette();
  black_line.setColor(QPalette::WindowText, Qt::black);
  frame->setPalette(black_line);
  place(frame, dialog_control(OptionsFrame).rect);
  // The frame only draws a line: it lies under the fields it surrounds and takes no clicks.
  frame->lower();
  frame->setAttribute(Qt::WA_TransparentForMouseEvents);

  add_static(LabelText);
  add_static(OffsetText);

  offset_edit = new DigitEdit(this);
  offset_edit->setObjectName(QStringLiteral("offset_edit"));
  offset_edit->setAlignment(Qt::AlignCenter);
  place(offset_edit, dialog_control(OffsetField).rect);

  add_static(OffsetUnit);

  // The strip below the buttons: outside the template, hidden until the first build.
  progress_bar = new QProgressBar(this);
  progress_bar->setObjectName(QStringLiteral("progress_bar"));
  progress_bar->setRange(0, 1000);
  progress_bar->setValue(0);
  place(progress_bar, ProgressBarRect);
  progress_bar->hide();
  progress_text = new QLabel(this);
  progress_text->setObjectName(QStringLiteral("progress_text"));
  progress_text->setTextFormat(Qt::PlainText);  // a path is never taken for markup
  progress_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  progress_text->setWordWrap(true);
  place(progress_text, StripTextRect);
  progress_text->hide();
}

void CDovrelDlg::OnInitDialog() {
  add_about_command();
  setWindowIcon(icon);
  // The last generated image's fields, or the defaults at the very first start.
  const DialogFields fields = presenter->initial_fields();
  source_browse->setText(QString::fromStdString(fields.source_folder));
  output_browse->setText(QString::fromStdString(fields.output_file));
  output_browse->set_last_output(output_browse->text());
  size_list->setCurrentIndex(
      qMax(0, size_list->findText(QString::fromStdString(fields.target_size_text))));
  checksum_box->setChecked(fields.add_checksum);
  label_edit->setText(QString::fromStdString(fields.volume_label));
  offset_edit->setText(QString::fromStdString(fields.start_offset_text));
}

// Top to bottom, left to right, each browse button right after its field; the focus starts in
// the source field.
void CDovrelDlg::set_tab_order() {
  QWidget* const order[] = {source_browse, source_browse->browse_button(), output_browse,
                            output_browse->browse_button(), size_list, checksum_box,
                            label_edit, offset_edit, make_button, cancel_button};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  source_browse->setFocus();
}

// Where the dialog font draws a text wider than its rectangle, the control grows into the room
// beside it; without room, what lies right of it moves along and the dialog grows.
void CDovrelDlg::fit_texts_to_font() {
  std::vector<QWidget*> widgets;
  std::vector<LayoutControl> controls;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child == progress_bar || child == progress_text) continue;  // placed when first shown
    const QRect at = child->geometry();
    LayoutControl control{{at.left(), at.top(), at.left() + at.width(), at.top() + at.height()},
                          LayoutRole::Field, 0};
    if (auto* label = qobject_cast<QLabel*>(child)) {
      control.role = LayoutRole::Text;
      const QMargins margins = label->contentsMargins();
      control.needed_width = label->fontMetrics().horizontalAdvance(label->text()) +
                             margins.left() + margins.right() + 2 * label->margin();
    } else if (child == checksum_box) {
      control.role = LayoutRole::Text;
      control.needed_width = checksum_box->sizeHint().width();
    } else if (qobject_cast<QPushButton*>(child) != nullptr) {
      control.role = LayoutRole::Button;
    } else if (child->objectName() == QLatin1String("options_frame")) {
      control.role = LayoutRole::Frame;
    }
    widgets.push_back(child);
    controls.push_back(control);
  }
  const QRect spacing = map_dialog_rect(7, 0, 1, 0);  // the margin to the edges; room between neighbours
  const TextFit fit = fit_texts(controls, width(), spacing.x(), spacing.width());
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    const LayoutRect& rect = controls[i].rect;
    widgets[i]->setGeometry(rect.left, rect.top, rect.width(), rect.bottom - rect.top);
  }
  bands = fit.bands;
  for (QWidget* strip : {static_cast<QWidget*>(progress_bar), static_cast<QWidget*>(progress_text)}) {
    const QRect at = strip->geometry();
    const LayoutRect moved =
        apply_bands({at.left(), at.top(), at.left() + at.width(), at.top() + at.height()}, bands);
    strip->setGeometry(moved.left, moved.top, moved.width(), moved.bottom - moved.top);
  }
  if (fit.extra_width > 0) setFixedSize(width() + fit.extra_width, height());
}

void CDovrelDlg::centre_on_screen() {
  const QScreen* const where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (where == nullptr) return;
  const QRect area = where->availableGeometry();
  move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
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
    QWidget* const focus = focusWidget();
    if (qobject_cast<QPushButton*>(focus) != nullptr || qobject_cast<QToolButton*>(focus) != nullptr) {
      static_cast<QAbstractButton*>(focus)->click();
    }
    return;  // in a field: nothing, what was typed stays
  }
  QDialog::keyPressEvent(event);  // Escape ends the dialog there
}

DialogFields CDovrelDlg::shown_fields() const {
  DialogFields fields;
  fields.source_folder = source_browse->text().toStdString();
  fields.output_file = output_browse->text().toStdString();
  fields.target_size_text = size_list->currentText().toStdString();
  fields.add_checksum = checksum_box->isChecked();
  fields.volume_label = label_edit->text().toStdString();
  fields.start_offset_text = offset_edit->text().toStdString();
  return fields;
}

void CDovrelDlg::OnMake() { presenter->make(shown_fields()); }

// While a build runs, "Cancel" stops it and the dialog stays.
void CDovrelDlg::OnCancel() { presenter->cancel(Rejected); }

void CDovrelDlg::done(int result) { presenter->close(result); }

void CDovrelDlg::end_dialog(int result) { QDialog::done(result); }

void CDovrelDlg::focus_field(DialogField field) {
  QWidget* widget = nullptr;
  switch (field) {
    case DialogField::None:
      return;
    case DialogField::Source:
      widget = source_browse;
      break;
    case DialogField::Output:
      widget = output_browse;
      break;
    case DialogField::Size:
      widget = size_list;
      break;
    case DialogField::Label:
      widget = label_edit;
      break;
    case DialogField::Offset:
      widget = offset_edit;
      break;
  }
  widget->setFocus(Qt::OtherFocusReason);
  // Typing replaces what was refused.
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->selectAll();
}

bool CDovrelDlg::confirm_stop_and_close() {
  QMessageBox question(QMessageBox::Question, QString::fromLatin1(ApplicationName),
                       QString::fromLatin1(StopAndCloseQuestion),
                       QMessageBox::Yes | QMessageBox::No, this);
  question.setDefaultButton(QMessageBox::No);
  return question.exec() == QMessageBox::Yes;
}

void CDovrelDlg::wake() {
  // On the worker: the window's thread serves the build when it gets to this event.
  QMetaObject::invokeMethod(this, &CDovrelDlg::on_build_wake, Qt::QueuedConnection);
}

void CDovrelDlg::on_build_wake() { presenter->serve(); }

void CDovrelDlg::show_strip() {
  if (progress_bar->isVisible()) return;
  setFixedSize(width(), dialog_size(DialogTemplateWidth, DialogTemplateHeight + BuildStripHeight,
                                    dialog_base_units(font()))
                            .height());
  progress_bar->show();
  progress_text->show();
}

void CDovrelDlg::set_building(bool building) {
  QWidget* const locked[] = {source_browse, output_browse, size_list,  checksum_box,
                             label_edit,    offset_edit,   make_button};
  if (building) {
    // The focus must not be left on a field that is about to be disabled.
    focus_before_build = focusWidget();
    if (std::find(std::begin(locked), std::end(locked), focus_before_build.data()) !=
        std::end(locked)) {
      cancel_button->setFocus();
    }
  }
  for (QWidget* control : locked) control->setEnabled(!building);
  if (building) {
    progress_timer.start();
  } else {
    progress_timer.stop();
    if (focus_before_build && focus_before_build->isEnabled()) focus_before_build->setFocus();
    focus_before_build = nullptr;
  }
}

void CDovrelDlg::set_progress_line(const QString& text, bool elide) {
  if (elide) {
    // A long path loses its middle: the drive and the file's own name stay in sight.
    progress_text->setText(progress_text->fontMetrics().elidedText(text, Qt::ElideMiddle,
                                                                   progress_text->width()));
    progress_text->setToolTip(text);
  } else {
    progress_text->setText(text);
    progress_text->setToolTip(QString());
  }
}

void CDovrelDlg::draw_strip(const StripView& view) {
  if (view.bar) {
    progress_bar->setRange(0, 1000);
    if (view.result) progress_bar->update();  // a bar taken back to empty is drawn anew, whole
    progress_bar->setValue(*view.bar);
  } else {
    progress_bar->setRange(0, 0);  // busy, for as long as no share can be told
  }
  set_progress_line(QString::fromStdString(view.text), !view.result);
}

void CDovrelDlg::show_about() {
  CAboutDlg about(this);
  about.exec();
}

}  // namespace dovrel

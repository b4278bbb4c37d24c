// The main dialog through its real widgets: defaults and remembered fields, layout and texts never
// cut, centring, keyboard, the Make action with the message boxes it shows, the browse buttons
// and the about box. What Make, the timer, Cancel and closing do is the presenter's, tested in
// dialog/dialog_presenter_test.cpp; here, how the widgets reach it and draw what it hands them. The
// settings file lives in a folder of the test's own.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <optional>
#include <thread>
#include <vector>

#include "builder/build_summary_text.h"
#include "builder/image_build_request.h"
#include "dialog/build_strip.h"
#include "qt/about_dlg.h"
#include "qt/dialog_units.h"
#include "qt/dovrel_app.h"
#include "qt/dovrel_dlg.h"
#ifndef Q_OS_WIN
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "qt/display_probe.h"
#endif
#include "qt/message_box.h"
#include "tests/support/faulty_store.h"
#include "tests/support/gated_store.h"

using dovrel::CDovrelDlg;

namespace {

struct SeenBox {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title;
  QString text;
  Qt::TextFormat format = Qt::AutoText;
  QList<QAbstractButton*>::size_type button_count = 0;
  bool has_ok = false;
  std::optional<Qt::CursorShape> cursor;  // the override cursor while the box was up
  bool on_gui_thread = false;             // the box was made and shown on the window's thread
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

// Answers every modal window that comes up while it lives. A message box is recorded and
// acknowledged with OK; any other window goes to `on_other`, which must close it.
class ModalWatcher : public QObject {
 public:
  ModalWatcher() {
    connect(&timer_, &QTimer::timeout, this, &ModalWatcher::poll);
    timer_.start(5);
  }

  std::function<void(QWidget*)> on_other;
  // Runs when a message box comes up, before it is recorded and acknowledged.
  std::function<void(QMessageBox*)> on_box;
  // The button a box is answered with when it has it; OK otherwise.
  QMessageBox::StandardButton answer = QMessageBox::Ok;
  std::vector<SeenBox> boxes;
  QStringList unexpected;

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    if (in_hook_) return;  // the hook runs a loop of its own over the same box
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (on_box) {
        auto hook = std::exchange(on_box, nullptr);  // once, and not again from a nested box
        in_hook_ = true;
        hook(box);
        in_hook_ = false;
      }
      SeenBox seen;
      seen.icon = box->icon();
      seen.title = box->windowTitle();
      seen.text = box->text();
      seen.format = box->textFormat();
      seen.button_count = box->buttons().size();
      seen.has_ok = box->button(QMessageBox::Ok) != nullptr;
      if (const QCursor* cursor = QApplication::overrideCursor()) seen.cursor = cursor->shape();
      seen.on_gui_thread =
          QThread::currentThread() == qApp->thread() && box->thread() == qApp->thread();
      seen.buttons = box->standardButtons();
      if (QPushButton* button = box->defaultButton()) {
        seen.default_button = box->standardButton(button);
      }
      boxes.push_back(seen);
      if (QAbstractButton* chosen = box->button(answer)) {
        chosen->click();
      } else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
      } else {
        box->reject();
      }
      return;
    }
    if (on_other) {
      on_other(modal);
      return;
    }
    unexpected << QString::fromLatin1(modal->metaObject()->className());
    modal->close();
  }

  QTimer timer_;
  bool in_hook_ = false;
};

template <class Widget>
Widget* named(QWidget& parent, const char* name) {
  return parent.findChild<Widget*>(QString::fromLatin1(name));
}

QLabel* static_text(QWidget& parent, const QString& text) {
  for (QLabel* label : parent.findChildren<QLabel*>()) {
    if (label->text() == text) return label;
  }
  return nullptr;
}

// The conversion spelled out once more, independently of the dialog's own code.
QRect expected_rect(const QFont& font, int x, int y, int cx, int cy) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int base_x = (width / 26 + 1) / 2;
  const int base_y = metrics.height();
  auto scale = [](int value, int base, int divisor) {
    const long long product = static_cast<long long>(value) * base;
    return static_cast<int>((product + divisor / 2) / divisor);
  };
  return {scale(x, base_x, 4), scale(y, base_y, 8), scale(cx, base_x, 4), scale(cy, base_y, 8)};
}

// The build runs on a worker while the window goes on: waits for its end, serving the window.
bool finish_build(const CDovrelDlg& dialog) {
  return QTest::qWaitFor([&dialog] { return !dialog.build_running(); }, 60000);
}

QByteArray read_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

std::uint32_t le32(const QByteArray& bytes, qsizetype at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
  }
  return value;
}

std::uint16_t le16(const QByteArray& bytes, qsizetype at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes.at(at)) |
                                    (static_cast<std::uint8_t>(bytes.at(at + 1)) << 8));
}

// Sets or clears an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = QByteArray(old);
    if (value != nullptr) {
      qputenv(name, value);
    } else {
      qunsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (saved_) {
      qputenv(name_, *saved_);
    } else {
      qunsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<QByteArray> saved_;
};


void write_bytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// A tree whose files take several pieces to copy: a build can be held inside the first one.
void write_large_tree(const QTemporaryDir& source) {
  QDir(source.path()).mkdir(QStringLiteral("docs"));
  write_bytes(source.filePath(QStringLiteral("docs/Readme.txt")), QByteArray(100, 'r'));
  write_bytes(source.filePath(QStringLiteral("big.bin")), QByteArray(3 * 1024 * 1024 + 17, 'b'));
  write_bytes(source.filePath(QStringLiteral("second.bin")), QByteArray(2 * 1024 * 1024, 's'));
}

// The fields filled to build the large tree in `source` into `output` for a 16 MiB target.
void fill_large_build(QWidget& dialog, const QTemporaryDir& source, const QString& output) {
  named<QLineEdit>(dialog, "source_browse")->setText(source.path());
  named<QLineEdit>(dialog, "output_browse")->setText(output);
  named<QComboBox>(dialog, "size_list")->setCurrentIndex(2);  // "16": room for the tree
}

QStringList folder_entries(const QTemporaryDir& folder) {
  return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

class SilentNotifier final : public dovrel::BuildNotifier {
 public:
  void notify(dovrel::MessageKind, const std::string&) override {}
};

// A progress bar looks as an empty one of its size does: nothing of a chunk is left on it.
bool drawn_empty(QProgressBar& bar) {
  QProgressBar empty;
  empty.setRange(0, 1000);
  empty.setValue(0);
  empty.setFont(bar.font());
  empty.resize(bar.size());
  const QImage::Format format = QImage::Format_RGB32;
  return bar.grab().toImage().convertToFormat(format) == empty.grab().toImage().convertToFormat(format);
}

// The fields a build locks, and Make: each must be disabled while a build runs.
const char* const LockedControls[] = {"source_browse", "output_browse", "size_list",
                                      "checksum_box",  "label_edit",    "offset_edit",
                                      "make_button"};

}  // namespace

class DovrelDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void defaults_at_start();
  void last_generated_fields_are_offered_at_the_next_start();
  void window_is_fixed_without_minimise_or_maximise();
  void fourteen_sizes_in_order();
  void focus_starts_in_the_source_field_and_tabs_top_to_bottom();
  void dialog_unit_conversion();
  void geometry_follows_dialog_units();
  void no_text_is_cut();
  void centred_on_the_screen_with_its_boxes_on_it();
  void make_with_defaults_shows_only_the_source_message();
  void make_builds_the_image_from_the_controls();
  void make_with_defaults_but_paths_builds_a_4_mib_image();
  void host_file_error_is_shown_and_device_released();
  void device_write_error_shows_a_warning();
  void build_shows_progress_and_cancel_stops_it();
  void message_boxes_come_on_the_gui_thread_in_order();
  void closing_during_a_build_ends_after_it_data();
  void closing_during_a_build_ends_after_it();
  void closing_as_the_image_lands_data();
  void closing_as_the_image_lands();
  void a_failed_check_says_so_and_focuses_its_field_data();
  void a_failed_check_says_so_and_focuses_its_field();
  void a_settings_file_that_is_no_regular_file_is_left_alone();
  void dialog_destroyed_under_a_build_stops_it();
  void letters_typed_into_offset_are_refused();
  void pasted_text_reaches_offset_unchanged();
  void enter_in_a_field_keeps_the_dialog_and_the_text_data();
  void enter_in_a_field_keeps_the_dialog_and_the_text();
  void enter_on_make_presses_it();
  void enter_on_cancel_closes();
  void escape_and_cancel_close();
  void browse_buttons_fill_their_fields();
  void cancelled_browse_keeps_the_text();
  void about_box_from_context_menu_and_f1();
  void displays_are_taken_only_when_they_answer_data();
  void displays_are_taken_only_when_they_answer();

 private:
  static void show_active(CDovrelDlg& dialog) {
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
  }
};

// Every test starts as at the very first start: nothing remembered.
void DovrelDlgTest::init() { QSettings(QStringLiteral("Dovrel")).clear(); }

void DovrelDlgTest::defaults_at_start() {
  CDovrelDlg dialog;
  QCOMPARE(named<QComboBox>(dialog, "size_list")->currentText(), QStringLiteral("4"));
  QCOMPARE(named<QComboBox>(dialog, "size_list")->currentIndex(), 0);
  QCOMPARE(named<QLineEdit>(dialog, "label_edit")->text(), QStringLiteral("MERIDOX"));
  QCOMPARE(named<QLineEdit>(dialog, "offset_edit")->text(), QStringLiteral("1"));
  QVERIFY(named<QLineEdit>(dialog, "source_browse")->text().isEmpty());
  QVERIFY(named<QLineEdit>(dialog, "output_browse")->text().isEmpty());
  QVERIFY(!named<QCheckBox>(dialog, "checksum_box")->isChecked());
  QCOMPARE(named<QCheckBox>(dialog, "checksum_box")->text(), QStringLiteral("add 4byte checksum"));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Dovrel"));
  QVERIFY(!dialog.windowIcon().isNull());
  QVERIFY(named<QLineEdit>(dialog, "offset_edit")->alignment() & Qt::AlignHCenter);

  for (const char* text : {"Source Directory", "Output File", "Target Memory Size (Mbyte):",
                           "( 2% invalid block is considered)", "Volume label(Only English):",
                           "Start Offset on NAND : ", "Mbyte"}) {
    QVERIFY2(static_text(dialog, QString::fromLatin1(text)) != nullptr, text);
  }
  QCOMPARE(named<QPushButton>(dialog, "make_button")->text(), QStringLiteral("Make"));
  QCOMPARE(named<QPushButton>(dialog, "cancel_button")->text(), QStringLiteral("Cancel"));
  // No default button, and none drawn as one: neither button is promoted when it gets the focus.
  for (const char* name : {"make_button", "cancel_button"}) {
    QVERIFY2(!named<QPushButton>(dialog, name)->isDefault(), name);
    QVERIFY2(!named<QPushButton>(dialog, name)->autoDefault(), name);
  }
}

void DovrelDlgTest::window_is_fixed_without_minimise_or_maximise() {
  CDovrelDlg dialog;
  const Qt::WindowFlags flags = dialog.windowFlags();
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QVERIFY(flags & Qt::WindowTitleHint);
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
  QCOMPARE(dialog.size(), dialog.minimumSize());
}

void DovrelDlgTest::fourteen_sizes_in_order() {
  CDovrelDlg dialog;
  auto* sizes = named<QComboBox>(dialog, "size_list");
  QVERIFY(sizes != nullptr);
  QVERIFY(!sizes->isEditable());
  QStringList items;
  for (int i = 0; i < sizes->count(); ++i) items << sizes->itemText(i);
  const QStringList expected = {"4",    "8",    "16",   "32",   "64",   "128",   "256",
                                "512",  "1024", "2048", "4096", "8192", "16384", "32768"};
  QCOMPARE(items, expected);
}

void DovrelDlgTest::last_generated_fields_are_offered_at_the_next_start() {
  QTemporaryDir source;
  QTemporaryDir target;
  write_bytes(source.filePath(QStringLiteral("a.txt")), "a");
  const QString output = target.filePath(QStringLiteral("nand.img"));
  ModalWatcher watcher;
  // Which builds are remembered (a generated image only) is the presenter's, tested with it;
  // here: the fields go into the settings file and come back into the widgets.
  {
    CDovrelDlg dialog;
    QVERIFY(named<QLineEdit>(dialog, "source_browse")->text().isEmpty());
    QVERIFY(QSettings(QStringLiteral("Dovrel")).allKeys().isEmpty());
    named<QLineEdit>(dialog, "source_browse")->setText(source.path());
    named<QLineEdit>(dialog, "output_browse")->setText(output);
    named<QComboBox>(dialog, "size_list")->setCurrentIndex(4);  // "64"
    named<QCheckBox>(dialog, "checksum_box")->setChecked(true);
    named<QLineEdit>(dialog, "label_edit")->setText(QStringLiteral("FIRMWARE"));
    named<QLineEdit>(dialog, "offset_edit")->setText(QStringLiteral("2"));
    named<QPushButton>(dialog, "make_button")->click();
    QVERIFY(finish_build(dialog));
    QCOMPARE(watcher.boxes.back().icon, QMessageBox::Information);
  }
  // In the desktop's usual settings file of the user (here the test's own folder).
  const QString file = QSettings(QStringLiteral("Dovrel")).fileName();
  QVERIFY2(file.startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))), qPrintable(file));
  CDovrelDlg again;
  QCOMPARE(named<QLineEdit>(again, "source_browse")->text(), source.path());
  QCOMPARE(named<QLineEdit>(again, "output_browse")->text(), output);
  QCOMPARE(named<QComboBox>(again, "size_list")->currentText(), QStringLiteral("64"));
  QVERIFY(named<QCheckBox>(again, "checksum_box")->isChecked());
  QCOMPARE(named<QLineEdit>(again, "label_edit")->text(), QStringLiteral("FIRMWARE"));
  QCOMPARE(named<QLineEdit>(again, "offset_edit")->text(), QStringLiteral("2"));
}

void DovrelDlgTest::focus_starts_in_the_source_field_and_tabs_top_to_bottom() {
  CDovrelDlg dialog;
  show_active(dialog);
  QCOMPARE(QApplication::focusWidget(), named<QWidget>(dialog, "source_browse"));
  QVERIFY(!named<QPushButton>(dialog, "cancel_button")->isDefault());
  QVERIFY(!named<QPushButton>(dialog, "make_button")->isDefault());

  QWidget* const source_button = named<QLineEdit>(dialog, "source_browse")->findChild<QToolButton*>();
  QWidget* const output_button = named<QLineEdit>(dialog, "output_browse")->findChild<QToolButton*>();
  QWidget* const order[] = {
      source_button,
      named<QWidget>(dialog, "output_browse"),
      output_button,
      named<QWidget>(dialog, "size_list"),
      named<QWidget>(dialog, "checksum_box"),
      named<QWidget>(dialog, "label_edit"),
      named<QWidget>(dialog, "offset_edit"),
      named<QWidget>(dialog, "make_button"),
      named<QWidget>(dialog, "cancel_button"),
      named<QWidget>(dialog, "source_browse"),
  };
  for (QWidget* next : order) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  QCOMPARE(QApplication::focusWidget(), named<QWidget>(dialog, "cancel_button"));
  // A click on a browse button leaves the focus where it was.
  QCOMPARE(source_button->focusPolicy(), Qt::TabFocus);
}

void DovrelDlgTest::dialog_unit_conversion() {
  // The classic dialog font's base units: 6 by 13 pixels.
  const dovrel::DialogBaseUnits classic{6, 13};
  QCOMPARE(dovrel::dialog_size(321, 185, classic), QSize(482, 301));
  QCOMPARE(dovrel::dialog_rect(86, 164, 50, 14, classic), QRect(129, 267, 75, 23));
  QCOMPARE(dovrel::dialog_rect(7, 85, 307, 74, classic), QRect(11, 138, 461, 120));
  // Halves round away from zero, as the platform's multiply-divide does.
  QCOMPARE(dovrel::mul_div(1, 6, 4), 2);
  QCOMPARE(dovrel::mul_div(-1, 6, 4), -2);
  QCOMPARE(dovrel::mul_div(5, 13, 8), 8);

  const QFont font = dovrel::dialog_font();
  QCOMPARE(font.pointSize(), 8);
  const dovrel::DialogBaseUnits units = dovrel::dialog_base_units(font);
  const QRect one = expected_rect(font, 4, 8, 4, 8);
  QCOMPARE(units.x, one.x());
  QCOMPARE(units.y, one.y());
}

void DovrelDlgTest::geometry_follows_dialog_units() {
  CDovrelDlg dialog;
  show_active(dialog);
  const QFont font = dialog.font();
  QCOMPARE(font.pointSize(), 8);
  if (dialog.size() != expected_rect(font, 0, 0, 321, 185).size()) {
    QSKIP("the font draws a text wider than the room beside it: the dialog grew (see no_text_is_cut)");
  }

  struct Placed {
    const char* name;
    int x, y, cx, cy;
  };
  const Placed controls[] = {
      {"cancel_button", 183, 164, 50, 14}, {"source_browse", 7, 30, 307, 14},
      {"output_browse", 7, 64, 307, 14},   {"make_button", 86, 164, 50, 14},
      {"label_edit", 120, 115, 142, 14},
      {"options_frame", 7, 85, 307, 74},   {"offset_edit", 120, 134, 28, 14},
  };
  for (const Placed& control : controls) {
    auto* widget = named<QWidget>(dialog, control.name);
    QVERIFY2(widget != nullptr, control.name);
    QCOMPARE(widget->geometry(),
             expected_rect(font, control.x, control.y, control.cx, control.cy));
  }

  struct PlacedText {
    const char* text;
    int x, y, cx, cy;
  };
  const PlacedText texts[] = {
      {"Source Directory", 7, 15, 54, 8},
      {"Output File", 7, 52, 36, 8},
      {"Target Memory Size (Mbyte):", 15, 93, 94, 8},
      {"( 2% invalid block is considered)", 15, 104, 103, 8},
      {"Volume label(Only English):", 15, 118, 87, 8},
      {"Start Offset on NAND : ", 15, 136, 77, 8},
      {"Mbyte", 152, 137, 21, 8},
  };
  for (const PlacedText& text : texts) {
    QLabel* label = static_text(dialog, QString::fromLatin1(text.text));
    QVERIFY2(label != nullptr, text.text);
    // A text the font draws wider than its rectangle is wider (see no_text_is_cut).
    const QRect expected = expected_rect(font, text.x, text.y, text.cx, text.cy);
    const QRect placed = label->geometry();
    QCOMPARE(placed.topLeft(), expected.topLeft());
    QCOMPARE(placed.height(), expected.height());
    QCOMPARE(placed.width(), qMax(expected.width(), label->fontMetrics().horizontalAdvance(label->text())));
  }

  // The list's rectangle holds the closed field and the open list: the field starts there.
  auto* sizes = named<QComboBox>(dialog, "size_list");
  const QRect dropped = expected_rect(font, 120, 95, 57, 101);
  QCOMPARE(sizes->pos(), dropped.topLeft());
  QCOMPARE(sizes->width(), dropped.width());
  QVERIFY(sizes->height() < dropped.height());

  // Each browse button lies inside its field, at the right.
  for (const char* name : {"source_browse", "output_browse"}) {
    auto* field = named<QLineEdit>(dialog, name);
    auto* button = field->findChild<QToolButton*>();
    QVERIFY(button != nullptr);
    QVERIFY(field->rect().contains(button->geometry()));
    QVERIFY(button->geometry().right() > field->width() - 6);
  }
}

// The dialog's font, and a much wider one as a desktop may give, draw every text whole: on one
// line within its control, which lies over no other control and inside the dialog.
void DovrelDlgTest::no_text_is_cut() {
  const QFont desktop_font = QApplication::font();
  for (const bool wide : {false, true}) {
    if (wide) {
      QFont monospace(QStringLiteral("DejaVu Sans Mono"));
      monospace.setStyleHint(QFont::Monospace);
      QApplication::setFont(monospace);
    }
    CDovrelDlg dialog;
    show_active(dialog);
    QApplication::setFont(desktop_font);
    QCOMPARE(dialog.font().pointSize(), 8);
    if (wide) {
      QVERIFY(dialog.width() > expected_rect(dialog.font(), 0, 0, 321, 185).width());  // it had to grow
    }
    QList<QWidget*> controls = dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    controls.removeIf([](QWidget* w) { return w->isHidden() || w->objectName() == QLatin1String("options_frame"); });
    const QRect frame = named<QWidget>(dialog, "options_frame")->geometry();
    int texts = 0;
    for (QWidget* control : controls) {
      QVERIFY(dialog.rect().contains(control->geometry()));
      for (QWidget* other : controls) {
        if (other != control) {
          QVERIFY2(!control->geometry().intersects(other->geometry()),
                   qPrintable(control->objectName() + QStringLiteral(" over ") + other->objectName()));
        }
      }
      int needed = 0;
      if (auto* label = qobject_cast<QLabel*>(control)) {
        needed = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY(label->fontMetrics().height() <= label->height());
      } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
        needed = box->sizeHint().width();
      } else {
        continue;
      }
      ++texts;
      QVERIFY2(needed <= control->width(), qPrintable(control->objectName()));
      if (control->y() > frame.y()) QVERIFY(frame.contains(control->geometry()));
    }
    QCOMPARE(texts, 8);
  }
}

void DovrelDlgTest::centred_on_the_screen_with_its_boxes_on_it() {
  CDovrelDlg dialog;
  show_active(dialog);
  const QRect area = dialog.screen()->availableGeometry();
  // Placed before its frame was known: within the frame's width of the middle.
  const int frame_x = dialog.geometry().x() - dialog.frameGeometry().x();
  const int frame_y = dialog.geometry().y() - dialog.frameGeometry().y();
  QVERIFY(qAbs(dialog.geometry().center().x() - area.center().x()) <= frame_x + 1);
  QVERIFY(qAbs(dialog.geometry().center().y() - area.center().y()) <= frame_y + 1);

  dialog.move(area.topLeft() + QPoint(20, 10));  // off the middle, the boxes still come on it
  QRect about_at;
  QRect box_at;
  ModalWatcher watcher;
  watcher.on_other = [&](QWidget* window) {
    about_at = window->frameGeometry();
    window->close();
  };
  watcher.on_box = [&](QMessageBox* box) { box_at = box->frameGeometry(); };
  QTest::keyClick(&dialog, Qt::Key_F1);
  dovrel::show_message_box(&dialog, QMessageBox::Information, QStringLiteral("A box over the dialog"));
  for (const QRect& placed : {about_at, box_at}) {
    QVERIFY(placed.isValid());
    QVERIFY2(qAbs(placed.center().x() - dialog.geometry().center().x()) <= 1, qPrintable(QString::number(placed.x())));
    QVERIFY2(qAbs(placed.center().y() - dialog.geometry().center().y()) <= 1, qPrintable(QString::number(placed.y())));
  }
}

void DovrelDlgTest::make_with_defaults_shows_only_the_source_message() {
  CDovrelDlg dialog;
  show_active(dialog);
  ModalWatcher watcher;
  QTest::mouseClick(named<QPushButton>(dialog, "make_button"), Qt::LeftButton);
  QVERIFY(finish_build(dialog));

  QCOMPARE(watcher.boxes.size(), std::size_t{1});
  const SeenBox& box = watcher.boxes.front();
  QCOMPARE(box.text, QStringLiteral("Please select source directory!"));
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.title, QStringLiteral("Dovrel"));
  QCOMPARE(box.button_count, 1);
  QVERIFY(box.has_ok);
  QCOMPARE(box.format, Qt::PlainText);
  // The build runs behind a live window; its boxes show the plain arrow.
  QCOMPARE(box.cursor, std::optional<Qt::CursorShape>(Qt::ArrowCursor));
  QVERIFY(watcher.unexpected.isEmpty());
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  QVERIFY(dialog.isVisible());
}

void DovrelDlgTest::make_builds_the_image_from_the_controls() {
  QTemporaryDir source;
  QTemporaryDir target;
  QVERIFY(source.isValid() && target.isValid());
  const QByteArray content = "a file made for the dialog test, 0123456789";
  {
    QFile file(source.filePath(QStringLiteral("Readme.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  // Characters that markup would swallow must come through in the message.
  const QString output = QDir::toNativeSeparators(target.filePath(QStringLiteral("nand<1>&.img")));

  CDovrelDlg dialog;
  named<QLineEdit>(dialog, "source_browse")->setText(QDir::toNativeSeparators(source.path()));
  named<QLineEdit>(dialog, "output_browse")->setText(output);
  named<QComboBox>(dialog, "size_list")->setCurrentIndex(1);  // "8"
  named<QCheckBox>(dialog, "checksum_box")->setChecked(true);
  named<QLineEdit>(dialog, "label_edit")->setText(QStringLiteral("TESTLBL"));
  named<QLineEdit>(dialog, "offset_edit")->setText(QStringLiteral("2"));

  ModalWatcher watcher;
  named<QPushButton>(dialog, "make_button")->click();
  QVERIFY(finish_build(dialog));

  QCOMPARE(watcher.boxes.size(), std::size_t{1});
  const SeenBox& box = watcher.boxes.front();
  QCOMPARE(box.text, QStringLiteral("\"%1\" was generated").arg(output));
  QCOMPARE(box.icon, QMessageBox::Information);
  QCOMPARE(box.title, QStringLiteral("Dovrel"));
  QCOMPARE(box.format, Qt::PlainText);
  QVERIFY(box.has_ok);
  QCOMPARE(box.button_count, 1);
  QCOMPARE(QApplication::overrideCursor(), nullptr);

  const QByteArray image = read_file(output);
  QVERIFY(image.size() > 512);
  // The checksum box: four bytes behind the sectors, the sum of the words before them.
  QCOMPARE(image.size() % 512, 4);
  std::uint32_t sum = 0;
  for (qsizetype at = 0; at + 4 <= image.size() - 4; at += 4) sum += le32(image, at);
  QCOMPARE(le32(image, image.size() - 4), sum);
  // The size list and the offset field: 8 MiB less 0 for bad blocks less 2 of offset.
  QCOMPARE(static_cast<std::uint8_t>(image.at(510)), std::uint8_t{0x55});
  QCOMPARE(static_cast<std::uint8_t>(image.at(511)), std::uint8_t{0xAA});
  QCOMPARE(le16(image, 0x13), std::uint16_t{(8 - 2) * 2048});
  // The label field and the source folder.
  QVERIFY(image.contains("TESTLBL    "));
  QVERIFY(image.contains(content));

  // A build changes none of the controls.
  QCOMPARE(named<QComboBox>(dialog, "size_list")->currentText(), QStringLiteral("8"));
  QCOMPARE(named<QLineEdit>(dialog, "label_edit")->text(), QStringLiteral("TESTLBL"));
  QCOMPARE(named<QLineEdit>(dialog, "offset_edit")->text(), QStringLiteral("2"));
  QCOMPARE(named<QLineEdit>(dialog, "output_browse")->text(), output);
  QVERIFY(named<QCheckBox>(dialog, "checksum_box")->isChecked());
}

void DovrelDlgTest::make_with_defaults_but_paths_builds_a_4_mib_image() {
  QTemporaryDir source;
  QTemporaryDir target;
  {
    QFile file(source.filePath(QStringLiteral("data.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'x'));
  }
  const QString output = QDir::toNativeSeparators(target.filePath(QStringLiteral("nand.img")));
  CDovrelDlg dialog;
  named<QLineEdit>(dialog, "source_browse")->setText(QDir::toNativeSeparators(source.path()));
  named<QLineEdit>(dialog, "output_browse")->setText(output);

  ModalWatcher watcher;
  named<QPushButton>(dialog, "make_button")->click();
  QVERIFY(finish_build(dialog));
  QCOMPARE(watcher.boxes.size(), std::size_t{1});
  QCOMPARE(watcher.boxes.front().text, QStringLiteral("\"%1\" was generated").arg(output));

  const QByteArray image = read_file(output);
  QCOMPARE(image.size() % 512, 0);  // no checksum
  QCOMPARE(le16(image, 0x13), std::uint16_t{(4 - 0 - 1) * 2048});
  QVERIFY(image.contains("MERIDOX    "));
}

void DovrelDlgTest::host_file_error_is_shown_and_device_released() {
  QTemporaryDir source;
  QTemporaryDir target;
  const QString output = target.filePath(QStringLiteral("nand.img"));
  CDovrelDlg dialog;
  show_active(dialog);
  named<QLineEdit>(dialog, "source_browse")->setText(source.path());
  named<QLineEdit>(dialog, "output_browse")->setText(output);
  named<QCheckBox>(dialog, "checksum_box")->setChecked(true);

  ModalWatcher watcher;
  {
    // The image of the empty source ends with its 58th sector; the checksum behind it cannot be
    // written where the output file may not grow past it: the host file error escapes. The limit
    // is the output's alone: a file-size limit of the process would fail every other write of it
    // (Qt's, other threads') for as long as the build runs.
    dialog.set_host_files(dovrel::testing::faults_at_open([](dovrel::testing::FaultyStore& store) {
      store.room = 58 * 512;
      store.room_description = std::strerror(EFBIG);
    }));
    named<QPushButton>(dialog, "make_button")->click();
    QVERIFY(finish_build(dialog));
  }

  QCOMPARE(watcher.boxes.size(), std::size_t{1});
  const SeenBox& box = watcher.boxes.front();
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.title, QStringLiteral("Dovrel"));
  QVERIFY2(box.text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(box.text));
  // The wait cursor is gone before the error box comes up.
  QCOMPARE(box.cursor, std::nullopt);
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  QVERIFY(dialog.isVisible());
  // Nothing half-made is left: neither the output nor the temporary image it was built in.
  QVERIFY(!QFile::exists(output));
  QCOMPARE(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList());
}

void DovrelDlgTest::device_write_error_shows_a_warning() {
  // A write of the build's device that the host refuses (here: the output may not grow at all)
  // is shown at once in a warning box, before the build's own error.
  QTemporaryDir source;
  QTemporaryDir target;
  write_bytes(source.filePath(QStringLiteral("a.txt")), "a");
  const QString output = target.filePath(QStringLiteral("nand.img"));
  CDovrelDlg dialog;
  show_active(dialog);
  named<QLineEdit>(dialog, "source_browse")->setText(source.path());
  named<QLineEdit>(dialog, "output_browse")->setText(output);
  ModalWatcher watcher;
  {
    dialog.set_host_files(dovrel::testing::faults_at_open([](dovrel::testing::FaultyStore& store) {
      store.room = 0;
      store.room_description = std::strerror(EFBIG);
    }));
    named<QPushButton>(dialog, "make_button")->click();
    QVERIFY(finish_build(dialog));
  }
  QVERIFY(watcher.boxes.size() >= 2);
  const SeenBox& box = watcher.boxes.front();
  QCOMPARE(box.icon, QMessageBox::Warning);
  QCOMPARE(box.title, QStringLiteral("Dovrel"));
  QCOMPARE(box.button_count, 1);
  QVERIFY(box.has_ok);
  QVERIFY2(box.text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(box.text));
  QCOMPARE(watcher.boxes.back().icon, QMessageBox::Critical);
}

void DovrelDlgTest::build_shows_progress_and_cancel_stops_it() {
  const ScopedEnv epoch("SOURCE_DATE_EPOCH", "1700000000");
  QTemporaryDir source;
  QTemporaryDir target;
  write_large_tree(source);
  const QString output = target.filePath(QStringLiteral("nand.img"));
  const QByteArray older = "an older image, to be kept by a stopped build";
  write_bytes(output, older);

  CDovrelDlg dialog;
  show_active(dialog);
  const QFont font = dialog.font();
  QCOMPARE(dialog.size(), expected_rect(font, 0, 0, 321, 185).size());
  auto* bar = named<QProgressBar>(dialog, "progress_bar");
  auto* line = named<QLabel>(dialog, "progress_text");
  QVERIFY(bar != nullptr && line != nullptr);
  QVERIFY(!bar->isVisible() && !line->isVisible());  // the template alone, until the first build
  named<QLineEdit>(dialog, "source_browse")->setText(source.path());
  named<QLineEdit>(dialog, "output_browse")->setText(output);
  named<QComboBox>(dialog, "size_list")->setCurrentIndex(2);  // "16"
  named<QCheckBox>(dialog, "checksum_box")->setChecked(true);
  auto* make = named<QPushButton>(dialog, "make_button");
  auto* cancel = named<QPushButton>(dialog, "cancel_button");

  ModalWatcher watcher;
  {
    dovrel::testing::WriteGate gate(2);  // the second piece of big.bin
    dialog.set_host_files(gate.host_files());
    QTest::mouseClick(make, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(gate.held(), 30000);

    // The strip below the buttons, in dialog units; the template's controls stay where they are.
    QCOMPARE(dialog.size(), expected_rect(font, 0, 0, 321, 215).size());
    QVERIFY(bar->isVisible() && line->isVisible());
    QCOMPARE(bar->geometry(), expected_rect(font, 7, 184, 307, 10));
    QCOMPARE(line->geometry(), expected_rect(font, 7, 197, 307, 16));
    QCOMPARE(make->geometry(), expected_rect(font, 86, 164, 50, 14));
    QCOMPARE(cancel->geometry(), expected_rect(font, 183, 164, 50, 14));

    // The window goes on while the worker is inside big.bin: the bar and the line follow it.
    QTRY_VERIFY(bar->maximum() == 1000 && bar->value() > 0);
    QVERIFY(bar->value() < 1000);
    QVERIFY(!drawn_empty(*bar));
    QTRY_VERIFY(line->text().endsWith(QStringLiteral("big.bin")));
    QCOMPARE(line->toolTip(), QDir::toNativeSeparators(source.filePath(QStringLiteral("big.bin"))));
    QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->width());
    for (const char* name : LockedControls) QVERIFY2(!named<QWidget>(dialog, name)->isEnabled(), name);
    for (const char* name : {"source_browse", "output_browse"}) {
      QVERIFY2(!named<QWidget>(dialog, name)->findChild<QToolButton*>()->isEnabled(), name);
    }
    QVERIFY(cancel->isEnabled());
    QCOMPARE(QApplication::focusWidget(), cancel);  // Make was clicked, then locked
    QVERIFY(QApplication::overrideCursor() != nullptr);
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);

    // Cancel stops the build and leaves the dialog open.
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.build_running());
    QTRY_COMPARE(line->text(), QStringLiteral("Stopping..."));
    QVERIFY(watcher.boxes.empty());
    gate.release();
    QVERIFY(finish_build(dialog));
    dialog.set_host_files({});  // the next build writes past no gate
  }
  QCOMPARE(watcher.boxes.size(), std::size_t{1});
  const SeenBox& box = watcher.boxes.front();
  QCOMPARE(box.text, QString::fromStdString(dovrel::stopped_text(output.toStdString())));
  QCOMPARE(box.icon, QMessageBox::Information);
  QCOMPARE(box.cursor, std::optional<Qt::CursorShape>(Qt::ArrowCursor));
  QVERIFY(box.on_gui_thread);
  // No half-made image: the older output keeps every byte, no temporary file is left.
  QCOMPARE(read_file(output), older);
  QCOMPARE(folder_entries(target), QStringList{QStringLiteral("nand.img")});
  QCOMPARE(line->text(), QString::fromLatin1(dovrel::StoppedLine));
  QCOMPARE(bar->value(), 0);
  QVERIFY(drawn_empty(*bar));
  for (const char* name : LockedControls) QVERIFY2(named<QWidget>(dialog, name)->isEnabled(), name);
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  QVERIFY(dialog.isVisible());

  // Make again: the same bytes as a build without the dialog, and the summary on the line.
  watcher.boxes.clear();
  QTest::mouseClick(make, Qt::LeftButton);
  QVERIFY(finish_build(dialog));
  QCOMPARE(watcher.boxes.size(), std::size_t{1});
  QCOMPARE(watcher.boxes.front().text, QStringLiteral("\"%1\" was generated").arg(output));
  QVERIFY(watcher.boxes.front().on_gui_thread);
  const QByteArray from_dialog = read_file(output);
  QVERIFY(QFile::remove(output));
  dovrel::ImageBuildRequest request;
  request.source_folder = source.path().toStdString();
  request.output_file = output.toStdString();
  request.target_size_text = "16";
  request.add_checksum = true;
  request.volume_label = "MERIDOX";
  request.start_offset_text = "1";
  SilentNotifier silent;
  dovrel::BuildSummary summary;
  QCOMPARE(dovrel::make_image(request, silent, nullptr, &summary), dovrel::BuildOutcome::Generated);
  QCOMPARE(read_file(output), from_dialog);
  QCOMPARE(line->text(), QString::fromStdString(dovrel::build_summary_text(summary)));
  QVERIFY(line->text().contains(QStringLiteral("3 files, 1 folder, 5.0 MiB copied")));
  QVERIFY(line->heightForWidth(line->width()) <= line->height());  // it fits in its two rows
  QCOMPARE(bar->value(), 1000);
  QCOMPARE(dialog.size(), expected_rect(font, 0, 0, 321, 215).size());  // grown once only
}

void DovrelDlgTest::message_boxes_come_on_the_gui_thread_in_order() {
  // The output file refuses its first write: the device's warning, then the build's error.
  QTemporaryDir source;
  QTemporaryDir target;
  write_bytes(source.filePath(QStringLiteral("a.txt")), "a");
  const QString output = target.filePath(QStringLiteral("nand.img"));
  CDovrelDlg dialog;
  show_active(dialog);
  named<QLineEdit>(dialog, "source_browse")->setText(source.path());
  named<QLineEdit>(dialog, "output_browse")->setText(output);
  ModalWatcher watcher;
  {
    dialog.set_host_files(dovrel::testing::faults_at_open(
        [](dovrel::testing::FaultyStore& store) { store.fail_write_number = 1; }));
    named<QPushButton>(dialog, "make_button")->click();
    QVERIFY(finish_build(dialog));
  }
  QCOMPARE(watcher.boxes.size(), std::size_t{2});
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Warning);
  QVERIFY2(watcher.boxes[0].text.contains(QStringLiteral("Input/output error")),
           qPrintable(watcher.boxes[0].text));
  QCOMPARE(watcher.boxes[1].icon, QMessageBox::Critical);
  QVERIFY2(watcher.boxes[1].text.startsWith(QStringLiteral("can not write \"%1\"").arg(output)),
           qPrintable(watcher.boxes[1].text));
  for (const SeenBox& box : watcher.boxes) {
    QVERIFY(box.on_gui_thread);
    QCOMPARE(box.cursor, std::optional<Qt::CursorShape>(Qt::ArrowCursor));
  }
  QCOMPARE(named<QLabel>(dialog, "progress_text")->text(), QString::fromLatin1(dovrel::FailedLine));
  QVERIFY(drawn_empty(*named<QProgressBar>(dialog, "progress_bar")));
  QVERIFY(folder_entries(target).isEmpty());
}

void DovrelDlgTest::closing_during_a_build_ends_after_it_data() {
  QTest::addColumn<int>("how");
  QTest::addRow("Escape") << 0;
  QTest::addRow("the window's close button or Alt+F4") << 1;
}

void DovrelDlgTest::closing_during_a_build_ends_after_it() {
  QFETCH(int, how);
  QTemporaryDir source;
  QTemporaryDir target;
  write_large_tree(source);
  const QString output = target.filePath(QStringLiteral("nand.img"));
  CDovrelDlg dialog;
  show_active(dialog);
  fill_large_build(dialog, source, output);
  ModalWatcher watcher;
  {
    dovrel::testing::WriteGate gate(2);
    dialog.set_host_files(gate.host_files());
    named<QPushButton>(dialog, "make_button")->click();
    QTRY_VERIFY_WITH_TIMEOUT(gate.held(), 30000);
    const auto close = [&] {
      if (how == 0) {
        // The offscreen platform gives the focus back to nobody when a box closes.
        QWidget* const focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr ? focus : &dialog, Qt::Key_Escape);
      } else {
        QVERIFY(!dialog.close());  // refused for now: asked, or the build has to stop first
      }
    };
    // No: the build goes on, and so does the dialog.
    watcher.answer = QMessageBox::No;
    close();
    QCOMPARE(watcher.boxes.size(), std::size_t{1});
    QCOMPARE(watcher.boxes[0].text, QString::fromLatin1(dovrel::StopAndCloseQuestion));
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::Question);
    QCOMPARE(watcher.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(watcher.boxes[0].default_button, QMessageBox::No);
    QVERIFY(dialog.isVisible());
    QVERIFY(named<QLabel>(dialog, "progress_text")->text() != QStringLiteral("Stopping..."));
    // Yes: the build stops; the dialog waits for its clean-up, never ended under the worker.
    watcher.answer = QMessageBox::Yes;
    close();
    QCOMPARE(watcher.boxes.size(), std::size_t{2});
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.build_running());
    gate.release();
    QVERIFY(finish_build(dialog));
  }
  QTRY_VERIFY(!dialog.isVisible());
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  // The user is leaving: no box says the build was stopped.
  QCOMPARE(watcher.boxes.size(), std::size_t{2});
  QVERIFY(folder_entries(target).isEmpty());
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// The image lands while "Stop it and close?" is up: nothing of the build comes over the question,
// the dialog stays as it was under it; Yes then just closes (no box: the user is leaving), No
// shows what the build has to say and keeps the dialog, its fields open again.
void DovrelDlgTest::closing_as_the_image_lands_data() {
  QTest::addColumn<bool>("yes");
  QTest::addRow("Yes") << true;
  QTest::addRow("No") << false;
}

void DovrelDlgTest::closing_as_the_image_lands() {
  QFETCH(bool, yes);
  QTemporaryDir source;
  QTemporaryDir target;
  write_large_tree(source);
  const QString output = target.filePath(QStringLiteral("nand.img"));
  CDovrelDlg dialog;
  show_active(dialog);
  fill_large_build(dialog, source, output);
  ModalWatcher watcher;
  dovrel::testing::WriteGate gate(2);
  dialog.set_host_files(gate.host_files());
  named<QPushButton>(dialog, "make_button")->click();
  QTRY_VERIFY_WITH_TIMEOUT(gate.held(), 30000);
  watcher.answer = yes ? QMessageBox::Yes : QMessageBox::No;
  bool landed = false;
  watcher.on_box = [&](QMessageBox* question) {
    QCOMPARE(question->text(), QString::fromLatin1(dovrel::StopAndCloseQuestion));
    // The build finishes the image and waits for its "was generated" box, which stays back.
    gate.release();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.build_waits(), 30000);
    QTest::qWait(3 * dovrel::ProgressPollMs);
    QVERIFY(dialog.build_waits());
    QCOMPARE(QApplication::activeModalWidget(), question);
    QCOMPARE(named<QLabel>(dialog, "progress_text")->text(), QStringLiteral("Finishing the image..."));
    QVERIFY(!named<QPushButton>(dialog, "make_button")->isEnabled());
    landed = true;
  };
  QVERIFY(!dialog.close());  // asked first
  QVERIFY(landed);
  if (yes) {
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 30000);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(watcher.boxes.size(), std::size_t{1});  // the question alone
  } else {
    QVERIFY(finish_build(dialog));
    QVERIFY(dialog.isVisible());
    QCOMPARE(watcher.boxes.size(), std::size_t{2});
    QCOMPARE(watcher.boxes[1].icon, QMessageBox::Information);
    QVERIFY(watcher.boxes[1].text.endsWith(QStringLiteral(" was generated")));
    for (const char* name : LockedControls) QVERIFY2(named<QWidget>(dialog, name)->isEnabled(), name);
  }
  QVERIFY(!dialog.build_running());
  // The image landed before the answer: it stays, whatever the answer.
  QCOMPARE(folder_entries(target), QStringList{QStringLiteral("nand.img")});
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// A check that fails: "Failed." behind its box (never the first step of a build that did not
// start), the focus in the field to fix, and the line gone once a field changes.
void DovrelDlgTest::a_failed_check_says_so_and_focuses_its_field_data() {
  QTest::addColumn<QString>("field");  // the field emptied or given a refused value
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("focused");
  QTest::addRow("no source") << "source_browse" << "" << "source_browse";
  QTest::addRow("no output") << "output_browse" << "" << "output_browse";
  QTest::addRow("label refused") << "label_edit" << "A*B" << "label_edit";
  QTest::addRow("offset leaves no room") << "offset_edit" << "4" << "offset_edit";
}

void DovrelDlgTest::a_failed_check_says_so_and_focuses_its_field() {
  QFETCH(QString, field);
  QFETCH(QString, value);
  QFETCH(QString, focused);
  QTemporaryDir source;
  QTemporaryDir target;
  CDovrelDlg dialog;
  show_active(dialog);
  named<QLineEdit>(dialog, "source_browse")->setText(source.path());
  named<QLineEdit>(dialog, "output_browse")->setText(target.filePath(QStringLiteral("nand.img")));
  named<QLineEdit>(dialog, field.toLatin1().constData())->setText(value);
  named<QPushButton>(dialog, "make_button")->setFocus();
  ModalWatcher watcher;
  QString behind_box;
  watcher.on_box = [&](QMessageBox*) { behind_box = named<QLabel>(dialog, "progress_text")->text(); };
  named<QPushButton>(dialog, "make_button")->click();
  QVERIFY(finish_build(dialog));
  QCOMPARE(watcher.boxes.size(), std::size_t{1});
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
  QCOMPARE(behind_box, QStringLiteral("Failed."));
  auto* const progress = named<QLabel>(dialog, "progress_text");
  QCOMPARE(progress->text(), QStringLiteral("Failed."));
  QCOMPARE(dialog.focusWidget(), named<QWidget>(dialog, focused.toLatin1().constData()));
  QTest::keyClick(dialog.focusWidget(), Qt::Key_1);  // a digit: the offset field takes no other
  QCOMPARE(progress->text(), QString());
}

// A FIFO where the settings file would be: the dialog comes up with the defaults at once (opening
// it would wait for a writer), and a generated image writes nothing into it.
void DovrelDlgTest::a_settings_file_that_is_no_regular_file_is_left_alone() {
#ifdef Q_OS_WIN
  QSKIP("the settings live in the registry");
#else
  const QString file = QSettings(QStringLiteral("Dovrel")).fileName();
  QVERIFY(QFile::remove(file) || !QFile::exists(file));
  QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
  {
    QTemporaryDir source;
    QTemporaryDir target;
    CDovrelDlg dialog;
    QVERIFY(named<QLineEdit>(dialog, "source_browse")->text().isEmpty());
    QCOMPARE(named<QLineEdit>(dialog, "label_edit")->text(), QStringLiteral("MERIDOX"));
    named<QLineEdit>(dialog, "source_browse")->setText(source.path());
    named<QLineEdit>(dialog, "output_browse")->setText(target.filePath(QStringLiteral("nand.img")));
    ModalWatcher watcher;
    named<QPushButton>(dialog, "make_button")->click();
    QVERIFY(finish_build(dialog));
    QCOMPARE(watcher.boxes.size(), std::size_t{1});
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::Information);
  }
  struct stat status {};
  QVERIFY(::lstat(QFile::encodeName(file).constData(), &status) == 0);
  QVERIFY(S_ISFIFO(status.st_mode));
  QVERIFY(QFile::remove(file));
#endif
}

void DovrelDlgTest::dialog_destroyed_under_a_build_stops_it() {
  QTemporaryDir source;
  QTemporaryDir target;
  write_large_tree(source);
  const QString output = target.filePath(QStringLiteral("nand.img"));
  ModalWatcher watcher;
  // The build waits inside big.bin, so that it cannot end before the dialog goes, however busy
  // the machine. The dialog's destruction waits for the build, which waits at the gate: another
  // thread lets it go a moment later, and the build then meets the stop.
  dovrel::testing::WriteGate gate(2);
  std::thread release;
  {
    auto dialog = std::make_unique<CDovrelDlg>();
    dialog->set_host_files(gate.host_files());
    named<QLineEdit>(*dialog, "source_browse")->setText(source.path());
    named<QLineEdit>(*dialog, "output_browse")->setText(output);
    named<QComboBox>(*dialog, "size_list")->setCurrentIndex(2);  // "16": room for the tree
    named<QPushButton>(*dialog, "make_button")->click();
    QVERIFY(dialog->build_running());
    // The window has served the build's busy sign meanwhile: the dialog takes it away as it goes.
    QTRY_VERIFY_WITH_TIMEOUT(gate.held(), 30000);
    release = std::thread([&gate] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      gate.release();
    });
    // The worker stops and says nothing.
  }
  release.join();
  QCoreApplication::processEvents();  // events the worker posted to the dialog went with it
  QVERIFY(watcher.boxes.empty());
  QVERIFY(folder_entries(target).isEmpty());
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void DovrelDlgTest::letters_typed_into_offset_are_refused() {
  CDovrelDlg dialog;
  show_active(dialog);
  auto* offset = named<QLineEdit>(dialog, "offset_edit");
  offset->setFocus();
  offset->selectAll();
  QTest::keyClicks(offset, QStringLiteral("a1b2-3 .x"));
  QCOMPARE(offset->text(), QStringLiteral("123"));
  QTest::keyClick(offset, Qt::Key_Backspace);
  QCOMPARE(offset->text(), QStringLiteral("12"));
}

void DovrelDlgTest::pasted_text_reaches_offset_unchanged() {
  CDovrelDlg dialog;
  show_active(dialog);
  auto* offset = named<QLineEdit>(dialog, "offset_edit");
  offset->setFocus();
  offset->selectAll();
  QApplication::clipboard()->setText(QStringLiteral("12abc"));
  QTest::keyClick(offset, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(offset->text(), QStringLiteral("12abc"));
}

void DovrelDlgTest::enter_in_a_field_keeps_the_dialog_and_the_text_data() {
  QTest::addColumn<QString>("focus");
  QTest::addColumn<int>("key");
  for (const char* name :
       {"label_edit", "offset_edit", "source_browse", "output_browse", "size_list", "checksum_box"}) {
    QTest::addRow("%s return", name) << QString::fromLatin1(name) << int(Qt::Key_Return);
  }
  QTest::addRow("label_edit keypad enter") << QStringLiteral("label_edit") << int(Qt::Key_Enter);
}

void DovrelDlgTest::enter_in_a_field_keeps_the_dialog_and_the_text() {
  QFETCH(QString, focus);
  QFETCH(int, key);
  CDovrelDlg dialog;
  show_active(dialog);
  named<QLineEdit>(dialog, "label_edit")->setText(QStringLiteral("TYPED"));
  QWidget* widget = dialog.findChild<QWidget*>(focus);
  QVERIFY(widget != nullptr);
  widget->setFocus();
  QCOMPARE(QApplication::focusWidget(), widget);
  ModalWatcher watcher;
  const Qt::KeyboardModifiers modifiers =
      key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
  QTest::keyClick(widget, static_cast<Qt::Key>(key), modifiers);
  QVERIFY(dialog.isVisible());
  QCOMPARE(named<QLineEdit>(dialog, "label_edit")->text(), QStringLiteral("TYPED"));
  QCOMPARE(QApplication::focusWidget(), widget);
  QVERIFY(watcher.boxes.empty());
  QVERIFY(watcher.unexpected.isEmpty());
}

void DovrelDlgTest::enter_on_make_presses_it() {
  CDovrelDlg dialog;
  show_active(dialog);
  auto* make = named<QPushButton>(dialog, "make_button");
  make->setFocus();
  ModalWatcher watcher;
  QTest::keyClick(make, Qt::Key_Return);
  QVERIFY(finish_build(dialog));
  QCOMPARE(watcher.boxes.size(), std::size_t{1});
  QCOMPARE(watcher.boxes.front().text, QStringLiteral("Please select source directory!"));
  QVERIFY(dialog.isVisible());
}

void DovrelDlgTest::enter_on_cancel_closes() {
  CDovrelDlg dialog;
  show_active(dialog);
  named<QWidget>(dialog, "cancel_button")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QVERIFY(!dialog.isVisible());
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void DovrelDlgTest::escape_and_cancel_close() {
  {
    CDovrelDlg dialog;
    show_active(dialog);
    named<QWidget>(dialog, "label_edit")->setFocus();
    QTest::keyClick(named<QWidget>(dialog, "label_edit"), Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }
  {
    CDovrelDlg dialog;
    show_active(dialog);
    QTest::mouseClick(named<QPushButton>(dialog, "cancel_button"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
  }
}

void DovrelDlgTest::browse_buttons_fill_their_fields() {
  QTemporaryDir folder;
  QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("source")));
  const QString source = QDir(folder.path()).filePath(QStringLiteral("source"));
  const QString output = QDir(folder.path()).filePath(QStringLiteral("nand.img"));

  CDovrelDlg dialog;
  show_active(dialog);
  QFileDialog::FileMode seen_mode = QFileDialog::AnyFile;
  QFileDialog::AcceptMode seen_accept = QFileDialog::AcceptOpen;
  QStringList seen_filters;
  QString seen_suffix;
  QString seen_directory;
  QString pick;
  ModalWatcher watcher;
  watcher.on_other = [&](QWidget* window) {
    auto* picker = qobject_cast<QFileDialog*>(window);
    if (picker == nullptr) {
      window->close();
      return;
    }
    seen_mode = picker->fileMode();
    seen_accept = picker->acceptMode();
    seen_filters = picker->nameFilters();
    seen_suffix = picker->defaultSuffix();
    seen_directory = picker->directory().absolutePath();
    picker->setDirectory(folder.path());
    picker->selectFile(pick);
    static_cast<QDialog*>(picker)->accept();  // the picker's own accept, reached through its base
    if (picker->isVisible()) picker->reject();  // never leave the test waiting on it
  };

  pick = source;
  auto* source_field = named<QLineEdit>(dialog, "source_browse");
  QTest::mouseClick(source_field->findChild<QToolButton*>(), Qt::LeftButton);
  QCOMPARE(seen_mode, QFileDialog::Directory);
  QCOMPARE(source_field->text(), QDir::toNativeSeparators(source));

  // The save dialog offers image files, adds .img to a name typed without an extension, and
  // opens in the folder of the output (here: of the one picked before, the field naming none).
  pick = QStringLiteral("nand");
  auto* output_field = named<QLineEdit>(dialog, "output_browse");
  QWidget* const output_button = output_field->findChild<QToolButton*>();
  output_field->setText(QDir::toNativeSeparators(source));
  output_field->setFocus();
  QTest::mouseClick(output_button, Qt::LeftButton);
  QCOMPARE(seen_accept, QFileDialog::AcceptSave);
  QCOMPARE(seen_suffix, QStringLiteral("img"));
  QCOMPARE(seen_filters, QStringList({QStringLiteral("Image files (*.img *.bin)"), QStringLiteral("All files (*)")}));
  QCOMPARE(seen_directory, folder.path());
  QCOMPARE(output_field->text(), QDir::toNativeSeparators(output));
  QCOMPARE(dialog.focusWidget(), output_field);  // back in the field, for when the window is active
  output_field->clear();
  pick = QStringLiteral("other.bin");
  // From the keyboard: the button after the field, and Enter on it.
  dialog.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  QTest::keyClick(output_field, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), output_button);
  QTest::keyClick(output_button, Qt::Key_Return);
  QCOMPARE(seen_directory, folder.path());  // the last one used
  QCOMPARE(output_field->text(), QDir::toNativeSeparators(QDir(folder.path()).filePath(QStringLiteral("other.bin"))));
  QVERIFY(watcher.boxes.empty());
}

void DovrelDlgTest::cancelled_browse_keeps_the_text() {
  CDovrelDlg dialog;
  show_active(dialog);
  auto* output_field = named<QLineEdit>(dialog, "output_browse");
  output_field->setText(QStringLiteral("kept.img"));
  bool picker_seen = false;
  ModalWatcher watcher;
  watcher.on_other = [&](QWidget* window) {
    picker_seen = qobject_cast<QFileDialog*>(window) != nullptr;
    window->close();
  };
  QTest::mouseClick(output_field->findChild<QToolButton*>(), Qt::LeftButton);
  QVERIFY(picker_seen);
  QCOMPARE(output_field->text(), QStringLiteral("kept.img"));
}

void DovrelDlgTest::about_box_from_context_menu_and_f1() {
#ifdef Q_OS_WIN
  QSKIP("the about box is in the window's system menu here");
#else
  CDovrelDlg dialog;
  show_active(dialog);
  QCOMPARE(dialog.contextMenuPolicy(), Qt::ActionsContextMenu);
  const QList<QAction*> actions = dialog.actions();
  QVERIFY(actions.size() >= 2);
  QVERIFY(actions.at(actions.size() - 2)->isSeparator());
  QAction* about = actions.last();
  QCOMPARE(about->text(), QStringLiteral("&About Dovrel..."));

  QStringList versions;
  int icons = 0;
  ModalWatcher watcher;
  watcher.on_other = [&](QWidget* window) {
    auto* box = qobject_cast<dovrel::CAboutDlg*>(window);
    if (box == nullptr) {
      window->close();
      return;
    }
    if (auto* version = box->findChild<QLabel*>(QStringLiteral("about_version"))) {
      versions << version->text();
    }
    if (auto* picture = box->findChild<QLabel*>(QStringLiteral("about_icon"))) {
      if (!picture->pixmap().isNull()) ++icons;
    }
    QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("about_ok")), Qt::LeftButton);
  };

  about->trigger();
  QCOMPARE(versions.size(), 1);
  // The offscreen platform hands activation back to nobody when the box closes.
  dialog.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
  QCOMPARE(versions,
           QStringList({QStringLiteral("Dovrel, Version 1.4"), QStringLiteral("Dovrel, Version 1.4")}));
  QCOMPARE(icons, 2);
  QVERIFY(dialog.isVisible());
#endif
}

#ifndef Q_OS_WIN
// A stand-in for a display server on 127.0.0.1, port 6000 + n (DISPLAY=127.0.0.1:n), or on a
// Unix socket: it takes each connection and then answers one byte and closes, or says nothing.
class StandInServer {
 public:
  enum class Mode { OneByteThenClose, Silent };
  StandInServer(Mode mode, int fd) : mode_(mode), fd_(fd) {
    thread_ = std::thread([this] { serve(); });
  }
  ~StandInServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    for (const int client : held_) ::close(client);
  }
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

 private:
  void serve() {
    for (;;) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char request[64];
      (void)!::recv(client, request, sizeof request, 0);
      if (mode_ == Mode::OneByteThenClose) {
        (void)!::send(client, "\1", 1, MSG_NOSIGNAL);
        ::close(client);
      } else {
        held_.push_back(client);
      }
    }
  }
  Mode mode_;
  int fd_;
  std::vector<int> held_;
  std::thread thread_;
};

// A listening TCP socket on an X display's port: the display number, or -1.
int listen_on_free_display(int& fd) {
  for (int number = 60; number < 400; ++number) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd, 8) == 0) {
      return number;
    }
    ::close(fd);
  }
  fd = -1;
  return -1;
}

// What the dialog program starts Qt on: only what answered a real connection, within its time
// limit; with nothing, it shows no window at all (and dovrel shows its usage).
#endif

void DovrelDlgTest::displays_are_taken_only_when_they_answer_data() {
  QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM, "-" for unset
  QTest::addColumn<QString>("x11");       // "none", "refused", "one byte", "silent"
  QTest::addColumn<QString>("wayland");   // "none", "refused", "one byte", "silent"
  QTest::addColumn<QString>("taken");
  QTest::addRow("nothing named") << "-" << "none" << "none" << "";
  QTest::addRow("X11: nothing listening") << "-" << "refused" << "none" << "";
  QTest::addRow("X11: one byte, then closed") << "-" << "one byte" << "none" << "";
  QTest::addRow("X11: accepts, then silent") << "-" << "silent" << "none" << "";
  QTest::addRow("asked for X11, silent") << "xcb" << "silent" << "none" << "";
  QTest::addRow("Wayland: nothing listening") << "wayland;xcb" << "none" << "refused" << "";
  QTest::addRow("Wayland: one byte, then closed") << "wayland" << "none" << "one byte" << "";
  QTest::addRow("Wayland: accepts, then silent") << "wayland" << "none" << "silent" << "";
  QTest::addRow("offscreen needs no server") << "offscreen" << "none" << "none" << "offscreen";
  QTest::addRow("X11 silent, offscreen after it") << "xcb;offscreen" << "silent" << "none"
                                                  << "offscreen";
}

void DovrelDlgTest::displays_are_taken_only_when_they_answer() {
#ifdef Q_OS_WIN
  QSKIP("a Windows session always has its desktop");
#else
  QFETCH(QString, platform);
  QFETCH(QString, x11);
  QFETCH(QString, wayland);
  QFETCH(QString, taken);
  const auto mode = [](const QString& kind) {
    return kind == QStringLiteral("silent") ? StandInServer::Mode::Silent
                                            : StandInServer::Mode::OneByteThenClose;
  };
  std::optional<StandInServer> x_server;
  std::optional<StandInServer> wayland_server;
  QByteArray display;
  if (x11 != QStringLiteral("none")) {
    int fd = -1;
    const int number = listen_on_free_display(fd);
    QVERIFY(number >= 0);
    if (x11 == QStringLiteral("refused")) {
      ::close(fd);  // the port is free again: nobody listens on it
    } else {
      x_server.emplace(mode(x11), fd);
    }
    display = "127.0.0.1:" + QByteArray::number(number);
  }
  QTemporaryDir runtime;
  if (wayland != QStringLiteral("none")) {
    const QByteArray path = QFile::encodeName(runtime.filePath(QStringLiteral("wayland-test")));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    QVERIFY(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
    if (wayland == QStringLiteral("refused")) {
      ::close(fd);  // the socket file stays, nobody behind it
    } else {
      QVERIFY(::listen(fd, 8) == 0);
      wayland_server.emplace(mode(wayland), fd);
    }
  }
  const ScopedEnv qpa("QT_QPA_PLATFORM", platform == QStringLiteral("-") ? nullptr : platform.toLatin1().constData());
  const ScopedEnv x_display("DISPLAY", display.isEmpty() ? nullptr : display.constData());
  const ScopedEnv runtime_dir("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData());
  const ScopedEnv wayland_display("WAYLAND_DISPLAY", wayland == QStringLiteral("none") ? nullptr : "wayland-test");
  const ScopedEnv wayland_socket("WAYLAND_SOCKET", nullptr);
  QElapsedTimer clock;
  clock.start();
  QCOMPARE(QString::fromStdString(dovrel::answering_platforms()), taken);
  // A silent server costs the time limit, not more: the child that waits on it is ended.
  QVERIFY2(clock.elapsed() < dovrel::DisplayAnswerLimitMs + 2000, qPrintable(QString::number(clock.elapsed())));
#endif
}

// The settings file goes into a folder of the test's own, never the user's.
int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
  qputenv("HOME", home.path().toLocal8Bit());
  QApplication application(argc, argv);
  DovrelDlgTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "dovrel_dlg_test.moc"

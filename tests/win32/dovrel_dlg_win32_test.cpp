// The Windows dialog through its real windows: the template's layout in dialog units, texts,
// classes and styles, texts never cut in the font the system gives, the defaults and the fields
// remembered from the last generated image, centring, the system menu and the about box, the
// keyboard, and the Make button with the message boxes it shows. What Make, the timer, Cancel
// and closing do is the presenter's, tested in dialog/dialog_presenter_test.cpp; here, how the
// windows reach it and draw what it hands them.

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "builder/build_summary_text.h"
#include "builder/image_build_request.h"
#include "dialog/build_strip.h"
#include "dialog/dialog_presenter.h"
#include "platform/program_arguments.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/gated_store.h"
#include "win32/dovrel_dlg.h"
#include "win32/edit_browse.h"
#include "win32/message_box.h"
#include "win32/resource.h"

namespace dovrel {
namespace {

std::wstring text_of(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, static_cast<int>(std::size(text)));
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return name;
}

// Runs the messages that are waiting, as a message loop would between two user actions.
void pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Runs the window's messages until `done` holds, as the dialog's loop would while the user
// waits; false when nothing came of it for a long while (a hang fails instead of never ending).
template <class Condition>
bool pump_until(Condition done) {
  for (int round = 0; round < 3000; ++round) {
    pump();
    if (done()) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return done();
}

// Asks the dialog to close as a user does: Escape through the dialog's own key handling, or the
// window's close button (Alt+F4 sends the same WM_CLOSE).
void close_dialog(HWND dialog, bool escape) {
  if (escape) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_ESCAPE] |= 0x80;
    SetKeyboardState(keys);
    MSG message{GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    IsDialogMessageW(dialog, &message);
    keys[VK_ESCAPE] &= 0x7F;
    SetKeyboardState(keys);
  } else {
    SendMessageW(dialog, WM_CLOSE, 0, 0);
  }
  pump();
}

struct SeenBox {
  std::wstring text;
  UINT type = 0;
  bool busy = false;            // the build's busy cursor was on while the box was up
  bool busy_cursor = false;     // the arrow with the busy sign, not the hourglass
  bool on_window_thread = false;
};

// The tests' own key: the real user's remembered fields are never read nor changed.
constexpr wchar_t TestSettingsKey[] = L"Software\\Dovrel dialog tests";

void forget_settings() { RegDeleteTreeW(HKEY_CURRENT_USER, TestSettingsKey); }

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_thread_ = GetCurrentThreadId();
    forget_settings();
    open_dialog();
  }
  // A dialog on the tests' settings key whose boxes the test reads.
  HWND create_dialog() {
    const HWND dialog = create_dovrel_dialog(GetModuleHandleW(nullptr), TestSettingsKey);
    set_message_box_function(dialog, [this](HWND owner, const std::wstring& text, UINT type) {
      EXPECT_EQ(owner, dialog_);
      boxes_.push_back({text, type, build_is_busy(owner),
                        GetCursor() == LoadCursorW(nullptr, IDC_APPSTARTING),
                        GetCurrentThreadId() == window_thread_});
      if (on_box_) std::exchange(on_box_, nullptr)();
      return (type & MB_TYPEMASK) == MB_YESNO ? answer_ : IDOK;
    });
    return dialog;
  }
  void open_dialog() {
    dialog_ = create_dialog();
    ASSERT_NE(dialog_, nullptr);
    pump();
  }
  // A fresh dialog in place of the one a case before left, and no boxes seen yet.
  void reopen_dialog() {
    DestroyWindow(dialog_);
    boxes_.clear();
    open_dialog();
  }
  // A fresh dialog that builds `source` into `out`/nand.img for a 16 MiB target; Make pressed,
  // and the build held at the gate's write.
  void make_held(const std::wstring& source, const std::filesystem::path& out,
                 testing::WriteGate& gate) {
    ASSERT_NO_FATAL_FAILURE(reopen_dialog());
    set(IDC_SOURCE_BROWSE, source);
    set(IDC_OUTPUT_BROWSE, (out / "nand.img").wstring());
    SendMessageW(item(IDC_SIZE_LIST), CB_SETCURSEL, 2, 0);  // 16: room for the tree
    set_host_files(dialog_, gate.host_files());
    SendMessageW(item(IDC_MAKE), BM_CLICK, 0, 0);
    ASSERT_TRUE(pump_until([&] { return gate.held(); }));
  }
  void TearDown() override {
    if (dialog_ != nullptr) DestroyWindow(dialog_);
    forget_settings();
  }

  HWND item(int id) const { return GetDlgItem(dialog_, id); }
  void set(int id, const std::wstring& text) const { SetDlgItemTextW(dialog_, id, text.c_str()); }
  // Make, and the build it starts run to its end.
  void press_make() {
    SendMessageW(item(IDC_MAKE), BM_CLICK, 0, 0);
    ASSERT_TRUE(finish_build());
  }
  bool finish_build() {
    return pump_until([this] { return !build_running(dialog_); });
  }
  // A key as the dialog's message loop would hand it over, with the key down meanwhile.
  void key(HWND focus, WPARAM virtual_key) {
    SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    const BYTE before = keys[virtual_key];
    keys[virtual_key] |= 0x80;
    SetKeyboardState(keys);
    MSG message{focus, WM_KEYDOWN, virtual_key, 0, 0, {}};
    IsDialogMessageW(dialog_, &message);
    keys[virtual_key] = before;
    SetKeyboardState(keys);
    pump();
    EXPECT_TRUE(finish_build());
  }
  RECT dialog_rect(int x, int y, int cx, int cy) const {
    RECT rect{x, y, x + cx, y + cy};
    MapDialogRect(dialog_, &rect);
    return rect;
  }
  // Origin in left/top, size in right/bottom, each mapped from dialog units.
  RECT dialog_units(int x, int y, int cx, int cy) const {
    RECT rect{x, y, cx, cy};
    MapDialogRect(dialog_, &rect);
    return rect;
  }

  HWND dialog_ = nullptr;
  DWORD window_thread_ = 0;
  std::vector<SeenBox> boxes_;
  int answer_ = IDNO;               // what a Yes/No box is answered with
  std::function<void()> on_box_;    // runs once, while the next box is up
};

// --- The template -------------------------------------------------------------------------

struct ControlRow {
  int id;
  const wchar_t* window_class;
  const wchar_t* text;  // nullptr: not compared (edits start empty or with defaults)
  int x, y, cx, cy;
  LONG style;           // bits that must be set
  bool bordered = false;
};

// In the order of the keyboard; each browse field is followed by its "..." button, which lies
// in the field's rectangle (not compared here).
// clang-format off
const ControlRow Template[] = {
    {IDC_STATIC,        L"Static",        L"Source Directory",                     7,  15,  54,   8, SS_LEFT},
    {IDC_SOURCE_BROWSE, L"MfcEditBrowse", L"",                                     7,  30, 307,  14, WS_TABSTOP | ES_AUTOHSCROLL, true},
    {IDC_SOURCE_BROWSE_BUTTON, L"Button", L"...",                                  0,   0,   0,   0, WS_TABSTOP | BS_PUSHBUTTON},
    {IDC_STATIC,        L"Static",        L"Output File",                          7,  52,  36,   8, SS_LEFT},
    {IDC_OUTPUT_BROWSE, L"MfcEditBrowse", L"",                                     7,  64, 307,  14, WS_TABSTOP | ES_AUTOHSCROLL, true},
    {IDC_OUTPUT_BROWSE_BUTTON, L"Button", L"...",                                  0,   0,   0,   0, WS_TABSTOP | BS_PUSHBUTTON},
    {IDC_STATIC,        L"Static",        L"",                                     7,  85, 307,  74, SS_BLACKFRAME},
    {IDC_STATIC,        L"Static",        L"Target Memory Size (Mbyte):",         15,  93,  94,   8, SS_LEFT},
    {IDC_STATIC,        L"Static",        L"( 2% invalid block is considered)",   15, 104, 103,   8, SS_LEFT},
    {IDC_SIZE_LIST,     L"ComboBox",      nullptr,                               120,  95,  57, 101, WS_TABSTOP | CBS_DROPDOWNLIST},
    {IDC_CHECKSUM,      L"Button",        L"add 4byte checksum",                 205,  95,  81,  10, WS_TABSTOP | BS_AUTOCHECKBOX},
    {IDC_STATIC,        L"Static",        L"Volume label(Only English):",         15, 118,  87,   8, SS_LEFT},
    {IDC_LABEL,         L"Edit",          L"MERIDOX",                            120, 115, 142,  14, WS_TABSTOP | ES_AUTOHSCROLL, true},
    {IDC_STATIC,        L"Static",        L"Start Offset on NAND : ",             15, 136,  77,   8, SS_LEFT},
    {IDC_OFFSET,        L"Edit",          L"1",                                  120, 134,  28,  14, WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER | ES_CENTER, true},
    {IDC_STATIC,        L"Static",        L"Mbyte",                              152, 137,  21,   8, SS_LEFT},
    {IDC_MAKE,          L"Button",        L"Make",                                86, 164,  50,  14, WS_TABSTOP | BS_PUSHBUTTON},
    {IDCANCEL,          L"Button",        L"Cancel",                             183, 164,  50,  14, WS_TABSTOP | BS_PUSHBUTTON},
};
// clang-format on

bool is_browse_button(int id) { return id == IDC_SOURCE_BROWSE_BUTTON || id == IDC_OUTPUT_BROWSE_BUTTON; }

// A text control: a static text or the check box, the controls that grow to show their text.
bool shows_text(HWND control) {
  const LONG style = static_cast<LONG>(GetWindowLongPtrW(control, GWL_STYLE));
  if (class_of(control) == L"Static") return (style & SS_TYPEMASK) == SS_LEFT;
  return class_of(control) == L"Button" && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX;
}

// The client area's width beyond the template's: what texts wider than their rectangle took.
LONG grown_by(HWND dialog) {
  RECT client{};
  GetClientRect(dialog, &client);
  RECT template_size{0, 0, 321, 185};
  MapDialogRect(dialog, &template_size);
  return client.right - template_size.right;
}

TEST_F(DialogTest, ControlsFollowTheTemplateInOrderPlaceTextClassAndStyle) {
  const bool grown = grown_by(dialog_) > 0;
  HWND control = GetWindow(dialog_, GW_CHILD);
  for (const ControlRow& row : Template) {
    ASSERT_NE(control, nullptr) << "missing control " << row.id;
    SCOPED_TRACE(::testing::Message() << "control " << row.id << " at " << row.x << "," << row.y);
    EXPECT_EQ(GetDlgCtrlID(control), row.id);
    EXPECT_EQ(class_of(control), row.window_class);
    if (row.text != nullptr) {
      EXPECT_EQ(text_of(control), row.text);
    }
    const LONG style = static_cast<LONG>(GetWindowLongPtrW(control, GWL_STYLE));
    EXPECT_EQ(style & row.style, row.style) << std::hex << style;
    if (row.id == IDC_STATIC) {
      EXPECT_EQ(style & WS_TABSTOP, 0);
    }
    if (is_browse_button(row.id)) {
      control = GetWindow(control, GW_HWNDNEXT);
      continue;
    }

    // The dialog manager maps the origin and the size each on its own, as done here. A text
    // the font draws wider than its rectangle is wider (see NoTextIsCut); only when the dialog
    // had to grow for one do the controls right of it move.
    RECT placed{};
    GetWindowRect(control, &placed);
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&placed), 2);
    const RECT expected = dialog_units(row.x, row.y, row.cx, row.cy);
    if (grown) {
      EXPECT_GE(placed.left, expected.left);
    } else {
      EXPECT_EQ(placed.left, expected.left);
    }
    EXPECT_EQ(placed.top, expected.top);
    if (shows_text(control)) {
      EXPECT_GE(placed.right - placed.left, expected.right);
    } else if (!grown) {
      EXPECT_EQ(placed.right - placed.left, expected.right);
    }
    if (row.id == IDC_SIZE_LIST) {
      // The template's height holds the open list too; the closed field is as high as its font.
      RECT dropped{};
      SendMessageW(control, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
      EXPECT_EQ(dropped.right - dropped.left, placed.right - placed.left);
      EXPECT_LE(dropped.bottom - dropped.top, expected.bottom);
      EXPECT_GT(dropped.bottom - dropped.top, placed.bottom - placed.top);
      EXPECT_TRUE(GetWindowLongPtrW(control, GWL_EXSTYLE) & WS_EX_RIGHT);
    } else {
      EXPECT_EQ(placed.bottom - placed.top, expected.bottom);
    }
    if (row.bordered) {
      // A dialog of this kind draws the border as a sunken client edge.
      EXPECT_TRUE((style & WS_BORDER) || (GetWindowLongPtrW(control, GWL_EXSTYLE) & WS_EX_CLIENTEDGE));
    }
    control = GetWindow(control, GW_HWNDNEXT);
  }
  EXPECT_EQ(control, nullptr) << "a control more than the template has";
}

RECT rect_in(HWND dialog, HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool contains(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// The font the system gives the dialog (Tahoma in the test prefix, at the display's scaling)
// draws every text whole: on one line within its control, which lies over no other control and
// inside the dialog and the frame around it.
TEST_F(DialogTest, NoTextIsCut) {
  const auto font = reinterpret_cast<HFONT>(SendMessageW(dialog_, WM_GETFONT, 0, 0));
  LOGFONTW described{};
  GetObjectW(font, sizeof described, &described);
  const HDC screen = GetDC(dialog_);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  const HGDIOBJ before = SelectObject(screen, font);
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(screen, LF_FACESIZE, face);
  std::vector<char> outline(GetOutlineTextMetricsW(screen, 0, nullptr));
  std::wstring drawn_in = face;
  if (!outline.empty()) {
    auto* metrics = reinterpret_cast<OUTLINETEXTMETRICW*>(outline.data());
    GetOutlineTextMetricsW(screen, static_cast<UINT>(outline.size()), metrics);
    drawn_in = reinterpret_cast<const wchar_t*>(outline.data() + reinterpret_cast<std::uintptr_t>(metrics->otmpFamilyName));
  }
  SelectObject(screen, before);
  ReleaseDC(dialog_, screen);
  std::printf("dialog font \"%ls\" drawn in \"%ls\", %ld pixels high at %d DPI; dialog %ld pixels wider than its template\n",
              described.lfFaceName, drawn_in.c_str(), described.lfHeight, dpi, grown_by(dialog_));
  if (const char* expected = std::getenv("DOVREL_EXPECT_FONT")) {
    EXPECT_EQ(utf8_text(drawn_in), expected);
  }
  if (const char* expected = std::getenv("DOVREL_EXPECT_DPI")) {
    EXPECT_EQ(dpi, std::atoi(expected));
  }
  EXPECT_EQ(-described.lfHeight, MulDiv(8, dpi, 72));  // the template's 8 points at this scaling

  RECT client{};
  GetClientRect(dialog_, &client);
  std::vector<HWND> controls;
  for (HWND c = GetWindow(dialog_, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) controls.push_back(c);
  const HWND frame = controls[6];
  ASSERT_EQ(GetWindowLongPtrW(frame, GWL_STYLE) & SS_TYPEMASK, SS_BLACKFRAME);
  int texts = 0;
  for (const HWND control : controls) {
    const std::wstring text = text_of(control);
    SCOPED_TRACE(::testing::Message() << "control " << GetDlgCtrlID(control) << " \"" << utf8_text(text) << "\"");
    const RECT placed = rect_in(dialog_, control);
    EXPECT_TRUE(contains(client, placed));
    for (const HWND other : controls) {
      if (other == control || other == frame || control == frame) continue;
      const RECT other_rect = rect_in(dialog_, other);
      RECT both{};
      // A browse button lies inside its field: the field leaves that strip to it.
      const bool nested = is_browse_button(GetDlgCtrlID(control)) || is_browse_button(GetDlgCtrlID(other));
      if (!nested) {
        EXPECT_FALSE(IntersectRect(&both, &placed, &other_rect)) << "over control " << GetDlgCtrlID(other);
      }
    }
    if (!shows_text(control)) continue;
    ++texts;
    if (placed.top > rect_in(dialog_, frame).top) {
      EXPECT_TRUE(contains(rect_in(dialog_, frame), placed));
    }
    // Drawn as the control draws it: words wrapped at its width, in its own font.
    const HDC dc = GetDC(control);
    const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    const bool check_box = class_of(control) == L"Button";
    const int box = check_box ? MulDiv(13 + 3, dpi, 96) : 0;
    RECT room{0, 0, placed.right - placed.left - box, 0};
    DrawTextW(dc, text.c_str(), -1, &room, DT_CALCRECT | DT_WORDBREAK);
    RECT line{};
    DrawTextW(dc, text.c_str(), -1, &line, DT_CALCRECT | DT_SINGLELINE);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    EXPECT_EQ(room.bottom, metrics.tmHeight) << "wraps onto a second line";
    EXPECT_LE(room.bottom, placed.bottom - placed.top);
    EXPECT_LE(line.right, placed.right - placed.left - box);
  }
  EXPECT_EQ(texts, 8);
}

TEST_F(DialogTest, WindowIsTheDescribedDialog) {
  EXPECT_EQ(text_of(dialog_), L"Dovrel");
  const LONG_PTR style = GetWindowLongPtrW(dialog_, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(GetWindowLongPtrW(dialog_, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  RECT client{};
  GetClientRect(dialog_, &client);
  const RECT expected = dialog_rect(0, 0, 321, 185);
  EXPECT_EQ(client.right, expected.right + grown_by(dialog_));  // wider only for a text (NoTextIsCut)
  EXPECT_GE(grown_by(dialog_), 0);
  EXPECT_EQ(client.bottom, expected.bottom);
  EXPECT_NE(SendMessageW(dialog_, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(dialog_, WM_QUERYDRAGICON, 0, 0), 0);

  // No default button: the dialog has none to offer Enter.
  for (int id : {IDCANCEL, IDC_MAKE}) {
    EXPECT_EQ(GetWindowLongPtrW(item(id), GWL_STYLE) & BS_DEFPUSHBUTTON, 0) << id;
  }
}

TEST_F(DialogTest, DefaultsAtStart) {
  const HWND sizes = item(IDC_SIZE_LIST);
  const wchar_t* const expected[] = {L"4",    L"8",    L"16",   L"32",   L"64",
                                     L"128",  L"256",  L"512",  L"1024", L"2048",
                                     L"4096", L"8192", L"16384", L"32768"};
  ASSERT_EQ(SendMessageW(sizes, CB_GETCOUNT, 0, 0), 14);
  for (int i = 0; i < 14; ++i) {
    wchar_t text[16] = {};
    SendMessageW(sizes, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, expected[i]);
  }
  EXPECT_EQ(SendMessageW(sizes, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(text_of(item(IDC_LABEL)), L"MERIDOX");
  EXPECT_EQ(text_of(item(IDC_OFFSET)), L"1");
  EXPECT_EQ(text_of(item(IDC_SOURCE_BROWSE)), L"");
  EXPECT_EQ(text_of(item(IDC_OUTPUT_BROWSE)), L"");
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_CHECKSUM), BST_UNCHECKED);
  EXPECT_EQ(GetFocus(), item(IDC_SOURCE_BROWSE));
}

bool within_a_pixel(LONG a, LONG b) { return a - b <= 1 && b - a <= 1; }

// The middle of `window` lies on the middle of `over` (within a pixel of rounding).
void expect_centred(const RECT& window, const RECT& over) {
  EXPECT_TRUE(within_a_pixel(window.left + window.right, over.left + over.right))
      << window.left << ".." << window.right << " on " << over.left << ".." << over.right;
  EXPECT_TRUE(within_a_pixel(window.top + window.bottom, over.top + over.bottom))
      << window.top << ".." << window.bottom << " on " << over.top << ".." << over.bottom;
}

RECT window_rect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// A modal window of this thread with the given title, read and closed from a timer inside its
// own loop.
struct ModalSeen {
  RECT rect{};
  bool seen = false;
};
ModalSeen* modal_seen = nullptr;
const wchar_t* modal_title = nullptr;

void CALLBACK read_and_close_modal(HWND, UINT, UINT_PTR, DWORD) {
  const HWND box = FindWindowW(L"#32770", modal_title);
  if (box == nullptr || !IsWindowVisible(box) || modal_seen->seen) return;
  modal_seen->seen = true;
  modal_seen->rect = window_rect(box);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST_F(DialogTest, CentredOnTheWorkAreaWithItsBoxesOnIt) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(dialog_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  expect_centred(window_rect(dialog_), monitor.rcWork);

  // Moved off the middle, its boxes still come up on it.
  SetWindowPos(dialog_, nullptr, monitor.rcWork.left + 20, monitor.rcWork.top + 10, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);
  set_message_box_function(dialog_, nullptr);  // the system's own box
  for (const wchar_t* title : {L"About Dovrel", L"Dovrel"}) {
    SCOPED_TRACE(utf8_text(title));
    ModalSeen seen;
    modal_seen = &seen;
    modal_title = title;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, read_and_close_modal);
    if (title == std::wstring(L"Dovrel")) {
      show_message_box(dialog_, L"A box over the dialog", MB_OK | MB_ICONINFORMATION);
    } else {
      SendMessageW(dialog_, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    }
    KillTimer(nullptr, timer);
    ASSERT_TRUE(seen.seen);
    expect_centred(seen.rect, window_rect(dialog_));
  }
}

// --- Remembered fields --------------------------------------------------------------------

std::wstring stored(const wchar_t* name) {
  wchar_t value[512] = {};
  DWORD bytes = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, TestSettingsKey, name, RRF_RT_REG_SZ, nullptr, value, &bytes) !=
      ERROR_SUCCESS) {
    return L"(none)";
  }
  return value;
}

std::wstring temp_folder(const wchar_t* name);

TEST_F(DialogTest, TheLastGeneratedImagesFieldsAreOfferedAtTheNextStart) {
  const std::wstring work = temp_folder(L"dovrel-dialog-settings");
  const std::wstring source = work + L"\\source";
  std::filesystem::create_directories(source);
  std::ofstream(std::filesystem::path(source + L"\\a.txt")) << "a";
  const std::wstring output = work + L"\\nand.img";
  // Which builds are remembered (a generated image only) is the presenter's, tested with it;
  // here: the fields go into the registry and come back into the windows.
  EXPECT_EQ(stored(L"Source"), L"(none)");

  // A generated image is remembered, every field as it was typed.
  set(IDC_SOURCE_BROWSE, source);
  set(IDC_OUTPUT_BROWSE, output);
  SendMessageW(item(IDC_SIZE_LIST), CB_SETCURSEL, 4, 0);  // 64
  CheckDlgButton(dialog_, IDC_CHECKSUM, BST_CHECKED);
  set(IDC_LABEL, L"FIRMWARE");
  set(IDC_OFFSET, L"2");
  press_make();
  ASSERT_EQ(boxes_.size(), 1u);
  ASSERT_EQ(boxes_[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  EXPECT_EQ(stored(L"Output"), output);
  ASSERT_NO_FATAL_FAILURE(reopen_dialog());
  EXPECT_EQ(text_of(item(IDC_SOURCE_BROWSE)), source);
  EXPECT_EQ(text_of(item(IDC_OUTPUT_BROWSE)), output);
  EXPECT_EQ(SendMessageW(item(IDC_SIZE_LIST), CB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_CHECKSUM), BST_CHECKED);
  EXPECT_EQ(text_of(item(IDC_LABEL)), L"FIRMWARE");
  EXPECT_EQ(text_of(item(IDC_OFFSET)), L"2");
  std::filesystem::remove_all(work);
}

RECT client_on_screen(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  return client;
}

POINT middle(const RECT& rect) { return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }

// How the pixels of a rectangle on screen look against one colour: how many have it, how many
// have another.
struct PixelCount {
  int same = 0;
  int other = 0;
  int unread = 0;
};

PixelCount count_pixels(HWND window, const RECT& on_screen, COLORREF colour) {
  RECT window_rect{};
  GetWindowRect(window, &window_rect);
  const HDC dc = GetWindowDC(window);
  PixelCount count;
  for (LONG y = on_screen.top; y < on_screen.bottom; ++y) {
    for (LONG x = on_screen.left; x < on_screen.right; ++x) {
      const COLORREF pixel = GetPixel(dc, x - window_rect.left, y - window_rect.top);
      if (pixel == CLR_INVALID) {
        ++count.unread;
      } else if (pixel == colour) {
        ++count.same;
      } else {
        ++count.other;
      }
    }
  }
  ReleaseDC(window, dc);
  return count;
}

TEST_F(DialogTest, BrowseFieldsShowTheirButtonInsideTheField) {
  // No caret blinking in the empty fields.
  SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDCANCEL)), TRUE);
  RedrawWindow(dialog_, nullptr, nullptr,
               RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  pump();
  for (const auto& [id, button_id] : {std::pair{IDC_SOURCE_BROWSE, IDC_SOURCE_BROWSE_BUTTON},
                                      std::pair{IDC_OUTPUT_BROWSE, IDC_OUTPUT_BROWSE_BUTTON}}) {
    SCOPED_TRACE(::testing::Message() << "field " << id);
    const HWND field = item(id);
    const HWND button_window = item(button_id);
    ASSERT_EQ(browse_button(field), button_window);
    RECT outer{};
    GetWindowRect(field, &outer);
    const RECT button = browse_button_rect(field);
    const RECT text_area = client_on_screen(field);
    const LONG width = button.right - button.left;
    const LONG height = button.bottom - button.top;
    // A button a finger can hit, at the right edge, inside the field's own rectangle.
    EXPECT_GE(width, GetSystemMetrics(SM_CXVSCROLL));
    EXPECT_LE(width, (outer.right - outer.left) / 4);
    EXPECT_GE(height, (outer.bottom - outer.top) / 2);
    EXPECT_GE(button.left, outer.left);
    EXPECT_LE(button.right, outer.right);
    EXPECT_GE(button.top, outer.top);
    EXPECT_LE(button.bottom, outer.bottom);
    EXPECT_LE(outer.right - button.right, 3) << "the button ends at the field's border";
    // Text typed into the field never runs under it.
    EXPECT_LE(text_area.right, button.left);
    EXPECT_GT(text_area.right - text_area.left, (outer.right - outer.left) / 2);
    // Nothing covers it and it takes the clicks; it is painted: its face with its dots, where
    // the empty text area beside it shows nothing but its background.
    EXPECT_EQ(WindowFromPoint(middle(button)), button_window);
    EXPECT_EQ(WindowFromPoint(middle(text_area)), field);
    RECT face = button;
    InflateRect(&face, -3, -3);  // inside the button's own edges
    // The face of a push button, as Make's is drawn beside its text.
    const HDC make_dc = GetWindowDC(item(IDC_MAKE));
    const COLORREF button_face = GetPixel(make_dc, 4, 4);
    ReleaseDC(item(IDC_MAKE), make_dc);
    const PixelCount on_button = count_pixels(button_window, face, button_face);
    EXPECT_EQ(on_button.unread, 0);
    EXPECT_GT(on_button.same, (face.right - face.left) * (face.bottom - face.top) / 2);
    EXPECT_GT(on_button.other, 0) << "no dots drawn";
    RECT empty_text = text_area;
    InflateRect(&empty_text, -4, -3);
    const PixelCount beside = count_pixels(field, empty_text, GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(beside.unread, 0);
    EXPECT_EQ(beside.other, 0);
  }
}

struct PickerCall {
  HWND field;
  BrowseMode mode;
  std::wstring current;
};

struct PressCase {
  const char* what;
  std::wstring picked;  // what the picker answers; empty: the user cancelled
  WPARAM key;           // 0: a click on the button
  std::wstring field_after;
};

TEST_F(DialogTest, TheButtonOpensThePickerForTheFieldByMouseOrKeyboard) {
  std::vector<PickerCall> calls;
  std::wstring answer;
  set_browse_picker(dialog_, [&](HWND field, BrowseMode mode, const std::wstring& current) {
    calls.push_back({field, mode, current});
    return answer;
  });
  const PressCase cases[] = {
      {"click on the button", L"C:\\picked", 0, L"C:\\picked"},
      {"the picker cancelled", L"", 0, L"C:\\before"},
      {"Enter on the button", L"C:\\picked", VK_RETURN, L"C:\\picked"},
      {"Space on the button", L"C:\\picked", VK_SPACE, L"C:\\picked"},
  };
  for (const auto& [id, mode] : {std::pair{IDC_SOURCE_BROWSE, BrowseMode::Folder},
                                 std::pair{IDC_OUTPUT_BROWSE, BrowseMode::File}}) {
    for (const PressCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << "field " << id << ": " << c.what);
      const HWND field = item(id);
      set(id, L"C:\\before");
      calls.clear();
      answer = c.picked;
      const HWND button = browse_button(field);
      if (c.key == VK_SPACE) {
        SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
        SendMessageW(button, WM_KEYDOWN, VK_SPACE, 0);
        SendMessageW(button, WM_KEYUP, VK_SPACE, 0xC0000001);
        pump();
      } else if (c.key != 0) {
        key(button, c.key);
      } else {
        SendMessageW(button, BM_CLICK, 0, 0);
        pump();
      }
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].field, field);
      EXPECT_EQ(calls[0].mode, mode);
      EXPECT_EQ(calls[0].current, L"C:\\before");
      EXPECT_EQ(GetFocus(), field);
      EXPECT_EQ(text_of(field), c.field_after);
    }
  }
  // A click in the text is a click in an edit.
  calls.clear();
  const POINT in_text = middle(client_on_screen(item(IDC_OUTPUT_BROWSE)));
  EXPECT_EQ(WindowFromPoint(in_text), item(IDC_OUTPUT_BROWSE));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(ended_with(dialog_), 0);
}

TEST_F(DialogTest, TheSavePickerOffersImageFilesInTheOutputsFolder) {
  const SaveDialogSetup in_field = save_dialog_setup(L"D:\\images\\nand.img", L"E:\\last\\old.img");
  EXPECT_EQ(in_field.folder, L"D:\\images");
  EXPECT_EQ(in_field.file_name, L"nand.img");
  EXPECT_EQ(in_field.default_extension, L"img");  // "nand" typed becomes nand.img
  ASSERT_EQ(in_field.file_types.size(), 2u);
  EXPECT_EQ(in_field.file_types[0].first, L"Image files (*.img;*.bin)");
  EXPECT_EQ(in_field.file_types[0].second, L"*.img;*.bin");
  EXPECT_EQ(in_field.file_types[1].first, L"All files");
  EXPECT_EQ(in_field.file_types[1].second, L"*.*");

  // A field without a folder: where the last output was.
  const SaveDialogSetup bare = save_dialog_setup(L"new.img", L"E:\\last\\old.img");
  EXPECT_EQ(bare.folder, L"E:\\last");
  EXPECT_EQ(bare.file_name, L"new.img");
  // The dialog's last output is the output it opened with (none at the first start) until an
  // output is picked; each dialog keeps its own.
  set(IDC_OUTPUT_BROWSE, L"new.img");
  EXPECT_EQ(output_save_setup(dialog_).folder, L"");
  EXPECT_EQ(output_save_setup(dialog_).file_name, L"new.img");
  set_browse_picker(dialog_, [](HWND, BrowseMode, const std::wstring&) { return std::wstring(L"F:\\picked\\a.img"); });
  SendMessageW(item(IDC_OUTPUT_BROWSE_BUTTON), BM_CLICK, 0, 0);
  set(IDC_OUTPUT_BROWSE, L"");
  EXPECT_EQ(output_save_setup(dialog_).folder, L"F:\\picked");
  ASSERT_NO_FATAL_FAILURE(reopen_dialog());
  set(IDC_OUTPUT_BROWSE, L"");
  EXPECT_EQ(output_save_setup(dialog_).folder, L"");
}

// --- System menu and about box ------------------------------------------------------------

TEST_F(DialogTest, SystemMenuEndsWithTheAboutEntryThatShowsTheAboutBox) {
  const HMENU menu = GetSystemMenu(dialog_, FALSE);
  ASSERT_NE(menu, nullptr);
  const int count = GetMenuItemCount(menu);
  ASSERT_GE(count, 2);
  EXPECT_EQ(GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
  wchar_t text[64] = {};
  GetMenuStringW(menu, count - 1, text, static_cast<int>(std::size(text)), MF_BYPOSITION);
  EXPECT_STREQ(text, L"&About Dovrel...");
  MENUITEMINFOW separator{};
  separator.cbSize = sizeof separator;
  separator.fMask = MIIM_FTYPE;
  ASSERT_TRUE(GetMenuItemInfoW(menu, count - 2, TRUE, &separator));
  EXPECT_TRUE(separator.fType & MFT_SEPARATOR);

  // The about box is modal: a timer inside its loop reads it and closes it.
  static std::vector<std::wstring> seen;
  seen.clear();
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    const HWND about = FindWindowW(L"#32770", L"About Dovrel");
    if (about == nullptr || !IsWindowVisible(about)) return;
    for (HWND child = GetWindow(about, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      seen.push_back(text_of(child));
    }
    SendMessageW(about, WM_COMMAND, IDOK, 0);
  });
  SendMessageW(dialog_, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
  KillTimer(nullptr, timer);
  const std::wstring version = L"Dovrel, Version " + std::wstring(L"" DOVREL_VERSION_WIDE);
  EXPECT_NE(std::find(seen.begin(), seen.end(), version), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), L"OK"), seen.end());
  EXPECT_EQ(ended_with(dialog_), 0);  // the main dialog goes on
}

// --- Keyboard -----------------------------------------------------------------------------

struct KeyCase {
  const char* what;
  int focus;
  WPARAM key;
  INT_PTR ended;   // 0: the dialog goes on
  size_t boxes;
};

TEST_F(DialogTest, EnterKeepsTheDialogAndWhatWasTypedButPressesAFocusedButton) {
  const KeyCase cases[] = {
      {"Enter in the label field", IDC_LABEL, VK_RETURN, 0, 0},
      {"Enter in the source field", IDC_SOURCE_BROWSE, VK_RETURN, 0, 0},
      {"Enter in the offset field", IDC_OFFSET, VK_RETURN, 0, 0},
      {"Enter on the size list", IDC_SIZE_LIST, VK_RETURN, 0, 0},
      {"Enter on the check box", IDC_CHECKSUM, VK_RETURN, 0, 0},
      {"Enter on Make presses Make", IDC_MAKE, VK_RETURN, 0, 1},
      {"Enter on Cancel ends it", IDCANCEL, VK_RETURN, IDCANCEL, 0},
      {"Escape ends it", IDC_OFFSET, VK_ESCAPE, IDCANCEL, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(reopen_dialog());
    set(IDC_LABEL, L"TYPED");
    key(item(c.focus), c.key);
    EXPECT_EQ(ended_with(dialog_), c.ended);
    EXPECT_EQ(boxes_.size(), c.boxes);
    EXPECT_EQ(text_of(item(IDC_LABEL)), L"TYPED");
    if (c.ended == 0) {
      EXPECT_TRUE(IsWindowVisible(dialog_));
    }
  }
  // The window's close box ends it too when no build runs.
  ASSERT_NO_FATAL_FAILURE(reopen_dialog());
  SendMessageW(dialog_, WM_CLOSE, 0, 0);
  pump();
  EXPECT_EQ(ended_with(dialog_), IDCANCEL);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DialogTest, TabGoesTopToBottomLeftToRightFromTheSourceField) {
  const int order[] = {IDC_SOURCE_BROWSE, IDC_SOURCE_BROWSE_BUTTON, IDC_OUTPUT_BROWSE,
                       IDC_OUTPUT_BROWSE_BUTTON, IDC_SIZE_LIST, IDC_CHECKSUM, IDC_LABEL,
                       IDC_OFFSET, IDC_MAKE, IDCANCEL, IDC_SOURCE_BROWSE};
  EXPECT_EQ(GetFocus(), item(IDC_SOURCE_BROWSE));
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    SCOPED_TRACE(::testing::Message() << "Tab from " << order[i]);
    key(item(order[i]), VK_TAB);
    EXPECT_EQ(GetFocus(), item(order[i + 1]));
  }
  // Shift+Tab goes back the same way.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_SHIFT] |= 0x80;
  SetKeyboardState(keys);
  key(item(IDC_OUTPUT_BROWSE), VK_TAB);
  keys[VK_SHIFT] &= 0x7F;
  SetKeyboardState(keys);
  EXPECT_EQ(GetFocus(), item(IDC_SOURCE_BROWSE_BUTTON));
}

TEST_F(DialogTest, OffsetFieldTakesDigitsOnly) {
  set(IDC_OFFSET, L"");
  SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDC_OFFSET)), TRUE);
  for (wchar_t typed : {L'1', L'x', L'2'}) SendMessageW(item(IDC_OFFSET), WM_CHAR, typed, 0);
  EXPECT_EQ(text_of(item(IDC_OFFSET)), L"12");
}

// --- Make ---------------------------------------------------------------------------------

// The pixels of a progress bar drawn in the colour of its chunks, read from the screen.
int bar_chunk_pixels(HWND bar) {
  RECT inside{};
  GetWindowRect(bar, &inside);
  InflateRect(&inside, -2, -2);
  return count_pixels(bar, inside, GetSysColor(COLOR_HIGHLIGHT)).same;
}


std::wstring temp_folder(const wchar_t* name) {
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  const std::filesystem::path folder = std::filesystem::path(base) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.wstring();
}

struct MakeCase {
  const char* what;
  std::wstring source, output;
  std::wstring shown;   // the whole text, or its start when `prefix`
  bool prefix;
  UINT icon;
};

TEST_F(DialogTest, MakeShowsEachMessageInABoxOnTheWindowsThreadUnderTheBusyCursor) {
  const std::wstring work = temp_folder(L"dovrel-dialog-test");
  const std::wstring source = work + L"\\source";
  std::filesystem::create_directories(source + L"\\docs");
  std::ofstream(std::filesystem::path(source + L"\\docs\\Readme.txt")) << "Dovrel\r\n";
  const std::wstring output = work + L"\\nand.img";

  const MakeCase cases[] = {
      {"defaults", L"", L"", L"Please select source directory!", false, MB_ICONERROR},
      {"no output", source, L"", L"Please select output file !", false, MB_ICONERROR},
      {"output in the source folder", source, source + L"\\nand.img",
       L"Error : Please select other Directory for destination! The output file \"" + source +
           L"\\nand.img\" lies in the source directory.", false, MB_ICONERROR},
      {"missing source", work + L"\\none", output, L"Source directory \"" + work + L"\\none\"",
       true, MB_ICONERROR},
      {"output folder missing", source, work + L"\\none\\nand.img",
       L"can not create \"" + work + L"\\none\\nand.img\"", true, MB_ICONERROR},
      {"good build", source, output, L"\"" + output + L"\" was generated", false,
       MB_ICONINFORMATION},
  };
  for (const MakeCase& c : cases) {
    SCOPED_TRACE(c.what);
    boxes_.clear();
    set(IDC_SOURCE_BROWSE, c.source);
    set(IDC_OUTPUT_BROWSE, c.output);
    on_box_ = [this] {
      // The box stays up a while, as for a user: the bar behind it is drawn as it is then.
      const DWORD until = GetTickCount() + 300;
      while (GetTickCount() < until) {
        pump();
        Sleep(10);
      }
      UpdateWindow(item(IDC_PROGRESS_BAR));
    };
    press_make();
    ASSERT_EQ(boxes_.size(), 1u);
    const SeenBox& box = boxes_.front();
    if (c.prefix) {
      EXPECT_EQ(box.text.rfind(c.shown, 0), 0u);
    } else {
      EXPECT_EQ(box.text, c.shown);
    }
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | c.icon));
    EXPECT_TRUE(box.busy);
    EXPECT_TRUE(box.busy_cursor);
    EXPECT_TRUE(box.on_window_thread);
    if (c.icon == MB_ICONERROR) {
      UpdateWindow(item(IDC_PROGRESS_BAR));
      EXPECT_EQ(bar_chunk_pixels(item(IDC_PROGRESS_BAR)), 0) << "a failed build's bar is drawn empty";
    }
    EXPECT_FALSE(build_is_busy(dialog_));
    EXPECT_FALSE(build_running(dialog_));
    EXPECT_EQ(ended_with(dialog_), 0);
  }
  // The fields keep what was typed; the image is there.
  EXPECT_EQ(text_of(item(IDC_SOURCE_BROWSE)), source);
  EXPECT_EQ(std::filesystem::file_size(output) % 512, 0u);

  // With the checksum, a larger target and another label, the image grows by four bytes.
  SendMessageW(item(IDC_SIZE_LIST), CB_SETCURSEL, 3, 0);  // 32
  CheckDlgButton(dialog_, IDC_CHECKSUM, BST_CHECKED);
  set(IDC_LABEL, L"TESTLBL");
  boxes_.clear();
  press_make();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  EXPECT_EQ(std::filesystem::file_size(output) % 512, 4u);
  std::ifstream image(std::filesystem::path(output), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(image)), {});
  EXPECT_NE(bytes.find("TESTLBL    "), std::string::npos);
  image.close();

  // A source file that another program holds without sharing stops the import.
  const HANDLE held = CreateFileW((source + L"\\docs\\Readme.txt").c_str(), GENERIC_READ, 0,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  boxes_.clear();
  press_make();
  CloseHandle(held);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
  EXPECT_NE(boxes_[0].text.find(L"Readme.txt"), std::wstring::npos);
  std::filesystem::remove_all(work);
}

// The image a script compares with the Linux command line's: the dialog's fields set from the
// environment, Make pressed, the message read.
TEST_F(DialogTest, MakesTheImageAScriptAsksFor) {
  const char* source = std::getenv("DOVREL_DIALOG_SOURCE");
  const char* output = std::getenv("DOVREL_DIALOG_OUTPUT");
  if (source == nullptr || output == nullptr) GTEST_SKIP() << "no DOVREL_DIALOG_SOURCE/OUTPUT";
  const std::wstring wide_source(source, source + std::strlen(source));
  const std::wstring wide_output(output, output + std::strlen(output));
  set(IDC_SOURCE_BROWSE, wide_source);
  set(IDC_OUTPUT_BROWSE, wide_output);
  SendMessageW(item(IDC_SIZE_LIST), CB_SETCURSEL, 3, 0);  // 32
  CheckDlgButton(dialog_, IDC_CHECKSUM, BST_CHECKED);
  press_make();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, L"\"" + wide_output + L"\" was generated");
}

// --- A build on the worker ------------------------------------------------------------------

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A tree whose files take several pieces to copy: a build can be held inside the first one.
std::wstring large_tree(const std::wstring& work) {
  const std::filesystem::path source = std::filesystem::path(work) / "source";
  std::filesystem::create_directories(source / "docs");
  write_bytes(source / "docs" / "Readme.txt", std::string(100, 'r'));
  write_bytes(source / "big.bin", std::string(3 * 1024 * 1024 + 17, 'b'));
  write_bytes(source / "second.bin", std::string(2 * 1024 * 1024, 's'));
  std::filesystem::create_directories(std::filesystem::path(work) / "out");
  return source.wstring();
}

std::vector<std::wstring> entries_of(const std::filesystem::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().wstring());
  }
  return names;
}

class SilentNotifier final : public BuildNotifier {
 public:
  void notify(MessageKind, const std::string&) override {}
};

RECT placed_in(HWND dialog, HWND control) {
  RECT placed{};
  GetWindowRect(control, &placed);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&placed), 2);
  return {placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top};
}

bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

const int Locked[] = {IDC_SOURCE_BROWSE, IDC_SOURCE_BROWSE_BUTTON, IDC_OUTPUT_BROWSE,
                      IDC_OUTPUT_BROWSE_BUTTON, IDC_SIZE_LIST, IDC_CHECKSUM,
                      IDC_LABEL, IDC_OFFSET, IDC_MAKE};

TEST_F(DialogTest, BuildShowsProgressWhileTheWindowGoesOnAndCancelStopsIt) {
  const testing::FixedClock clock;
  const std::wstring work = temp_folder(L"dovrel-dialog-progress");
  const std::wstring source = large_tree(work);
  const std::filesystem::path output = std::filesystem::path(work) / "out" / "nand.img";
  const std::string older = "an older image, to be kept by a stopped build";
  write_bytes(output, older);
  set(IDC_SOURCE_BROWSE, source);
  set(IDC_OUTPUT_BROWSE, output.wstring());
  SendMessageW(item(IDC_SIZE_LIST), CB_SETCURSEL, 2, 0);  // 16
  CheckDlgButton(dialog_, IDC_CHECKSUM, BST_CHECKED);
  EXPECT_EQ(item(IDC_PROGRESS_BAR), nullptr);  // the template alone, until the first build

  {
    testing::WriteGate gate(2);  // the second piece of big.bin
    set_host_files(dialog_, gate.host_files());
    SendMessageW(dialog_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(IDC_MAKE)), TRUE);
    SendMessageW(item(IDC_MAKE), BM_CLICK, 0, 0);
    ASSERT_TRUE(pump_until([&] { return gate.held(); }));

    // The strip below the buttons, in dialog units; the template's controls stay where they are.
    // A dialog that grew for a text (NoTextIsCut) has the strip as wide, and Cancel, right of
    // where it grew, moved along.
    const LONG grown = grown_by(dialog_);
    const auto wider = [grown](RECT units) { units.right += grown; return units; };
    const auto moved = [grown](RECT units) { units.left += grown; return units; };
    RECT client{};
    GetClientRect(dialog_, &client);
    EXPECT_EQ(client.bottom, dialog_rect(0, 0, 321, 215).bottom);
    EXPECT_EQ(client.right, dialog_rect(0, 0, 321, 215).right + grown);
    const HWND bar = item(IDC_PROGRESS_BAR);
    const HWND line = item(IDC_PROGRESS_TEXT);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(same_rect(placed_in(dialog_, bar), wider(dialog_units(7, 184, 307, 10))));
    EXPECT_TRUE(same_rect(placed_in(dialog_, line), wider(dialog_units(7, 197, 307, 8))));
    EXPECT_TRUE(same_rect(placed_in(dialog_, item(IDC_MAKE)), dialog_units(86, 164, 50, 14)));
    EXPECT_TRUE(same_rect(placed_in(dialog_, item(IDCANCEL)), moved(dialog_units(183, 164, 50, 14))));
    EXPECT_TRUE(GetWindowLongPtrW(line, GWL_STYLE) & SS_PATHELLIPSIS);

    // The window goes on while the worker is inside big.bin: the bar and the line follow it.
    ASSERT_TRUE(pump_until([&] { return SendMessageW(bar, PBM_GETPOS, 0, 0) > 0; }));
    EXPECT_LT(SendMessageW(bar, PBM_GETPOS, 0, 0), 1000);
    UpdateWindow(bar);
    EXPECT_GT(bar_chunk_pixels(bar), 0) << "the share done is drawn";
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 1000);
    ASSERT_TRUE(pump_until([&] {
      const std::wstring shown = text_of(line);
      return shown.size() > 7 && shown.compare(shown.size() - 7, 7, L"big.bin") == 0;
    }));
    for (const int id : Locked) EXPECT_FALSE(IsWindowEnabled(item(id))) << id;
    EXPECT_TRUE(IsWindowEnabled(item(IDCANCEL)));
    EXPECT_EQ(GetFocus(), item(IDCANCEL));  // Make had it, then was locked
    EXPECT_TRUE(build_running(dialog_));
    SendMessageW(dialog_, WM_SETCURSOR, reinterpret_cast<WPARAM>(dialog_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_APPSTARTING));

    // Cancel stops the build and leaves the dialog open.
    SendMessageW(item(IDCANCEL), BM_CLICK, 0, 0);
    pump();
    EXPECT_EQ(ended_with(dialog_), 0);
    EXPECT_TRUE(build_running(dialog_));
    EXPECT_EQ(text_of(line), L"Stopping...");
    EXPECT_TRUE(boxes_.empty());
    gate.release();
    ASSERT_TRUE(finish_build());
    set_host_files(dialog_, {});  // the next build writes past no gate
  }
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, wide_text(stopped_text(utf8_text(output.wstring()))));
  EXPECT_EQ(boxes_[0].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  EXPECT_TRUE(boxes_[0].on_window_thread);
  // No half-made image: the older output keeps every byte, no temporary file is left.
  EXPECT_EQ(read_bytes(output), older);
  EXPECT_EQ(entries_of(output.parent_path()), std::vector<std::wstring>{L"nand.img"});
  EXPECT_EQ(text_of(item(IDC_RESULT_TEXT)), L"Stopped.");
  EXPECT_TRUE(IsWindowVisible(item(IDC_RESULT_TEXT)));
  EXPECT_FALSE(IsWindowVisible(item(IDC_PROGRESS_TEXT)));
  EXPECT_EQ(SendMessageW(item(IDC_PROGRESS_BAR), PBM_GETPOS, 0, 0), 0);
  EXPECT_EQ(bar_chunk_pixels(item(IDC_PROGRESS_BAR)), 0) << "the bar is drawn empty";
  for (const int id : Locked) EXPECT_TRUE(IsWindowEnabled(item(id))) << id;
  EXPECT_EQ(GetFocus(), item(IDC_MAKE));

  // Make again: the same bytes as a build without the dialog, and the summary on the line.
  boxes_.clear();
  press_make();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, L"\"" + output.wstring() + L"\" was generated");
  const std::string from_dialog = read_bytes(output);
  std::filesystem::remove(output);
  ImageBuildRequest request;
  request.source_folder = utf8_text(source);
  request.output_file = utf8_text(output.wstring());
  request.target_size_text = "16";
  request.add_checksum = true;
  request.volume_label = "MERIDOX";
  request.start_offset_text = "1";
  SilentNotifier silent;
  BuildSummary summary;
  ASSERT_EQ(make_image(request, silent, nullptr, &summary), BuildOutcome::Generated);
  EXPECT_EQ(read_bytes(output), from_dialog);
  EXPECT_EQ(text_of(item(IDC_RESULT_TEXT)), wide_text(build_summary_text(summary)));
  EXPECT_EQ(SendMessageW(item(IDC_PROGRESS_BAR), PBM_GETPOS, 0, 0), 1000);
  RECT client{};
  GetClientRect(dialog_, &client);
  EXPECT_EQ(client.bottom, dialog_rect(0, 0, 321, 215).bottom);  // grown once only
  EXPECT_EQ(client.right, dialog_rect(0, 0, 321, 215).right + grown_by(dialog_));
  std::filesystem::remove_all(work);
}

struct CloseCase {
  const char* what;
  bool escape;  // else the window's close button (or Alt+F4)
};

TEST_F(DialogTest, ClosingDuringABuildAsksAndEndsOnceTheBuildHasStopped) {
  const std::wstring work = temp_folder(L"dovrel-dialog-close");
  const std::wstring source = large_tree(work);
  const std::filesystem::path out = std::filesystem::path(work) / "out";
  for (const CloseCase& c : {CloseCase{"Escape", true}, CloseCase{"close button", false}}) {
    SCOPED_TRACE(c.what);
    const auto close = [&] { close_dialog(dialog_, c.escape); };
    {
      testing::WriteGate gate(2);
      ASSERT_NO_FATAL_FAILURE(make_held(source, out, gate));
      // No: the build goes on, and so does the dialog.
      answer_ = IDNO;
      close();
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].text, L"A build is running. Stop it and close?");
      EXPECT_EQ(boxes_[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
      EXPECT_EQ(ended_with(dialog_), 0);
      EXPECT_TRUE(build_running(dialog_));
      EXPECT_NE(text_of(item(IDC_PROGRESS_TEXT)), L"Stopping...");
      // Yes: the build stops; the dialog waits for its clean-up, never ended under the worker.
      answer_ = IDYES;
      close();
      EXPECT_EQ(boxes_.size(), 2u);
      EXPECT_EQ(ended_with(dialog_), 0);
      EXPECT_TRUE(build_running(dialog_));
      gate.release();
      ASSERT_TRUE(finish_build());
    }
    EXPECT_EQ(ended_with(dialog_), IDCANCEL);
    EXPECT_EQ(boxes_.size(), 2u) << "the user is leaving: no box says the build was stopped";
    EXPECT_TRUE(entries_of(out).empty());
  }

  // Destroyed before its window served the build once: the worker stops and says nothing.
  DestroyWindow(dialog_);
  boxes_.clear();
  dialog_ = create_dialog();
  ASSERT_NE(dialog_, nullptr);
  set(IDC_SOURCE_BROWSE, source);
  set(IDC_OUTPUT_BROWSE, (out / "nand.img").wstring());
  SendMessageW(item(IDC_SIZE_LIST), CB_SETCURSEL, 2, 0);
  SendMessageW(item(IDC_MAKE), BM_CLICK, 0, 0);
  EXPECT_TRUE(build_running(dialog_));
  DestroyWindow(dialog_);
  dialog_ = nullptr;
  pump();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(entries_of(out).empty());
  std::filesystem::remove_all(work);
}

// Every way out of a build meeting the image's end or a stop: the dialog ends or stays as the
// answer says, never left locked with a build that is over.
struct LandingCase {
  const char* what;
  bool escape;        // closing by Escape, else by the close button
  int answer;         // IDYES or IDNO; 0: "Cancel" first, then closing, which asks nothing
  INT_PTR ended;      // what the dialog ended with; 0: it stays
  size_t boxes;       // boxes seen in all, the question included
  bool image;         // the image is there afterwards
};

TEST_F(DialogTest, ClosingAsTheImageLandsOrWhileTheBuildStopsEndsOrStaysAsAnswered) {
  const std::wstring work = temp_folder(L"dovrel-dialog-landing");
  const std::wstring source = large_tree(work);
  const std::filesystem::path out = std::filesystem::path(work) / "out";
  const LandingCase cases[] = {
      {"image lands under the question, Yes by the close button", false, IDYES, IDCANCEL, 1, true},
      {"image lands under the question, Yes by Escape", true, IDYES, IDCANCEL, 1, true},
      {"image lands under the question, No: its box comes after", false, IDNO, 0, 2, true},
      {"Cancel, then the close button: ended once stopped, unasked", false, 0, IDCANCEL, 0, false},
  };
  for (const LandingCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const auto close = [&] { close_dialog(dialog_, c.escape); };
    testing::WriteGate gate(2);
    ASSERT_NO_FATAL_FAILURE(make_held(source, out, gate));
    if (c.answer == 0) {
      SendMessageW(item(IDCANCEL), BM_CLICK, 0, 0);
      EXPECT_EQ(text_of(item(IDC_PROGRESS_TEXT)), L"Stopping...");
      close();
      gate.release();
    } else {
      answer_ = c.answer;
      bool landed = false;
      on_box_ = [&] {
        // The image is finished and the build waits for its "was generated" box, which stays
        // back while the question is up; the window goes on meanwhile.
        gate.release();
        ASSERT_TRUE(pump_until([&] { return build_waits(dialog_); }));
        ASSERT_TRUE(pump_until([&] { return text_of(item(IDC_PROGRESS_TEXT)) == L"Finishing the image..."; }));
        EXPECT_EQ(boxes_.size(), 1u);
        EXPECT_FALSE(IsWindowEnabled(item(IDC_MAKE)));
        landed = true;
      };
      close();
      EXPECT_TRUE(landed);
    }
    ASSERT_TRUE(finish_build());
    pump();
    EXPECT_EQ(ended_with(dialog_), c.ended);
    EXPECT_EQ(boxes_.size(), c.boxes);
    if (c.boxes == 2) {
      EXPECT_EQ(boxes_[1].type, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
      EXPECT_NE(boxes_[1].text.find(L" was generated"), std::wstring::npos);
    }
    if (c.ended == 0) {
      for (const int id : {IDC_SOURCE_BROWSE, IDC_OUTPUT_BROWSE, IDC_SIZE_LIST, IDC_CHECKSUM, IDC_LABEL,
                           IDC_OFFSET, IDC_MAKE}) {
        EXPECT_TRUE(IsWindowEnabled(item(id))) << id;
      }
    }
    EXPECT_EQ(entries_of(out).empty(), !c.image);
  }
  std::filesystem::remove_all(work);
}

struct FailedCheckCase {
  const char* what;
  int field;  // given `value`
  const wchar_t* value;
};

// A check that fails: "Failed." behind its box, the focus in the field to fix, the line gone once
// a field changes.
TEST_F(DialogTest, AFailedCheckSaysSoBehindItsBoxAndFocusesTheFieldToFix) {
  const std::wstring work = temp_folder(L"dovrel-dialog-check");
  std::filesystem::create_directories(std::filesystem::path(work) / "src");
  const FailedCheckCase cases[] = {
      {"no source", IDC_SOURCE_BROWSE, L""},
      {"no output", IDC_OUTPUT_BROWSE, L""},
      {"label refused", IDC_LABEL, L"A*B"},
      {"offset leaves no room", IDC_OFFSET, L"4"},
  };
  for (const FailedCheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(reopen_dialog());
    set(IDC_SOURCE_BROWSE, work + L"\\src");
    set(IDC_OUTPUT_BROWSE, work + L"\\out\\nand.img");
    set(c.field, c.value);
    std::wstring behind_box;
    on_box_ = [&] { behind_box = text_of(item(IDC_RESULT_TEXT)); };
    press_make();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_EQ(behind_box, L"Failed.");
    EXPECT_TRUE(IsWindowVisible(item(IDC_RESULT_TEXT)));
    EXPECT_FALSE(IsWindowVisible(item(IDC_PROGRESS_TEXT)));
    EXPECT_EQ(GetFocus(), item(c.field));
    set(IDC_LABEL, L"OTHER");
    pump();
    EXPECT_EQ(text_of(item(IDC_RESULT_TEXT)), L"");
  }
  std::filesystem::remove_all(work);
}

}  // namespace
}  // namespace dovrel

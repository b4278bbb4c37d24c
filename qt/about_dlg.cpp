/*
 * Builds a small fixed-size modal box whose child widgets are placed once, in the constructor,
 * from dialog units converted to pixels.
 */
#include "qt/about_dlg.h"

#include <QLabel>
#include <QPushButton>

#include "qt/app_icon.h"
#include "qt/dialog_units.h"

namespace dovrel {

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("CAboutDlg"));
  setWindowTitle(QStringLiteral("About Dovrel"));
  setFont(dialog_font());
  // Must follow setFont: font() would otherwise still give the inherited font, and the rectangles
  // would not match the text drawn.
  const DialogBaseUnits units = dialog_base_units(font());
  // The classic small about box, in dialog units like the main dialog.
  setFixedSize(dialog_size(190, 62, units));

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("about_icon"));
  constexpr int IconPixels = 32;
  picture->setPixmap(application_icon().pixmap(IconPixels, IconPixels));
  const QRect icon_rect = dialog_rect(14, 14, 21, 20, units);
  // Only the position scales; the label keeps the pixmap's 32 pixels. With base units of 6 by 13
  // the converted size would be 32 by 33.
  picture->setGeometry(icon_rect.x(), icon_rect.y(), IconPixels, IconPixels);

  auto* version = new QLabel(QStringLiteral("Dovrel, Version " DOVREL_VERSION), this);
  version->setObjectName(QStringLiteral("about_version"));
  version->setTextFormat(Qt::PlainText);
  version->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  version->setGeometry(dialog_rect(42, 14, 134, 8, units));

  auto* copyright = new QLabel(QStringLiteral("Copyright (C) 2026 The Dovrel authors"), this);
  copyright->setTextFormat(Qt::PlainText);
  copyright->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  copyright->setGeometry(dialog_rect(42, 26, 134, 8, units));

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("about_ok"));
  ok->setDefault(true);
  // Ends at 183 and 55 units, leaving 7 to the right and bottom edges.
  ok->setGeometry(dialog_rect(133, 41, 50, 14, units));
  // Accepting ends the exec() loop in show_about.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  ok->setFocus();
}

}  // namespace dovrel

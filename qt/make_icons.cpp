// Draws the application icon, a stylised NAND flash chip, at every size the application ships,
// and packs the same pictures into an .ico for the Windows executable.
//
//   dovrel_make_icons <output folder>
//
// Writes icons/dovrel_<size>.png and dovrel.ico into the folder. The results are committed; this
// program only runs when the picture changes.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <cstdio>
#include <vector>

namespace {

constexpr int Sizes[] = {256, 128, 96, 72, 64, 48, 32, 24, 16};

// The picture in a 256-unit square, scaled to `size`.
QImage draw_icon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 256.0, size / 256.0);

  // Fewer, wider pins where eight per side would blur into one grey band.
  const int pins = size >= 48 ? 8 : 4;
  const QRectF body(60, 20, 136, 216);
  const qreal pitch = body.height() / pins;
  const qreal pin_height = pitch * 0.55;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xC8, 0xCC, 0xD2));
  for (int i = 0; i < pins; ++i) {
    const qreal y = body.top() + pitch * i + (pitch - pin_height) / 2;
    painter.drawRect(QRectF(28, y, 40, pin_height));
    painter.drawRect(QRectF(188, y, 40, pin_height));
  }

  QLinearGradient shade(body.topLeft(), body.bottomRight());
  shade.setColorAt(0.0, QColor(0x3A, 0x42, 0x4E));
  shade.setColorAt(1.0, QColor(0x1C, 0x21, 0x28));
  painter.setBrush(shade);
  painter.setPen(QPen(QColor(0x10, 0x13, 0x17), 4));
  painter.drawRoundedRect(body, 12, 12);

  // Pin 1 mark.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xE8, 0xEC, 0xF0));
  painter.drawEllipse(QPointF(90, 50), 12, 12);

  // The volume inside: three stacked blocks, the top one lit.
  const QColor lit(0xF2, 0x9B, 0x1E);
  const QColor dim(0x5B, 0xA4, 0xD8);
  const qreal block_left = 92;
  const qreal block_width = 72;
  const qreal block_height = 34;
  for (int i = 0; i < 3; ++i) {
    painter.setBrush(i == 0 ? lit : dim);
    painter.drawRoundedRect(QRectF(block_left, 96 + i * 44, block_width, block_height), 6, 6);
  }
  return image;
}

QByteArray png_bytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

void append_le16(QByteArray& out, quint16 value) {
  const quint16 le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

void append_le32(QByteArray& out, quint32 value) {
  const quint32 le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// An icon file whose images are stored as PNG, which Windows reads since Vista.
QByteArray ico_bytes(const std::vector<QByteArray>& pngs, const std::vector<int>& sizes) {
  QByteArray out;
  append_le16(out, 0);  // reserved
  append_le16(out, 1);  // icon
  append_le16(out, static_cast<quint16>(pngs.size()));
  quint32 offset = 6 + 16 * static_cast<quint32>(pngs.size());
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    const int size = sizes[i];
    out.append(static_cast<char>(size >= 256 ? 0 : size));  // 0 stands for 256
    out.append(static_cast<char>(size >= 256 ? 0 : size));
    out.append('\0');  // no palette
    out.append('\0');  // reserved
    append_le16(out, 1);   // planes
    append_le16(out, 32);  // bits per pixel
    append_le32(out, static_cast<quint32>(pngs[i].size()));
    append_le32(out, offset);
    offset += static_cast<quint32>(pngs[i].size());
  }
  for (const QByteArray& png : pngs) out.append(png);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: dovrel_make_icons <output folder>\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(QStringLiteral("icons"))) {
    std::fprintf(stderr, "cannot create the icons folder\n");
    return 1;
  }
  std::vector<QByteArray> pngs;
  std::vector<int> sizes;
  for (const int size : Sizes) {
    const QImage image = draw_icon(size);
    const QString path = folder.filePath(QStringLiteral("icons/dovrel_%1.png").arg(size));
    if (!image.save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
    pngs.push_back(png_bytes(image));
    sizes.push_back(size);
  }
  QFile ico(folder.filePath(QStringLiteral("dovrel.ico")));
  if (!ico.open(QIODevice::WriteOnly) || ico.write(ico_bytes(pngs, sizes)) < 0) {
    std::fprintf(stderr, "cannot write dovrel.ico\n");
    return 1;
  }
  return 0;
}

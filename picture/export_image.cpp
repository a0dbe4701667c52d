/*
 * Builds the export picture in memory and encodes pictures as PNG. The canvas pixels go in first,
 * the fix overlay is painted over them, and a caption made from the same view settings fills a
 * strip added below. Saving encodes the whole PNG before the file is touched, so a failed encoding
 * leaves an earlier file alone.
 */
#include "picture/export_image.h"

#include <QBuffer>
#include <QPainter>
#include <cmath>

#include "geometry/angles.h"
#include "platform/io_error.h"
#include "platform/number_text.h"
#include "platform/file_replacer.h"

namespace skylarcs {

namespace {

constexpr int kCaptionHeight = 20;

std::string Degrees(long double radians, char positive, char negative) {
  const long double degrees = RadToDeg(radians);
  return FloatToStrF(std::fabs(degrees), 2) + " " + (degrees < 0 ? negative : positive);
}

}  // namespace

std::string ExportCaption(const MapViewSettings& view, long double rtwTime) {
  // A ZoomScale of 180 reads as zoom 1, one of 360 as zoom 2.
  return std::string(view.Zoomed ? "Zoomed Disc" : "Full World") + ", centre " + Degrees(view.CentreLat, 'N', 'S') +
         " " + Degrees(view.CentreLon, 'E', 'W') + ", zoom " + FloatToStrF(view.ZoomScale / 180, 1) + ", RTW time " +
         FloatToStrF(rtwTime, 1) + " ms";
}

QImage ExportImage(const Canvas& canvas, const MapViewSettings& view, long double rtwTime,
                   const std::vector<FixCandidate>& candidates, int selected,
                   const std::vector<StationMark>& stations, const QFont& font) {
  QImage image(Canvas::Width, Canvas::Height + kCaptionHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  // The canvas holds 0x00BBGGRR, which is RGBX byte order in memory.
  const QImage map(reinterpret_cast<const uchar*>(canvas.Pixels().data()), Canvas::Width, Canvas::Height,
                   Canvas::Width * 4, QImage::Format_RGBX8888);
  QPainter painter(&image);
  // `map` only wraps the canvas's memory, so the canvas must stay alive and unchanged until this
  // is drawn.
  painter.drawImage(0, 0, map);
  // Labels and ellipses near the lower edge would otherwise run into the caption strip.
  painter.setClipRect(0, 0, Canvas::Width, Canvas::Height);
  PaintFixOverlay(painter, font, view, candidates, selected, stations);
  painter.setClipping(false);
  painter.setPen(Qt::black);
  painter.drawLine(0, Canvas::Height, Canvas::Width - 1, Canvas::Height);
  painter.setFont(font);
  painter.drawText(QRect(4, Canvas::Height + 1, Canvas::Width - 8, kCaptionHeight - 1), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(ExportCaption(view, rtwTime)));
  return image;
}

void SavePngFile(const QImage& image, const std::string& fileName) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw ECreateError(fileName);
  SaveWholeFile(fileName, bytes.toStdString());
}

}  // namespace skylarcs

#include "ui/export_files.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cctype>

#include "export/geo_export.h"
#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "platform/io_error.h"
#include "platform/text_file.h"
#include "platform/number_text.h"
#include "platform/qt/dialogs.h"
#include "tables/position_line.h"

namespace skylarcs {

const char* const ExportFilters[3] = {"GeoJSON (*.geojson)", "KML (*.kml)", "PNG image (*.png)"};

std::function<bool(std::string&, int&)> ExportDialogHook;

namespace {

const char* const kExtensions[3] = {"geojson", "kml", "png"};
constexpr int kCaptionHeight = 20;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Degrees(long double radians, char positive, char negative) {
  const long double degrees = RadToDeg(radians);
  return FloatToStrF(std::fabs(degrees), 2) + " " + (degrees < 0 ? negative : positive);
}

}  // namespace

ExportFormat FormatOfName(const std::string& fileName, ExportFormat fallback) {
  const std::string suffix = Lower(QFileInfo(QFile::decodeName(fileName.c_str())).suffix().toStdString());
  if (suffix == "geojson" || suffix == "json") return ExportFormat::GeoJson;
  if (suffix == "kml") return ExportFormat::Kml;
  if (suffix == "png") return ExportFormat::Png;
  return fallback;
}

std::string ExportCaption(const MapViewSettings& view, long double rtwTime) {
  return std::string(view.Zoomed ? "Zoomed Disc" : "Full World") + ", centre " + Degrees(view.CentreLat, 'N', 'S') +
         " " + Degrees(view.CentreLon, 'E', 'W') + ", zoom " + FloatToStrF(view.ZoomScale / 180, 1) + ", RTW time " +
         FloatToStrF(rtwTime, 1) + " ms";
}

QImage ExportImage(const Canvas& canvas, const std::vector<FixCandidate>& candidates, int selected,
                   const std::vector<TFixBox::StationMark>& stations, const QFont& font, const std::string& caption) {
  QImage image(Canvas::Width, Canvas::Height + kCaptionHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  // The canvas holds 0x00BBGGRR, which is RGBX byte order in memory.
  const QImage map(reinterpret_cast<const uchar*>(canvas.Pixels().data()), Canvas::Width, Canvas::Height,
                   Canvas::Width * 4, QImage::Format_RGBX8888);
  QPainter painter(&image);
  painter.drawImage(0, 0, map);
  painter.setClipRect(0, 0, Canvas::Width, Canvas::Height);
  PaintFixOverlay(painter, font, candidates, selected, stations);
  painter.setClipping(false);
  painter.setPen(Qt::black);
  painter.drawLine(0, Canvas::Height, Canvas::Width - 1, Canvas::Height);
  painter.setFont(font);
  painter.drawText(QRect(4, Canvas::Height + 1, Canvas::Width - 8, kCaptionHeight - 1), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(caption));
  return image;
}

void SavePngFile(const QImage& image, const std::string& fileName) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw ECreateError(fileName);
  SaveWholeFile(fileName, bytes.toStdString());
}

void WriteExport(ExportFormat format, const std::string& fileName, const Canvas& canvas, const TextGrid& plotCells,
                 const std::vector<FixCandidate>& candidates, int selected,
                 const std::vector<TFixBox::StationMark>& stations, const QFont& font) {
  if (format == ExportFormat::Png) {
    SavePngFile(ExportImage(canvas, candidates, selected, stations, font, ExportCaption(MapView, RtwTime)), fileName);
    return;
  }
  const ExportScene scene = MakeExportScene(Lines, RtwTime, plotCells, candidates);
  SaveWholeFile(fileName, format == ExportFormat::GeoJson ? GeoJsonText(scene) : KmlText(scene));
}

bool RunExportDialog(QWidget* parent, std::string& fileName, ExportFormat& format) {
  int filter = static_cast<int>(format);
  if (ExportDialogHook) {
    if (!ExportDialogHook(fileName, filter)) return false;
  } else {
    SaveFileDialog safe(parent, "Export");
    QFileDialog& dialog = safe.Dialog();
    dialog.setNameFilters({ExportFilters[0], ExportFilters[1], ExportFilters[2]});
    dialog.selectNameFilter(ExportFilters[filter]);
    dialog.setDefaultSuffix(kExtensions[filter]);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& chosen) {
      for (int k = 0; k < 3; ++k)
        if (chosen == ExportFilters[k]) dialog.setDefaultSuffix(kExtensions[k]);
    });
    if (!fileName.empty()) dialog.selectFile(QFile::decodeName(fileName.c_str()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    fileName = QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
    for (int k = 0; k < 3; ++k)
      if (dialog.selectedNameFilter() == ExportFilters[k]) filter = k;
  }
  filter = std::clamp(filter, 0, 2);
  // A name typed with a known extension says the format; any other gets the filter's.
  format = FormatOfName(fileName, static_cast<ExportFormat>(filter));
  if (QFileInfo(QFile::decodeName(fileName.c_str())).suffix().isEmpty()) fileName += std::string(".") + kExtensions[filter];
  return true;
}

}  // namespace skylarcs

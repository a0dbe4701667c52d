#include "ui/export_files.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>
#include <cctype>

#include "export/geo_export.h"
#include "platform/file_replacer.h"
#include "platform/qt/dialogs.h"
#include "session/session.h"

namespace skylarcs {

const char* const ExportFilters[3] = {"GeoJSON (*.geojson)", "KML (*.kml)", "PNG image (*.png)"};

std::function<bool(std::string&, int&)> ExportDialogHook;

namespace {

const char* const kExtensions[3] = {"geojson", "kml", "png"};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

ExportFormat FormatOfName(const std::string& fileName, ExportFormat fallback) {
  const std::string suffix = Lower(QFileInfo(QFile::decodeName(fileName.c_str())).suffix().toStdString());
  if (suffix == "geojson" || suffix == "json") return ExportFormat::GeoJson;
  if (suffix == "kml") return ExportFormat::Kml;
  if (suffix == "png") return ExportFormat::Png;
  return fallback;
}

void WriteExport(ExportFormat format, const std::string& fileName, const Canvas& canvas, const TextGrid& plotCells,
                 const std::vector<FixCandidate>& candidates, int selected,
                 const std::vector<StationMark>& stations, const QFont& font,
                 const std::vector<Chi2Contour>& contours) {
  const Session& session = ProgramSession();
  if (format == ExportFormat::Png) {
    SavePngFile(ExportImage(canvas, session.View, session.RtwTime, candidates, selected, stations, font), fileName);
    return;
  }
  ExportScene scene = MakeExportScene(session.Lines, session.RtwTime, plotCells, candidates);
  scene.Chi2Contours = contours;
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

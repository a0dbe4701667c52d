// Exports of the map and the fix for other programs: GeoJSON, KML and a PNG
// image of the map as on screen with the fix overlay and a caption line
// (picture/export_image.h paints it).
#pragma once

#include <QFont>
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "analysis/chi2_map.h"
#include "analysis/fix.h"
#include "picture/export_image.h"
#include "picture/fix_overlay.h"
#include "platform/canvas.h"
#include "platform/text_grid.h"

namespace skylarcs {

enum class ExportFormat { GeoJson, Kml, Png };

// The save dialog's filters, in ExportFormat order.
extern const char* const ExportFilters[3];

// The format a file name's extension asks for (".geojson", ".json", ".kml",
// ".png", any letter case), or `fallback` for any other name.
ExportFormat FormatOfName(const std::string& fileName, ExportFormat fallback);

// Writes one export of the program session's lines (under its RTW time and view), with
// the station names of the position-line table's cells, the candidates and
// the image of `canvas`; GeoJSON also the chi-square map's contours given.
// Throws ECreateError where the file cannot be written.
void WriteExport(ExportFormat format, const std::string& fileName, const Canvas& canvas, const TextGrid& plotCells,
                 const std::vector<FixCandidate>& candidates, int selected,
                 const std::vector<StationMark>& stations, const QFont& font,
                 const std::vector<Chi2Contour>& contours = {});

// A test seam for the export dialog: when set, it is called instead of the
// dialog with the name shown and the filter chosen (ExportFormat order), and
// returns false for Cancel.
extern std::function<bool(std::string& fileName, int& filter)> ExportDialogHook;

// Runs the export dialog: filters "GeoJSON (*.geojson)", "KML (*.kml)" and
// "PNG image (*.png)", the filter's extension appended to a name without
// one. False when cancelled; otherwise the chosen name and format.
bool RunExportDialog(QWidget* parent, std::string& fileName, ExportFormat& format);

}  // namespace skylarcs

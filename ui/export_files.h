// Exports of the map and the fix for other programs: GeoJSON, KML and a PNG
// image of the map as on screen with the fix overlay and a caption line.
#pragma once

#include <QFont>
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "analysis/fix.h"
#include "geometry/map_view.h"
#include "platform/canvas.h"
#include "platform/text_grid.h"
#include "ui/fix_window.h"

namespace skylarcs {

enum class ExportFormat { GeoJson, Kml, Png };

// The save dialog's filters, in ExportFormat order.
extern const char* const ExportFilters[3];

// The format a file name's extension asks for (".geojson", ".json", ".kml",
// ".png", any letter case), or `fallback` for any other name.
ExportFormat FormatOfName(const std::string& fileName, ExportFormat fallback);

// The caption line of an exported image: the view, centre and zoom of `view`
// and the RTW time rtwTime (ms), numbers in the user's decimal mark.
std::string ExportCaption(const MapViewSettings& view, long double rtwTime);

// The map canvas, the overlay over it and `caption` on a white strip
// beneath: 720 pixels wide, 360 plus the strip high.
QImage ExportImage(const Canvas& canvas, const std::vector<FixCandidate>& candidates, int selected,
                   const std::vector<TFixBox::StationMark>& stations, const QFont& font, const std::string& caption);

// Writes an image as a PNG file, replacing a previous file only once the new
// one is whole; a failure throws ECreateError "Cannot create file <name>".
void SavePngFile(const QImage& image, const std::string& fileName);

// Writes one export of the lines of Lines (under RtwTime and MapView), with
// the station names of the position-line table's cells, the candidates and
// the image of `canvas`. Throws ECreateError where the file cannot be written.
void WriteExport(ExportFormat format, const std::string& fileName, const Canvas& canvas, const TextGrid& plotCells,
                 const std::vector<FixCandidate>& candidates, int selected,
                 const std::vector<TFixBox::StationMark>& stations, const QFont& font);

// A test seam for the export dialog: when set, it is called instead of the
// dialog with the name shown and the filter chosen (ExportFormat order), and
// returns false for Cancel.
extern std::function<bool(std::string& fileName, int& filter)> ExportDialogHook;

// Runs the export dialog: filters "GeoJSON (*.geojson)", "KML (*.kml)" and
// "PNG image (*.png)", the filter's extension appended to a name without
// one. False when cancelled; otherwise the chosen name and format.
bool RunExportDialog(QWidget* parent, std::string& fileName, ExportFormat& format);

}  // namespace skylarcs

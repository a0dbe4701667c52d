// The exported image of the map: the map canvas as on screen, the fix
// overlay over it and a caption line on a white strip beneath; and PNG files.
#pragma once

#include <QFont>
#include <QImage>
#include <string>
#include <vector>

#include "analysis/fix.h"
#include "geometry/map_view.h"
#include "picture/fix_overlay.h"
#include "platform/canvas.h"

namespace skylarcs {

// The caption line of an exported image of `view` with the lines of
// `rtwTime` (ms): view, centre, zoom and RTW time, numbers in the user's
// decimal mark.
std::string ExportCaption(const MapViewSettings& view, long double rtwTime);

// The canvas (a map of `view`), the overlay over it and the caption on a
// white strip beneath, in `font`: 720 pixels wide, 360 plus the strip high.
QImage ExportImage(const Canvas& canvas, const MapViewSettings& view, long double rtwTime,
                   const std::vector<FixCandidate>& candidates, int selected,
                   const std::vector<StationMark>& stations, const QFont& font);

// Writes an image as a PNG file, replacing a previous file only once the new
// one is whole; a failure throws ECreateError "Cannot create file <name>".
void SavePngFile(const QImage& image, const std::string& fileName);

}  // namespace skylarcs

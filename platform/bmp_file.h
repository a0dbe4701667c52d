// Writes the map canvas as a Windows BMP file.
#pragma once

#include <string>

#include "platform/canvas.h"

namespace skylarcs {

// Writes the canvas to `fileName` in its own pixel format: a 4-bit image as
// a 4-bit BMP with the 16-colour palette (129,718 bytes for 720 x 360), any
// other as a 24-bit BMP, which holds every colour exactly. Rows are stored
// bottom up. The file is replaced only once it is whole; any failure throws
// ECreateError "Cannot create file <fileName>" and leaves a previous file as
// it was.
void SaveBitmapFile(const Canvas& canvas, const std::string& fileName);

// The bytes SaveBitmapFile writes.
std::string BitmapFileBytes(const Canvas& canvas);

}  // namespace skylarcs

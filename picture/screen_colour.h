// A map colour as the screen and Qt's painters take it.
#pragma once

#include <QColor>

#include "platform/colour.h"

namespace skylarcs {

inline QColor ScreenColour(TColor colour) { return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)); }

}  // namespace skylarcs

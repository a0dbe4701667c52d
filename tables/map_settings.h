// The map settings file skylarcs.ini: the round-the-world time and the map
// view, carried from one run to the next.
//
// Five lines: RtwTime (ms), centre longitude and latitude (degrees), zoom
// factor, and "zoom" or "full"; numbers with three decimals in the user's
// decimal mark. On reading, each line counts with its first 40 characters.
#pragma once

#include <string>

#include "geometry/map_view.h"

namespace skylarcs {

// Fills rtwTime and view from folder + "skylarcs.ini" (folder ends with the
// path separator). Returns false, with the defaults (138.5 ms, centre 0, 0,
// zoom factor 1, Full World) in all five, for a file that is missing,
// unreadable or short of a number, or a line that does not convert; the
// caller shows the warning. Values are not range checked. Lines may end in
// CR LF, CR or LF. keepOriginal tells whether the file was there but unusable
// or not held whole by the five settings (a line cut at 40 characters, a NUL
// byte, text after the fifth line or after a 0x1A byte), so that it must be
// backed up before it is replaced.
bool LoadMapSettings(const std::string& folder, MapViewSettings& view, long double& rtwTime, bool& keepOriginal);

// Writes rtwTime and view to folder + "skylarcs.ini", replacing the file only
// once it is whole; a failure throws EInOutError. Every number is written so
// that it reads back without a warning: one that rounding up would carry past
// the range of long double is written a step toward zero. With keepOriginal
// (the file gave the warning at start, or held more than the settings) the
// file is first copied to skylarcs.ini.bak.
void SaveMapSettings(const std::string& folder, const MapViewSettings& view, long double rtwTime, bool keepOriginal);

}  // namespace skylarcs

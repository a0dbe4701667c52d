// The map settings file skylarcs.ini: the round-the-world time and the map
// view, carried from one run to the next.
//
// Five lines: RtwTime (ms), centre longitude and latitude (degrees), zoom
// factor, and "zoom" or "full"; numbers with three decimals in the user's
// decimal mark. On reading, each line counts with its first 40 characters.
#pragma once

namespace skylarcs {

// Fills RtwTime and MapView from ProgramDir + "skylarcs.ini". Returns false,
// with the defaults (138.5 ms, centre 0, 0, zoom factor 1, Full World) in all
// five, for a file that is missing, unreadable or short of a number, or a line
// that does not convert; the caller shows the warning. Values are not range
// checked.
bool LoadMapSettings();

// Writes RtwTime and MapView to ProgramDir + "skylarcs.ini", replacing the
// file only once it is whole; a failure throws EInOutError. Every number is
// written so that it reads back without a warning: one that rounding up would
// carry past the range of long double is written a step toward zero. A file
// that was there but gave the warning at start is first copied to
// skylarcs.ini.bak.
void SaveMapSettings();

}  // namespace skylarcs

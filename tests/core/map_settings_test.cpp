/*
 * Checks how skylarcs.ini is read and what saving does to a file that holds more than the
 * settings. Its lines are, in order, the RTW time, centre longitude and latitude in degrees, the
 * zoom factor and the view word. One form of LoadMapSettings fills the globals RtwTime and
 * MapView; the other takes a folder and fills its arguments, including a keep flag. That flag has
 * to be handed on to SaveMapSettings, which then backs up the old file before replacing it.
 */
#include "tables/map_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "geometry/path_delay.h"
#include "geometry/projection.h"
#include "platform/program_files.h"
#include "session/session.h"
#include "tests/support/program_state.h"
#include "tests/support/temp_folder.h"

namespace skylarcs {
namespace {

class MapSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramDir = folder_.Dir();
    // Something other than the defaults, so that a failure shows in the values.
    RtwTime = 1;
    MapView = {1, 1, 1, true};
  }

  testing::ProgramStateGuard state_;
  testing::TempFolder folder_;
};

// What LoadMapSettings makes of a file: the values read, or false and the
// defaults in all five.
TEST_F(MapSettings, LoadReadsFiveLinesOrGivesTheDefaults) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    bool loaded;
    // Angles are given in degrees as in the file, while MapView holds radians. zoomScale is the
    // file's factor times 180, so 3 becomes 540.
    long double rtw, lonDeg, latDeg, zoomScale;
    bool zoomed;
  };
  // Four lines are enough, and a missing view word means the full world. Only the exact lower-case
  // word zoom selects the disc, so a capital or a trailing blank does not. The factor 1e4932 still
  // fits an extended value but overflows when multiplied by 180, which makes the whole load fail.
  const Case cases[] = {
      {"missing", nullptr, false, 138.5L, 0, 0, 180, false},
      {"empty", "", false, 138.5L, 0, 0, 180, false},
      {"zoomed disc", "140.000\r\n10.000\r\n50.000\r\n3.000\r\nzoom\r\n", true, 140, 10, 50, 540, true},
      {"four lines, no view", "140\r\n10\r\n50\r\n3\r\n", true, 140, 10, 50, 540, false},
      {"three lines", "140\r\n10\r\n50\r\n", false, 138.5L, 0, 0, 180, false},
      {"ZOOM in capitals", "1\r\n2\r\n3\r\n4\r\nZOOM\r\n", true, 1, 2, 3, 720, false},
      {"zoom and a blank", "1\r\n2\r\n3\r\n4\r\nzoom \r\n", true, 1, 2, 3, 720, false},
      {"comma in line 3", "140\r\n10\r\n50,5\r\n3\r\nzoom\r\n", false, 138.5L, 0, 0, 180, false},
      {"exponent with blanks", "  1e2  \r\n0\r\n0\r\n1\r\nfull\r\n", true, 100, 0, 0, 180, false},
      {"out of any sensible range", "-5\r\n0\r\n120\r\n0\r\nzoom\r\n", true, -5, 0, 120, 0, true},
      {"only 40 characters count", "140.000                                 9\r\n0\r\n0\r\n1\r\nfull\r\n", true, 140, 0,
       0, 180, false},
      {"41st character would spoil it", "140.000                                x\r\n0\r\n0\r\n1\r\nfull\r\n", false,
       138.5L, 0, 0, 180, false},
      {"overflowing zoom factor", "140\r\n0\r\n0\r\n1e4932\r\nzoom\r\n", false, 138.5L, 0, 0, 180, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the file of the previous case, since a case with nullptr writes none and must find
    // none.
    folder_.Remove("skylarcs.ini");
    if (c.file) folder_.Write("skylarcs.ini", c.file);
    // Each load overwrites these, so they are set again to values that differ from the defaults.
    RtwTime = 1;
    MapView = {1, 1, 1, true};
    EXPECT_EQ(LoadMapSettings(), c.loaded);
    EXPECT_EQ(RtwTime, c.rtw);
    EXPECT_NEAR(MapView.CentreLon, DegToRad(c.lonDeg), 1e-15L);
    EXPECT_NEAR(MapView.CentreLat, DegToRad(c.latDeg), 1e-15L);
    EXPECT_EQ(MapView.ZoomScale, c.zoomScale);
    EXPECT_EQ(MapView.Zoomed, c.zoomed);
  }
}

// Line ends from any editor, and a file the five settings do not hold whole:
// it is used where it converts, and goes to skylarcs.ini.bak before the
// settings of the run replace it.
TEST_F(MapSettings, LineEndsAndTextBeyondTheSettings) {
  struct Case {
    const char* name;
    std::string file;
    bool loaded;
    long double rtw;
    bool zoomed;
    // True when the file holds something that saving the five settings would lose.
    bool keep;
  };
  // In the cut line, 7 characters and 33 blanks fill the 40, so the 9 is dropped and the file must
  // be kept. The NUL case passes its length of 23, because a plain literal would end at the NUL.
  // That byte stays part of the view word, so zoom no longer matches. A closing 0x1A loses
  // nothing, but text after it does.
  const Case cases[] = {
      {"LF", "140.000\n10.000\n50.000\n3.000\nzoom\n", true, 140, true, false},
      {"CR, LF and CR LF", "140\r10\n50\r\n3\nzoom", true, 140, true, false},
      {"0x1A after the last line", "140\r\n10\r\n50\r\n3\r\nzoom\r\n\x1A", true, 140, true, false},
      {"a line cut at 40 characters", "140.000" + std::string(33, ' ') + "9\r\n10\r\n50\r\n3\r\nzoom\r\n", true,
       140, true, true},
      {"a NUL byte", std::string("140\r\n10\r\n50\r\n3\r\nzoom\0\r\n", 23), true, 140, false, true},
      {"a sixth line", "140\r\n10\r\n50\r\n3\r\nzoom\r\nnote\r\n", true, 140, true, true},
      {"text after 0x1A", "140\r\n10\r\n50\r\n3\r\nzoom\r\n\x1Anote", true, 140, true, true},
      {"three lines", "140\n10\n50\n", false, 138.5L, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A backup left by an earlier case would satisfy the existence check below.
    folder_.Remove("skylarcs.ini.bak");
    folder_.Write("skylarcs.ini", c.file);
    MapViewSettings view{1, 1, 1, true};
    long double rtw = 1;
    // Starts as the opposite of the expected flag, so a load that does not set it fails.
    bool keep = !c.keep;
    EXPECT_EQ(LoadMapSettings(folder_.Dir(), view, rtw, keep), c.loaded);
    EXPECT_EQ(rtw, c.rtw);
    EXPECT_EQ(view.Zoomed, c.zoomed);
    EXPECT_EQ(keep, c.keep);
    SaveMapSettings(folder_.Dir(), view, rtw, keep);
    EXPECT_EQ(std::filesystem::exists(folder_.File("skylarcs.ini.bak")), c.keep);
    if (c.keep) {
      // Compared with the file's original bytes, including its line ends and any NUL.
      EXPECT_EQ(folder_.Read("skylarcs.ini.bak"), c.file);
    }
  }
}

}  // namespace
}  // namespace skylarcs

// The window "Position Fix": where the position lines in use agree best. It
// lists the candidate positions with their error ellipses and quality and,
// for the one selected, each line's residual and each station's distance and
// bearing. While it is open the candidates and the stations are drawn over
// the map on screen, never into the map's canvas.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QRect>
#include <QTableWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "analysis/fix.h"
#include "analysis/chi2_map.h"
#include "analysis/fix_analysis.h"
#include "picture/fix_overlay.h"
#include "session/session.h"
#include "tables/position_line.h"

namespace skylarcs {

class TFixOverlay;

// How the window analyses the lines; empty means AnalyseFix. Tests put a
// fixed analysis here.
extern std::function<FixAnalysis(const std::array<PositionLine, kLineCount>&, long double rtwTime,
                                 const FixOptions& options)>
    AnalyseFixHook;

// A fixed list of candidates for tests that need no judgement of the lines:
// when set, the window shows these as the analysis's candidates, each with
// its lines taking part less 2 degrees of freedom, and nothing more.
extern std::function<std::vector<FixCandidate>(const std::array<PositionLine, kLineCount>&)> FindFixesHook;

// A candidate of the analysis as the overlay and the exports take it.
FixCandidate CandidateOf(const FixResult& result);

// The zoom factor at which the 95% ellipse of a fix whose 1-sigma major
// half-axis is majorKm fills about half the radius of the disc as zoom factor
// 1 draws it (90 pixels): from 1 (also for a half-axis that is not a finite
// number) to 100, with two decimals as the map dialog shows it.
long double CentreZoomFactor(long double majorKm);

// Where the fix window's frame of preferred size `size` goes: on the first
// side of the main window's frame `owner` (PlaceOnSide, in PlaceBeside's
// order), else of the map image `map`, where it covers neither the map nor
// `keepClear` (the Measurements window's frame; empty where that is closed),
// if need be cut back to one side of `keepClear` down to half its size.
// Where no side does, beside the main window (PlaceBeside), else beside the
// map when that keeps it off the map; only a screen with no room beside the
// map on any side gets it over the map. All rectangles on the screen,
// `available` its free area.
QRect PlaceFixBox(const QRect& owner, const QRect& map, const QSize& size, const QRect& available,
                  const QRect& keepClear = QRect());

class TFixBox : public QDialog {
  Q_OBJECT
 public:
  explicit TFixBox(QWidget* parent = nullptr);
  ~TFixBox() override;

  // A station at an end of a line that takes part, as the table names it.
  using StationMark = skylarcs::StationMark;

  // Analyses the program session's lines and RTW time as the last
  // validation left them again (the height fitted where FitHeightBox is
  // ticked), and selects the best candidate.
  void Recompute();
  // The line and station rows for the selected candidate; the map overlay.
  void ShowSelected();
  // Centres the map on the selected candidate as click-to-centre does, at
  // the zoom factor CentreZoomFactor picks for its ellipse, and plots the
  // lines again over the new base map.
  void CentreBtnClick();
  // Writes the lines, the candidates and the stations, or the map image, to
  // a file the user names in the export dialog.
  void ExportBtnClick();
  // Writes the selected candidate's fitted height, in whole km, into the
  // height cells of the lines in use, as typing would, then validates and
  // plots as "Plot now" does.
  void UseHeightBtnClick();

  // The row of the selected candidate, or -1.
  int Selected() const;

  // The chi-square map of the view the map shows, worked out again when the
  // view or the analysis has changed; empty while ChiMapBox is not ticked or
  // there is no fix. The ambiguity it shows is said under the candidates.
  const Chi2Map& ChiMap();
  const Chi2Grid& ChiGrid() const { return chiGrid_; }

  // What the window shows and the overlay draws: the analysis, and its
  // candidates as the overlay and the exports take them.
  FixAnalysis Analysis;
  std::vector<FixCandidate> Candidates;
  std::vector<StationMark> Stations;
  std::array<std::string, kLineCount> NearNames, FarNames;
  int LineCount = 0;  // lines taking part

  QLabel* MessageLabel;         // why there is no fix, in bold; hidden when there is one
  QCheckBox* FitHeightBox;      // "Fit the reflection height", off at first
  QCheckBox* ChiMapBox;         // "Chi-square map", off at first
  QLabel* HeightLabel;          // the fitted height and chi-square before and after; while FitHeightBox is ticked
  QPushButton* UseHeightBtn;    // "Use this height"; while FitHeightBox is ticked
  QLabel* Label1;               // "Candidates, best first (1-sigma error ellipse)"
  QTableWidget* CandidateGrid;  // "Latitude", "Longitude", "Locator", "Major half-axis km", ..., "Quality"
  QLabel* JudgeLabel;           // the suspect line, the lines set aside, the ambiguity; hidden when empty
  QLabel* Label2;               // "Lines in use at the selected candidate"
  QTableWidget* LineGrid;       // "Line", "Colour", "Near, far", "Residual ms", "Half-widths", "Standardised", "Flag"
  QLabel* Label3;               // "Stations in use: distance and initial bearing to the selected candidate"
  QTableWidget* StationGrid;    // "Station", "Distance km", "Bearing deg"
  QHBoxLayout* ButtonRow;       // the row of the three buttons
  QPushButton* CentreBtn;       // "Centre on fix"
  QPushButton* ExportBtn;       // "Export..."
  QPushButton* CloseBtn;        // "Close"

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowMessage(const QString& text);
  void ShowHeight();
  void ShowJudgement();
  // "Line 3 (TWENTE - LONDON)": a line by its row and stations.
  QString LineTitle(std::size_t index) const;
  void UpdateCentreBtn();
  void RepaintOverlay();

  QPointer<TFixOverlay> overlay_;
  Chi2Grid chiGrid_;
  Chi2Map chiMap_;
  MapViewSettings chiView_{};
  bool chiCurrent_ = false;  // chiMap_ belongs to the analysis and chiView_
  std::string exportName_;  // the name chosen last, shown at the next export
  int exportFormat_ = 0;
  bool placed_ = false;
};

// Draws the chi-square map where it is asked for (PaintChi2Map,
// picture/chi2_overlay.h), then the candidates (a cross and the 95% ellipse
// each, the selected one emphasised) and the stations in use over the map
// image, on screen only, with PaintFixOverlay (picture/fix_overlay.h).
class TFixOverlay : public QWidget {
  Q_OBJECT
 public:
  TFixOverlay(TFixBox& box, QWidget* image);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TFixBox& box_;
};

extern TFixBox* FixBox;

// Opens the window, creating it at first use; an open one comes to the front.
void ShowFixBox(QWidget* parent);

// A longitude brought within -pi to pi, radians, with pi for the date line.
long double WrapLon(long double lon);

// Degrees with three decimals and the hemisphere's letter: "44.430 N". The
// measurements window writes a sweep's fix the same way.
QString DegreesText(long double radians, char positive, char negative);

}  // namespace skylarcs

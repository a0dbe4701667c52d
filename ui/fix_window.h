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
#include "platform/canvas.h"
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
  // Asks for the map centred on the selected candidate as click-to-centre
  // centres it, at the zoom factor CentreZoomFactor picks for its ellipse,
  // with the lines plotted again over the new base map (CentreAsked).
  void CentreBtnClick();
  // Writes the lines, the candidates and the stations, or the map image, to
  // a file the user names in the export dialog.
  void ExportBtnClick();
  // Writes the selected candidate's fitted height, in whole km, into the
  // height cells of the lines in use, as typing would, then asks for them
  // validated and plotted as "Plot now" does (PlotAsked).
  void UseHeightBtnClick();

  // The map image is usable (no drawing runs): "Centre on fix" rests while
  // it is not.
  void SetMapEnabled(bool enabled);
  // The map image the PNG export takes; none, an empty map.
  void SetMapCanvas(const Canvas* canvas) { mapCanvas_ = canvas; }
  // The overlay that draws the candidates over the map image, made with the
  // window and without a parent; the map's owner takes it (TForm1::PlantOverlay).
  QWidget* MapOverlay() const;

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

 signals:
  // The position-line table's cells changed: validate and plot them.
  void PlotAsked();
  // The map centred on (lat, lon), radians, at the view's zoom, and the lines
  // as the last validation left them plotted over it.
  void CentreAsked(long double lat, long double lon);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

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
  const Canvas* mapCanvas_ = nullptr;
  bool mapEnabled_ = true;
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

// The window while it exists (the desk makes it at first use), for the tests.
extern TFixBox* FixBox;

}  // namespace skylarcs

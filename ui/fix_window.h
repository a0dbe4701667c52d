// The window "Position Fix": where the position lines in use agree best. It
// lists the candidate positions with their error ellipses and quality and,
// for the one selected, each line's residual and each station's distance and
// bearing. While it is open the candidates and the stations are drawn over
// the map on screen, never into the map's canvas.
#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "analysis/fix.h"
#include "tables/line_table.h"
#include "tables/position_line.h"

namespace skylarcs {

class TFixOverlay;

// How the window finds its candidates; empty means FindFixes. Tests put a
// fixed list here.
extern std::function<std::vector<FixCandidate>(const std::array<PositionLine, kLineCount>&)> FindFixesHook;

class TFixBox : public QDialog {
  Q_OBJECT
 public:
  explicit TFixBox(QWidget* parent = nullptr);
  ~TFixBox() override;

  // A station at an end of a line that takes part, as the table names it.
  using StationMark = StationInUse;

  // Finds the candidates again from Lines and RtwTime as the last validation
  // left them, and selects the best.
  void Recompute();
  // The line and station rows for the selected candidate; the map overlay.
  void ShowSelected();
  // Centres the map on the selected candidate as click-to-centre does.
  void CentreBtnClick();
  // Writes the lines, the candidates and the stations, or the map image, to
  // a file the user names in the export dialog.
  void ExportBtnClick();

  // The row of the selected candidate, or -1.
  int Selected() const;

  // What the window shows and the overlay draws.
  std::vector<FixCandidate> Candidates;
  std::vector<StationMark> Stations;
  std::array<std::string, kLineCount> NearNames, FarNames;
  int LineCount = 0;  // lines taking part

  QLabel* MessageLabel;
  QLabel* Label1;
  QTableWidget* CandidateGrid;
  QLabel* Label2;
  QTableWidget* LineGrid;
  QLabel* Label3;
  QTableWidget* StationGrid;
  QHBoxLayout* ButtonRow;
  QPushButton* CentreBtn;
  QPushButton* ExportBtn;
  QPushButton* CloseBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowMessage(const QString& text);
  void UpdateCentreBtn();
  void RepaintOverlay();

  QPointer<TFixOverlay> overlay_;
  std::string exportName_;  // the name chosen last, shown at the next export
  int exportFormat_ = 0;
  bool placed_ = false;
};

// Draws the candidates (a cross and the 95% ellipse each, the selected one
// emphasised) and the stations in use over the map image, on screen only.
class TFixOverlay : public QWidget {
  Q_OBJECT
 public:
  TFixOverlay(const TFixBox& box, QWidget* image);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TFixBox& box_;
};

// Draws what the overlay shows over a map image at its own pixels: the
// stations as labelled squares, each candidate as a cross with its 95%
// ellipse, the selected one (-1 for none) emphasised.
void PaintFixOverlay(QPainter& painter, const QFont& font, const std::vector<FixCandidate>& candidates, int selected,
                     const std::vector<TFixBox::StationMark>& stations);

extern TFixBox* FixBox;

// Opens the window, creating it at first use; an open one comes to the front.
void ShowFixBox(QWidget* parent);

}  // namespace skylarcs

// The window "Measurements": the night's measurement log (imported from the
// detector's files, typed or pasted), filtered by sounder and time, the
// sweeps of the sounder shown with their fixes, worked out on helper threads
// so the window stays live, a sweep sent to the position-line table, and
// the night's fixes drawn over the map on screen while the window is open.
#pragma once

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "night/night_files.h"
#include "night/night_fix.h"
#include "night/clock_check.h"
#include "night/night_run.h"
#include "night/sounder_discovery.h"
#include "night/sounder_fix.h"
#include "ui/job_runner.h"
#include "ui/sweep_rows_plot.h"

namespace skylarcs {


// The log's rows that pass the filter, in the order chosen.
class TLogModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TLogModel(QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

  // Shows the rows of `log` that pass `filter`, in the order last chosen.
  void Show(const std::vector<Measurement>& log, const LogFilter& filter);
  // The log's index of a shown row.
  std::size_t LogIndex(int row) const { return rows_[static_cast<std::size_t>(row)]; }

 private:
  void Order();
  const std::vector<Measurement>* log_ = nullptr;
  std::vector<std::size_t> rows_;
  int sortColumn_ = 0;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

// The sweeps with a fix: time, sounder, stations, fix, ellipse and quality.
class TSweepModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TSweepModel(QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void Show(std::shared_ptr<const NightResult> result);
  // The text of a cell as the window shows it.
  QString Text(int row, int column) const;

 private:
  std::shared_ptr<const NightResult> result_;
};

class TNightOverlay;

class TLogWindow : public QDialog {
  Q_OBJECT
 public:
  explicit TLogWindow(QWidget* parent = nullptr);
  ~TLogWindow() override;

  // Imports detector files (HDF5, told apart by their signature) and
  // detection CSV files on a helper thread, by the one import the batch uses
  // too (detectors/detection_import.h): `station` (UTF-8; empty: none) is
  // the HDF5 files' station, which they need, and the one station whose rows
  // a CSV gives. The rows made join the log when all is read; what was left
  // out, and why, is reported in ReportLabel.
  void ImportFiles(const std::vector<std::string>& files, const std::string& station);
  // The import dialog: files and their station, then the offer of what the
  // files' folder holds and the session lacks (OfferNightAdditions), then
  // ImportFiles.
  void ImportBtnClick();
  // Where the folders of `files` hold sounders (sounders.csv) or stations
  // (stations.ini) that the catalogue or the station table lacks, asks
  // whether to add them, and adds them on Yes; returns whether it did.
  bool OfferNightAdditions(const std::vector<std::string>& files);
  // "Correct clocks": the clocks the last import found off (ClockFindings)
  // join the session's clocks (clocks.csv), and that import is done again
  // with them, its rows taken back first where they are still the log's last
  // change.
  void CorrectClocksClick();
  // The stations whose clocks looked off in the last import.
  const std::vector<ClockFinding>& ClockFindings() const { return clockFindings_; }
  // Rows of the log as text, tab- or comma-separated in the log's column
  // order (time_utc, sounder, station, delay_ms, then optionally sigma_ms,
  // snr_db, source), or with a header line of their own; rows that do not
  // read are reported and left out. Returns the rows added.
  std::size_t AddRowsText(const std::string& text);
  void PasteRows();
  void DeleteSelectedRows();
  // Takes back the last change to the log.
  void Undo();
  // Asks for the catalogue's window (SoundersAsked); a changed catalogue
  // comes back as CatalogueChanged.
  void SoundersBtnClick();
  // The catalogue changed: the sounder filter offered anew, the sweeps
  // recomputed.
  void CatalogueChanged();
  // The selected sweep's measurements into the position-line table (up to
  // six, strongest first) and validated; then LinesSent, for them to be
  // plotted alone and their fix shown.
  void UseInLinesClick();
  // Asks for the calibration's window with the filter's range, the kind of
  // lines and the height (CalibrateAsked).
  void CalibrateBtnClick();
  // A calibration was kept: the sweeps recomputed with it, from its height
  // (NaN: the Height field's).
  void CalibrationKept(double heightKm);

  // "Save sweeps..." (also Ctrl+S): a file dialog, then every fixed sweep of
  // the night (all sounders, within the time range) written as
  // skylarcs-batch --sweeps writes them, the same bytes for the same files
  // and options. Worked out first on a helper thread where the sweeps shown
  // are of one sounder.
  void SaveSweepsClick();

  // The filter and the options changed: the log shown again, the sweeps
  // recomputed (RunNight, night/night_run.h, on a helper thread).
  void Refilter();
  void Recompute();
  // The night's options as the window's fields and the session give them;
  // false, with the height field marked, where the height does not read.
  bool NightOptionsOfFields(NightRunOptions& options);
  // True while an import or a computation runs.
  bool Busy() const;
  // The selected sweep's row, or -1.
  int SelectedSweep() const;
  // The fixes drawn on the map.
  const std::vector<GeoPoint>& MapFixes() const;
  // The sounder's joint position shown (its cross and ellipse on the map).
  const std::optional<SounderFix>& ShownSounderFix() const;
  void UpdateSounderFix();

  // The sounder filter ("All sounders" first), the time range (UTC text),
  // the height and the kind of lines.
  QComboBox* SounderBox;
  QLineEdit* FromEdit;
  QLineEdit* ToEdit;
  QLineEdit* HeightEdit;
  QCheckBox* DifferencesBox;
  // How the sweeps are fitted: "Lines", "Kernel fit", "Sky fit".
  QComboBox* ModelBox;
  // The row above the sweeps list: the sounder's one position (its joint
  // fit over the sweeps selected, or all of its sweeps shown).
  QLabel* SounderFixLabel;
  QTableView* LogView;
  TLogModel* LogModel;
  QLineEdit* RowEdit;  // a row typed by hand, added on Enter
  QPushButton* ImportBtn;
  QPushButton* PasteBtn;
  QPushButton* DeleteBtn;
  QPushButton* UndoBtn;
  QPushButton* SoundersBtn;
  QPushButton* CalibrateBtn;
  QTableView* SweepView;
  TSweepModel* SweepModel;
  TSweepRowsPlot* RowsPlot;  // the selected sweep's rows, delay against frequency
  QPushButton* UseBtn;
  QPushButton* SaveSweepsBtn;  // "Save sweeps..."
  QPushButton* CloseBtn;
  QLabel* ReportLabel;         // what the last import or paste left out, the clocks that look off
  QPushButton* ClockBtn;       // "Correct clocks", shown while the last import found a clock off
  QLabel* StatusLabel;         // the status line: what runs, or the night's counts
  QProgressBar* ProgressBar;   // while an import or a computation runs
  QPushButton* CancelBtn;      // stops an import

  // The night shown: the session's (Session::Night).
  std::shared_ptr<const NightResult> Result() const;

  // The overlay that draws the night's fixes over the map image, made with
  // the window and without a parent; the map's owner takes it
  // (TForm1::PlantOverlay).
  QWidget* MapOverlay() const;

 signals:
  // The position-line table holds a sweep's lines, validated.
  void LinesSent();
  void SoundersAsked();
  // From, to (UTC text, empty: open), differences, the height in km (text).
  void CalibrateAsked(const QString& from, const QString& to, bool differences, const QString& heightKm);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct ImportJob;
  // One change to the log as Undo takes it back: rows deleted, each with its
  // place in the log before, or (none deleted) rows appended to a log of
  // AppendedTo rows.
  struct LogChange {
    std::size_t AppendedTo = 0;
    std::vector<std::pair<std::size_t, Measurement>> Deleted;
  };
  // Changes the program session's log in place by `change`, once no helper
  // thread reads it, and shows it again; what `change` returns is what Undo
  // takes back.
  void EditLog(const std::function<std::optional<LogChange>(std::vector<Measurement>&)>& change);
  void AppendRows(std::vector<Measurement> rows);
  void FillSounderBox();
  // Runs the night of the rows `filter` passes on `runner`, then `done`.
  void StartNight(TJobRunner& runner, const LogFilter& filter, const NightRunOptions& options,
                  std::function<void(std::shared_ptr<const NightResult>)> done);
  void ShowProgress();
  void ImportDone(ImportJob& job, bool cancelled);
  void NightDone(std::shared_ptr<const NightResult> result);
  void WriteSweeps(const std::string& path, const NightResult& night);
  void UpdateMap();
  void ShowSweepRows();
  void UpdateButtons();

  std::vector<LogChange> undo_;
  LogFilter filter_;
  QPointer<TNightOverlay> overlay_;
  // The import, the night shown, and a night of every sounder worked out for
  // Save sweeps: each its own job, so that none waits for another.
  TJobRunner* importRunner_;
  TJobRunner* nightRunner_;
  TJobRunner* saveRunner_;
  std::shared_ptr<ImportJob> import_;  // of the import running
  // The last import's files and station, and where its rows stand on the
  // undo stack (the stack's size after them; 0: none added).
  std::vector<std::string> lastFiles_;
  std::string lastStation_;
  std::size_t lastUndoDepth_ = 0;
  std::vector<ClockFinding> clockFindings_;
  std::optional<SounderFix> sounderFix_;
};

// Draws the window's fixes over the map image with PaintNightOverlay, on
// screen only.
class TNightOverlay : public QWidget {
  Q_OBJECT
 public:
  TNightOverlay(const TLogWindow& window, QWidget* image);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const TLogWindow& window_;
};

// The window while it exists (the desk makes it at first use), for the tests.
extern TLogWindow* LogWindow;

// Reads sounders.csv, measurements.csv and calibration.csv into the program
// session at start, each problem shown as a warning; writes them back at the
// end (a failure goes to the error reporter and the others are still
// written). A measurements.csv of kLogReadBehind bytes or more is read on a
// helper thread while the windows are up: its rows join the log when read
// (its warning then), the Measurements window saying how far it got; one
// still being read at the end is left as it is. A long write of the log at
// the end shows its progress.
constexpr std::uintmax_t kLogReadBehind = 16 << 20;
void LoadNightFiles();
void SaveNightFiles();
// Whether measurements.csv is being read behind the windows, and how far:
// lines read, and the file's lines (0 while not known).
bool LogReading();
std::pair<std::size_t, std::size_t> LogReadingProgress();

}  // namespace skylarcs

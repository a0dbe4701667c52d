#include "ui/log_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QElapsedTimer>
#include <QLocale>
#include <QPainter>
#include <QProgressDialog>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <mutex>

#include "analysis/fix_report.h"
#include "detectors/detection_import.h"
#include "geometry/angles.h"
#include "night/calibration.h"
#include "picture/night_overlay.h"
#include "platform/file_replacer.h"
#include "platform/number_text.h"
#include "platform/qt/application.h"
#include "platform/qt/components.h"
#include "platform/qt/dialogs.h"
#include "platform/qt/message_dlg.h"
#include "platform/text_encoding.h"
#include "session/night_additions.h"
#include "session/session.h"
#include "tables/line_table.h"
#include "tables/station_table.h"
#include "night/sounder_fix.h"
#include "picture/fix_overlay.h"
#include "ui/session_signals.h"
#include "ui/window_parts.h"

namespace skylarcs {

TLogWindow* LogWindow = nullptr;

namespace {

// Changes to the log that Undo can take back.
constexpr std::size_t kUndoDepth = 20;

QString Utf8(const std::string& text) { return QString::fromUtf8(text); }

const char* const kLogTitles[] = {"Time UTC", "Sounder", "Station", "Delay ms", "Sigma ms", "SNR dB", "Frequency MHz",
                                  "Source"};
const char* const kSweepTitles[] = {"Time UTC", "Sounder", "Stations", "Latitude", "Longitude", "Locator",
                                    "Major half-axis km", "Minor half-axis km", "Axis deg", "Chi-square / dof",
                                    "Quality", "Calibrated", "Verdict", "Model error",
                                    "Slot s"};
constexpr int kLogViewColumns = static_cast<int>(std::size(kLogTitles));
constexpr int kSweepViewColumns = static_cast<int>(std::size(kSweepTitles));

QTableView* MakeView(QAbstractItemModel* model, QWidget* parent) {
  auto* view = new QTableView(parent);
  view->setModel(model);
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(18);
  view->horizontalHeader()->setStretchLastSection(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setWordWrap(false);
  // Columns sized to their contents by the rows in sight and a hundred more,
  // not by the thousand rows Qt would look at.
  view->verticalHeader()->setResizeContentsPrecision(100);
  view->horizontalHeader()->setResizeContentsPrecision(100);
  return view;
}

}  // namespace

// ---- The log's rows ----------------------------------------------------------

TLogModel::TLogModel(QObject* parent) : QAbstractTableModel(parent) {}

int TLogModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TLogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kLogViewColumns; }

QVariant TLogModel::data(const QModelIndex& index, int role) const {
  if (!log_ || !index.isValid() || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
  const Measurement& m = (*log_)[rows_[static_cast<std::size_t>(index.row())]];
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue((index.column() >= 3 && index.column() <= 6 ? Qt::AlignRight : Qt::AlignLeft) |
                               Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0: return Latin1(UtcText(m.TimeUtc, 4));
    case 1: return Utf8(m.Sounder);
    case 2: return Utf8(m.Station);
    case 3: return Number(m.DelayMs, 4);
    case 4: return Number(m.SigmaMs, 3);
    case 5: return std::isnan(m.SnrDb) ? QString() : Number(m.SnrDb, 1);
    case 6: return std::isnan(m.FrequencyMhz) ? QString() : Number(m.FrequencyMhz, 3);
    default: return Utf8(m.Source);
  }
}

QVariant TLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kLogViewColumns) return {};
  return QString(kLogTitles[section]);
}

void TLogModel::Show(const std::vector<Measurement>& log, const LogFilter& filter) {
  beginResetModel();
  log_ = &log;
  rows_.clear();
  rows_.reserve(log.size());
  for (std::size_t i = 0; i < log.size(); ++i)
    if (filter.Passes(log[i])) rows_.push_back(i);
  Order();
  endResetModel();
}

void TLogModel::sort(int column, Qt::SortOrder order) {
  sortColumn_ = column;
  sortOrder_ = order;
  if (!log_) return;
  emit layoutAboutToBeChanged();
  Order();
  emit layoutChanged();
}

namespace {

// Orders `rows` by key(log's row), stably, descending where asked. Rows
// already in order (an imported night comes in time order) are left as they
// are; otherwise the keys are taken out first so the sort runs over one
// compact array rather than reaching into the log's rows.
template <class Key>
void OrderRows(std::vector<std::size_t>& rows, Key key, bool descending) {
  auto inOrder = [&](std::size_t a, std::size_t b) { return descending ? key(b) < key(a) : key(a) < key(b); };
  if (std::is_sorted(rows.begin(), rows.end(), inOrder)) return;
  using Value = decltype(key(std::size_t{0}));
  std::vector<std::pair<Value, std::size_t>> keyed;
  keyed.reserve(rows.size());
  for (std::size_t row : rows) keyed.emplace_back(key(row), row);
  auto before = [descending](const auto& a, const auto& b) { return descending ? b.first < a.first : a.first < b.first; };
  std::stable_sort(keyed.begin(), keyed.end(), before);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].second;
}

}  // namespace

void TLogModel::Order() {
  const std::vector<Measurement>& log = *log_;
  const bool descending = sortOrder_ == Qt::DescendingOrder;
  auto text = [&](auto field) { OrderRows(rows_, [&](std::size_t i) { return std::string_view(log[i].*field); }, descending); };
  auto number = [&](auto field) {
    OrderRows(rows_, [&](std::size_t i) { return static_cast<long double>(log[i].*field); }, descending);
  };
  switch (sortColumn_) {
    case 1: return text(&Measurement::Sounder);
    case 2: return text(&Measurement::Station);
    case 3: return number(&Measurement::DelayMs);
    case 4: return number(&Measurement::SigmaMs);
    case 5:
      return OrderRows(rows_, [&](std::size_t i) { return std::isnan(log[i].SnrDb) ? -1e30L : static_cast<long double>(log[i].SnrDb); },
                       descending);
    case 6:
      return OrderRows(rows_, [&](std::size_t i) { return std::isnan(log[i].FrequencyMhz) ? -1e30L : static_cast<long double>(log[i].FrequencyMhz); },
                       descending);
    case 7: return text(&Measurement::Source);
    default: return number(&Measurement::TimeUtc);
  }
}

// ---- The sweeps ----------------------------------------------------------------

TSweepModel::TSweepModel(QObject* parent) : QAbstractTableModel(parent) {}

int TSweepModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !result_ ? 0 : static_cast<int>(result_->Night.Fixes.size());
}

int TSweepModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kSweepViewColumns; }

QString TSweepModel::Text(int row, int column) const {
  if (!result_ || row < 0 || row >= rowCount()) return {};
  const SweepFix& fix = result_->Night.Fixes[static_cast<std::size_t>(row)];
  const FixResult& best = fix.Best();
  switch (column) {
    case 0: return Latin1(UtcText(fix.TimeUtc, 3));
    case 1: return Utf8(fix.Sounder);
    case 2: return QString::number(fix.Stations);
    case 3: return DegreesText(best.Lat, 'N', 'S');
    case 4: return DegreesText(WrapLon(best.Lon), 'E', 'W');
    case 5: return Latin1(MaidenheadLocator(best.Lat, WrapLon(best.Lon)));
    case 6: return Number(best.MajorKm, 1);
    case 7: return Number(best.MinorKm, 1);
    case 8: return Number(RadToDeg(best.MajorBearing), 0);
    case 9: return Number(best.ChiSquare, 1) + " / " + QString::number(best.DegreesOfFreedom);
    case 10: return Latin1(fix.Quality);
    case 11: return fix.Calibrated ? "yes" : "no";
    case 12: return Utf8(SweepVerdictText(fix));
    case 13:
      if (!fix.Fitted) return {};
      return Number(fix.ModelErrorMs, 3) + " ms " + (fix.ModelErrorMeasured ? "measured" : "default");
    default: return Number(fix.SlotS, fix.SlotS == std::floor(fix.SlotS) ? 0 : 3);
  }
}

QVariant TSweepModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::TextAlignmentRole) {
    const bool text = index.column() == 1 || index.column() == 5 || (index.column() >= 10 && index.column() <= 13);
    return QVariant::fromValue((text ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
  }
  if (role != Qt::DisplayRole) return {};
  return Text(index.row(), index.column());
}

QVariant TSweepModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kSweepViewColumns) return {};
  return QString(kSweepTitles[section]);
}

void TSweepModel::Show(std::shared_ptr<const NightResult> result) {
  beginResetModel();
  result_ = std::move(result);
  endResetModel();
}

// ---- Work on helper threads --------------------------------------------------

// An import's files and what they gave, shared by the window and the job.
struct TLogWindow::ImportJob {
  std::vector<std::string> Files;
  std::string Station;
  std::unique_ptr<DetectionImport> Import;  // its count of detections read is polled
  std::atomic<std::size_t> FilesDone{0};
  std::vector<FileImport> Results;          // by file, in order; those not reached missing
  std::vector<Measurement> Made;
  MatchCounts Counts;
  std::vector<ClockFinding> Clocks;  // the stations whose clocks look off
  std::shared_ptr<const std::vector<FoundSounder>> Found;
};

void TLogWindow::StartNight(TJobRunner& runner, const LogFilter& filter, const NightRunOptions& options,
                            std::function<void(std::shared_ptr<const NightResult>)> done) {
  const Session& session = ProgramSession();
  auto result = std::make_shared<NightResult>();
  // The catalogue and the sites as they stand now; the rows that pass the
  // filter copied on the job's thread, in the log's order.
  runner.Start(
      [&session, result, filter, options, catalogue = session.Sounders,
       sites = ReceiverSites(session.Stations)](JobControl& control) {
        // A cancelled job stops copying: the window waits for the copy
        // before it changes the log.
        std::vector<Measurement> rows =
            CopyLog(session, [&](const Measurement& m) { return !control.Cancelled() && filter.Passes(m); });
        if (control.Cancelled()) return;
        NightRunOptions run = options;
        run.Progress = [&control](std::size_t done, std::size_t total) { return control.Report(done, total); };
        // The copy handed over: the result holds it uncopied.
        *result = RunNight(catalogue, std::move(rows), sites, run);
        result->Filter = filter;
      },
      [result, done = std::move(done)](bool cancelled) {
        if (!cancelled) done(result);
      });
}

bool TLogWindow::Busy() const {
  return importRunner_->Busy() || nightRunner_->Busy() || saveRunner_->Busy() || LogReading();
}

void TLogWindow::ShowProgress() {
  if (LogReading()) {
    const auto [done, total] = LogReadingProgress();
    StatusLabel->setText("Reading measurements.csv: " + QLocale().toString(static_cast<qulonglong>(done)) +
                         (total ? " of " + QLocale().toString(static_cast<qulonglong>(total)) : QString()) + " lines");
    ProgressBar->setRange(0, 1000);
    ProgressBar->setValue(total ? static_cast<int>(std::min<std::size_t>(done, total) * 1000 / total) : 0);
  } else if (importRunner_->Busy() && import_) {
    StatusLabel->setText("Importing: " + QString::number(import_->Import->DetectionsRead()) + " detections read, file " +
                         QString::number(std::min(import_->FilesDone + 1, import_->Files.size())) + " of " +
                         QString::number(import_->Files.size()));
    ProgressBar->setRange(0, 0);
  } else if (nightRunner_->Busy() || saveRunner_->Busy()) {
    const TJobRunner& runner = nightRunner_->Busy() ? *nightRunner_ : *saveRunner_;
    const std::size_t total = runner.Total();
    StatusLabel->setText("Fixing the sweeps: " + QString::number(runner.Done()) + " of " +
                         (total ? QString::number(total) : QString("...")));
    ProgressBar->setRange(0, static_cast<int>(std::max<std::size_t>(total, 1)));
    ProgressBar->setValue(static_cast<int>(runner.Done()));
  }
  ProgressBar->setVisible(Busy());
  CancelBtn->setVisible(importRunner_->Busy());
  UpdateButtons();
}

// ---- The window --------------------------------------------------------------

TLogWindow::TLogWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Measurements");
  setModal(false);
  ApplyWindowFont(this);

  SounderBox = new QComboBox(this);
  SounderBox->setObjectName("SounderBox");
  FromEdit = new QLineEdit(this);
  FromEdit->setObjectName("FromEdit");
  FromEdit->setPlaceholderText("2026-12-15T21:00:00Z");
  ToEdit = new QLineEdit(this);
  ToEdit->setObjectName("ToEdit");
  HeightEdit = new QLineEdit(Number(300, 0), this);
  HeightEdit->setObjectName("HeightEdit");
  HeightEdit->setMaximumWidth(60);
  DifferencesBox = new QCheckBox("Differences (start time unknown)", this);
  DifferencesBox->setObjectName("DifferencesBox");
  ModelBox = new QComboBox(this);
  ModelBox->setObjectName("ModelBox");
  ModelBox->addItems({"Lines", "Kernel fit", "Sky fit"});
  ModelBox->setToolTip("Lines: each sweep's position lines fixed as the Fix window does. Kernel fit, Sky fit: "
                       "every candidate refitted to the sweep's own delays by the lines' model or by the sky "
                       "model (a QP layer at each delay's frequency), the model's error in every sigma");
  SounderFixLabel = new QLabel(this);
  SounderFixLabel->setObjectName("SounderFixLabel");
  SounderFixLabel->setWordWrap(true);
  SounderFixLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

  LogModel = new TLogModel(this);
  LogView = MakeView(LogModel, this);
  LogView->setObjectName("LogView");
  LogView->setSortingEnabled(true);
  LogView->sortByColumn(0, Qt::AscendingOrder);
  // Room for a whole time from the start: the log is often empty when the
  // window opens, and its rows come in later.
  LogView->setColumnWidth(0, LogView->fontMetrics().horizontalAdvance("0000-00-00T00:00:00.0000Z") + 12);
  RowEdit = new QLineEdit(this);
  RowEdit->setObjectName("RowEdit");
  RowEdit->setPlaceholderText("Type a row: time UTC, sounder, station, delay ms[, sigma ms, SNR dB]");
  ImportBtn = new QPushButton("Import...", this);
  PasteBtn = new QPushButton("Paste", this);
  DeleteBtn = new QPushButton("Delete", this);
  UndoBtn = new QPushButton("Undo", this);
  SoundersBtn = new QPushButton("Sounders...", this);
  CalibrateBtn = new QPushButton("Calibrate...", this);
  CalibrateBtn->setObjectName("CalibrateBtn");
  CalibrateBtn->setAutoDefault(false);
  SweepModel = new TSweepModel(this);
  SweepView = MakeView(SweepModel, this);
  SweepView->setObjectName("SweepView");
  // Several sweeps of a sounder selected give its one position from those.
  SweepView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  RowsPlot = new TSweepRowsPlot(this);
  RowsPlot->setObjectName("RowsPlot");
  UseBtn = new QPushButton("Use in lines", this);
  SaveSweepsBtn = new QPushButton("Save sweeps...", this);
  SaveSweepsBtn->setToolTip("Every fixed sweep of the night, all sounders, as skylarcs-batch --sweeps writes them (Ctrl+S)");
  CloseBtn = new QPushButton("Close", this);
  ReportLabel = new QLabel(this);
  ReportLabel->setObjectName("ReportLabel");
  ReportLabel->setWordWrap(true);
  ClockBtn = new QPushButton("Correct clocks", this);
  ClockBtn->setObjectName("ClockBtn");
  ClockBtn->setAutoDefault(false);
  ClockBtn->setToolTip("The stations' clocks named above corrected (clocks.csv) and the files imported again");
  ClockBtn->hide();
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("StatusLabel");
  StatusLabel->setWordWrap(true);  // its counts never widen the window
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setMaximumWidth(160);
  ProgressBar->setTextVisible(false);
  ProgressBar->hide();
  CancelBtn = new QPushButton("Cancel", this);
  CancelBtn->hide();
  for (QPushButton* b : {ImportBtn, PasteBtn, DeleteBtn, UndoBtn, SoundersBtn, UseBtn, SaveSweepsBtn, CloseBtn, CancelBtn})
    b->setAutoDefault(false);
  ImportBtn->setObjectName("ImportBtn");
  PasteBtn->setObjectName("PasteBtn");
  DeleteBtn->setObjectName("DeleteBtn");
  UndoBtn->setObjectName("UndoBtn");
  SoundersBtn->setObjectName("SoundersBtn");
  UseBtn->setObjectName("UseBtn");
  SaveSweepsBtn->setObjectName("SaveSweepsBtn");
  CloseBtn->setObjectName("CloseBtn");
  CancelBtn->setObjectName("CancelBtn");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);
  auto* filter = new QHBoxLayout;
  filter->addWidget(new QLabel("Sounder", this));
  filter->addWidget(SounderBox, 1);
  filter->addWidget(new QLabel("From", this));
  filter->addWidget(FromEdit, 1);
  filter->addWidget(new QLabel("To", this));
  filter->addWidget(ToEdit, 1);
  layout->addLayout(filter);
  layout->addWidget(LogView, 3);
  layout->addWidget(RowEdit);
  // Narrow enough at the least to stand beside the main window on a screen
  // 1280 pixels wide: the buttons as narrow as their captions, the sweeps'
  // title wrapped.
  for (QPushButton* b : findChildren<QPushButton*>())
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 16);
  auto* logButtons = new QHBoxLayout;
  for (QPushButton* b : {ImportBtn, PasteBtn, DeleteBtn, UndoBtn}) logButtons->addWidget(b);
  logButtons->addStretch(1);
  logButtons->addWidget(CalibrateBtn);
  logButtons->addWidget(SoundersBtn);
  layout->addLayout(logButtons);
  auto* report = new QHBoxLayout;
  report->addWidget(ReportLabel, 1);
  report->addWidget(ClockBtn, 0, Qt::AlignTop);
  layout->addLayout(report);
  auto* options = new QHBoxLayout;
  auto* sweepsTitle = new QLabel("Sweeps with a fix (1-sigma error ellipse)", this);
  sweepsTitle->setWordWrap(true);
  options->addWidget(sweepsTitle, 1);
  options->addWidget(new QLabel("Height km", this));
  options->addWidget(HeightEdit);
  options->addWidget(DifferencesBox);
  options->addWidget(ModelBox);
  layout->addLayout(options);
  layout->addWidget(SounderFixLabel);
  layout->addWidget(SweepView, 2);
  layout->addWidget(RowsPlot, 3);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(UseBtn);
  bottom->addWidget(SaveSweepsBtn);
  bottom->addWidget(StatusLabel, 1);
  bottom->addWidget(ProgressBar);
  bottom->addWidget(CancelBtn);
  bottom->addWidget(CloseBtn);
  layout->addLayout(bottom);
  resize(620, 780);

  importRunner_ = new TJobRunner(this);
  nightRunner_ = new TJobRunner(this);
  saveRunner_ = new TJobRunner(this);
  for (TJobRunner* runner : {importRunner_, nightRunner_, saveRunner_})
    connect(runner, &TJobRunner::Polled, this, [this] { ShowProgress(); });
  connect(ImportBtn, &QPushButton::clicked, this, [this] { ImportBtnClick(); });
  connect(PasteBtn, &QPushButton::clicked, this, [this] { PasteRows(); });
  connect(DeleteBtn, &QPushButton::clicked, this, [this] { DeleteSelectedRows(); });
  connect(UndoBtn, &QPushButton::clicked, this, [this] { Undo(); });
  connect(ClockBtn, &QPushButton::clicked, this, [this] { CorrectClocksClick(); });
  connect(SoundersBtn, &QPushButton::clicked, this, [this] { SoundersBtnClick(); });
  connect(CalibrateBtn, &QPushButton::clicked, this, [this] { CalibrateBtnClick(); });
  connect(UseBtn, &QPushButton::clicked, this, [this] { Application.Guard([this] { UseInLinesClick(); }); });
  connect(SaveSweepsBtn, &QPushButton::clicked, this, [this] { SaveSweepsClick(); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { importRunner_->Cancel(); });
  connect(RowEdit, &QLineEdit::returnPressed, this, [this] {
    if (AddRowsText(RowEdit->text().toStdString()) > 0) RowEdit->clear();
  });
  auto* undo = new QShortcut(QKeySequence::Undo, this);
  connect(undo, &QShortcut::activated, this, [this] { Undo(); });
  auto* save = new QShortcut(QKeySequence::Save, this);
  connect(save, &QShortcut::activated, this, [this] { SaveSweepsClick(); });
  auto* paste = new QShortcut(QKeySequence::Paste, LogView);
  paste->setContext(Qt::WidgetShortcut);
  connect(paste, &QShortcut::activated, this, [this] { PasteRows(); });
  auto* remove = new QShortcut(QKeySequence::Delete, LogView);
  remove->setContext(Qt::WidgetShortcut);
  connect(remove, &QShortcut::activated, this, [this] { DeleteSelectedRows(); });
  connect(SounderBox, &QComboBox::currentIndexChanged, this, [this] { Refilter(); });
  connect(FromEdit, &QLineEdit::editingFinished, this, [this] { Refilter(); });
  connect(ToEdit, &QLineEdit::editingFinished, this, [this] { Refilter(); });
  connect(HeightEdit, &QLineEdit::editingFinished, this, [this] { Recompute(); });
  connect(DifferencesBox, &QCheckBox::toggled, this, [this] { Recompute(); });
  connect(ModelBox, &QComboBox::currentIndexChanged, this, [this] { Recompute(); });
  connect(SweepView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateSounderFix(); });
  connect(SweepView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    UpdateButtons();
    ShowSweepRows();
    if (overlay_) overlay_->update();
  });
  // The sweeps' heights and the RTW time follow the table's validation.
  connect(&SessionSignals(), &TSessionSignals::Validated, this, [this] {
    const std::shared_ptr<const NightResult> night = Result();
    if (isVisible() && night && night->Options.RtwTime != ProgramSession().RtwTime) Recompute();
  });

  // A log read behind the window: its progress, then its rows.
  connect(&SessionSignals(), &TSessionSignals::LogReading, this, [this] { ShowProgress(); });
  connect(&SessionSignals(), &TSessionSignals::LogRead, this, [this] {
    FillSounderBox();
    Refilter();
    ShowProgress();
  });

  overlay_ = new TNightOverlay(*this, nullptr);
  FillSounderBox();
  LogModel->Show(ProgramSession().Log, filter_);
  UpdateButtons();
  ShowProgress();
}

TLogWindow::~TLogWindow() {
  // Each runner cancels its job and waits for its thread before the window goes.
  for (TJobRunner* runner : {importRunner_, nightRunner_, saveRunner_}) delete runner;
  delete overlay_.data();
  if (LogWindow == this) LogWindow = nullptr;
}

void TLogWindow::FillSounderBox() {
  const QString current = SounderBox->currentIndex() > 0 ? SounderBox->currentText() : QString();
  const QSignalBlocker blocker(SounderBox);
  SounderBox->clear();
  SounderBox->addItem("All sounders");
  for (const Sounder& s : ProgramSession().Sounders) SounderBox->addItem(Utf8(s.Name));
  const int index = current.isEmpty() ? 0 : SounderBox->findText(current);
  SounderBox->setCurrentIndex(std::max(index, 0));
}

void TLogWindow::Refilter() {
  FieldTime(FromEdit, filter_.From);
  FieldTime(ToEdit, filter_.To);
  filter_.Sounder = SounderBox->currentIndex() > 0 ? SounderBox->currentText().toStdString() : "";
  LogModel->Show(ProgramSession().Log, filter_);
  Recompute();
}

bool TLogWindow::NightOptionsOfFields(NightRunOptions& options) {
  long double height = 300;
  if (!TryStrToFloat(HeightEdit->text().toStdString(), height) || !(height >= 0) || height > 10000) {
    HeightEdit->setStyleSheet("background: #ffd0d0");
    return false;
  }
  HeightEdit->setStyleSheet(QString());
  const Session& session = ProgramSession();
  options.HeightKm = height;
  options.RtwTime = session.RtwTime;
  options.Differences = DifferencesBox->isChecked();
  options.Calibration = session.Calibration;
  options.Fitting.Enabled = ModelBox->currentIndex() > 0;
  options.Fitting.Model = ModelBox->currentIndex() == 1 ? DelayModel::Kernel : DelayModel::Sky;
  return true;
}

void TLogWindow::Recompute() {
  // A computation still running is of the rows or options before.
  nightRunner_->Drop();
  NightRunOptions options;
  if (!NightOptionsOfFields(options)) return;
  StartNight(*nightRunner_, filter_, options, [this](std::shared_ptr<const NightResult> result) {
    NightDone(std::move(result));
  });
}

void TLogWindow::NightDone(std::shared_ptr<const NightResult> result) {
  ProgramSession().Night = result;
  SweepModel->Show(result);
  SweepView->resizeColumnsToContents();  // by the first rows (MakeView)
  ShowSweepRows();
  const NightFixes& night = result->Night;
  StatusLabel->setText(QString::number(result->Sweeps.size()) + " sweeps, " + QString::number(night.Fixes.size()) +
                       " fixed; " + QString::number(night.TooFewLines) + " with too few stations" +
                       (night.UnknownStation ? ", " + QString::number(night.UnknownStation) +
                                                   " measurements of stations not in the table"
                                             : QString()));
  UpdateSounderFix();
  UpdateMap();
}

void TLogWindow::UpdateSounderFix() {
  sounderFix_.reset();
  const std::shared_ptr<const NightResult> night = Result();
  SounderFixLabel->clear();
  if (!night || !night->Options.Fitting.Enabled || night->Night.Fixes.empty()) {
    SounderFixLabel->setVisible(false);
    return;
  }
  // The sweeps selected (of one sounder), or every sweep shown of the
  // filter's sounder or of the selected sweep's.
  SounderFixOptions options;
  const QModelIndexList rows = SweepView->selectionModel()->selectedRows();
  std::string sounder = night->Filter.Sounder;
  if (sounder.empty() && !rows.isEmpty()) sounder = night->Night.Fixes[static_cast<std::size_t>(rows.first().row())].Sounder;
  if (sounder.empty()) {
    SounderFixLabel->setText("Select a sweep, or a sounder above, for the sounder's one position");
    SounderFixLabel->setVisible(true);
    return;
  }
  options.Sounder = sounder;
  if (rows.size() > 1)
    for (const QModelIndex& row : rows) {
      const SweepFix& fix = night->Night.Fixes[static_cast<std::size_t>(row.row())];
      if (fix.Sounder == sounder) options.Sweeps.push_back(fix.SweepIndex);
    }
  const SounderFix fix = FitSounder(*night, options);
  if (fix.Ok()) sounderFix_ = fix;
  SounderFixLabel->setText(Utf8(SounderFixSummary(fix)));
  SounderFixLabel->setVisible(true);
}

const std::optional<SounderFix>& TLogWindow::ShownSounderFix() const { return sounderFix_; }

std::shared_ptr<const NightResult> TLogWindow::Result() const { return ProgramSession().Night; }

const std::vector<GeoPoint>& TLogWindow::MapFixes() const {
  static const std::vector<GeoPoint> none;
  const NightResult* night = ProgramSession().Night.get();
  return night ? night->Points : none;
}

void TLogWindow::SaveSweepsClick() {
  if (saveRunner_->Busy()) return;
  TSaveDialog dialog;
  dialog.FilterName = "Sweeps";
  dialog.FilterPattern = "*.csv";
  dialog.DefaultExt = "csv";
  dialog.FileName = "sweeps.csv";
  if (!dialog.Execute(this)) return;
  const std::string path = dialog.FileName;
  // The sweeps shown serve where they are of every sounder and of the
  // window's rows and options as they stand; else the night is run again
  // over every sounder.
  LogFilter every = filter_;
  every.Sounder.clear();
  NightRunOptions options;
  if (!NightOptionsOfFields(options)) return;
  const std::shared_ptr<const NightResult> shown = Result();
  const bool current = shown && !nightRunner_->Busy() && shown->Filter.AllSounders() &&
                       shown->Filter.From == every.From && shown->Filter.To == every.To &&
                       shown->Options.HeightKm == options.HeightKm && shown->Options.RtwTime == options.RtwTime &&
                       shown->Options.Differences == options.Differences;
  if (current) {
    WriteSweeps(path, *shown);
    return;
  }
  StartNight(*saveRunner_, every, options, [this, path](std::shared_ptr<const NightResult> result) {
    WriteSweeps(path, *result);
  });
}

void TLogWindow::WriteSweeps(const std::string& path, const NightResult& night) {
  if (Application.Guard([&] { SaveWholeFile(path, SweepsText(night.Night.Fixes)); }))
    StatusLabel->setText(QString::number(night.Night.Fixes.size()) + " sweeps saved to " +
                         QFileInfo(QFile::decodeName(path.c_str())).fileName());
}

QWidget* TLogWindow::MapOverlay() const { return overlay_; }

void TLogWindow::UpdateMap() {
  if (overlay_) overlay_->update();
}

void TLogWindow::ShowSweepRows() {
  const int row = SelectedSweep();
  const std::shared_ptr<const NightResult> night = Result();
  if (row < 0 || !night || static_cast<std::size_t>(row) >= night->Night.Fixes.size()) {
    RowsPlot->Clear();
    return;
  }
  RowsPlot->SetSweep(night, night->Night.Fixes[static_cast<std::size_t>(row)].SweepIndex);
}

int TLogWindow::SelectedSweep() const {
  const QModelIndexList rows = SweepView->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TLogWindow::UpdateButtons() {
  // While the log is read behind the window it is not there to change.
  const bool importing = importRunner_->Busy() || LogReading();
  RowEdit->setEnabled(!importing);
  CalibrateBtn->setEnabled(!LogReading());
  UseBtn->setEnabled(SelectedSweep() >= 0 && !nightRunner_->Busy());
  SaveSweepsBtn->setEnabled(!saveRunner_->Busy());
  UndoBtn->setEnabled(!undo_.empty() && !importing);
  ImportBtn->setEnabled(!importing);
  PasteBtn->setEnabled(!importing);
  DeleteBtn->setEnabled(!importing);
}

void TLogWindow::EditLog(const std::function<std::optional<LogChange>(std::vector<Measurement>&)>& change) {
  // A computation still copying the rows shown stops; the session's lock
  // waits for it. Its result would be of the log before. (A save goes on: it
  // saves the night as it stood at the click.)
  nightRunner_->Drop();
  std::optional<LogChange> undo = ChangeLog(ProgramSession(), change);
  if (undo) {
    undo_.push_back(std::move(*undo));
    if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
  }
  Refilter();
}

void TLogWindow::AppendRows(std::vector<Measurement> rows) {
  EditLog([&](std::vector<Measurement>& log) -> std::optional<LogChange> {
    const LogChange undo{log.size(), {}};
    if (log.empty())
      log = std::move(rows);
    else
      log.insert(log.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    return undo;
  });
}

void TLogWindow::Undo() {
  if (undo_.empty() || importRunner_->Busy() || LogReading()) return;
  LogChange change = std::move(undo_.back());
  undo_.pop_back();
  ReportLabel->clear();
  EditLog([&](std::vector<Measurement>& log) -> std::optional<LogChange> {
    if (change.Deleted.empty()) {
      log.erase(log.begin() + static_cast<std::ptrdiff_t>(change.AppendedTo), log.end());
      return std::nullopt;
    }
    // The deleted rows back in their places.
    std::vector<Measurement> whole;
    whole.reserve(log.size() + change.Deleted.size());
    auto deleted = change.Deleted.begin();
    auto kept = log.begin();
    while (deleted != change.Deleted.end() || kept != log.end())
      if (deleted != change.Deleted.end() && deleted->first == whole.size())
        whole.push_back(std::move((deleted++)->second));
      else
        whole.push_back(std::move(*kept++));
    log = std::move(whole);
    return std::nullopt;
  });
}

void TLogWindow::DeleteSelectedRows() {
  if (importRunner_->Busy() || LogReading()) return;
  std::vector<std::size_t> gone;
  for (const QItemSelectionRange& range : LogView->selectionModel()->selection())
    for (int row = range.top(); row <= range.bottom(); ++row) gone.push_back(LogModel->LogIndex(row));
  if (gone.empty()) return;
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  LogView->clearSelection();
  EditLog([&](std::vector<Measurement>& log) -> std::optional<LogChange> {
    LogChange undo;
    std::size_t kept = 0;
    auto next = gone.begin();
    for (std::size_t i = 0; i < log.size(); ++i)
      if (next != gone.end() && *next == i) {
        undo.Deleted.emplace_back(i, std::move(log[i]));
        ++next;
      } else {
        if (kept != i) log[kept] = std::move(log[i]);
        ++kept;
      }
    log.erase(log.begin() + static_cast<std::ptrdiff_t>(kept), log.end());
    return undo;
  });
}

std::size_t TLogWindow::AddRowsText(const std::string& text) {
  if (importRunner_->Busy() || LogReading()) return 0;
  // The rows as the log's file holds them: a header of their own, or the
  // log's columns in order, as many as the first row has.
  std::string rows = text;
  const std::size_t start = rows.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return 0;
  rows.erase(0, start);
  if (rows.rfind("time_utc", 0) != 0) {
    // The log's columns, each row filled up with empty fields (sigma then
    // takes its default, the source reads "typed", the frequency unknown).
    const char separator = rows.find('\t') != std::string::npos ? '\t' : ',';
    std::string header = kMeasurementColumns;
    std::replace(header.begin(), header.end(), ',', separator);
    std::string filled = header + "\n";
    std::size_t pos = 0;
    while (pos < rows.size()) {
      std::size_t end = rows.find_first_of("\r\n", pos);
      if (end == std::string::npos) end = rows.size();
      std::string line = rows.substr(pos, end - pos);
      for (auto n = std::count(line.begin(), line.end(), separator); n < 7; ++n) line += separator;
      filled += line + "\n";
      pos = end + 1;
    }
    rows = filled;
  }
  MeasurementFile file = ParseMeasurements(rows, "pasted");
  QString report;
  if (!file.Problems.empty()) {
    RowProblem first = file.Problems.front();
    report = QString::number(file.Problems.size()) + (file.Problems.size() == 1 ? " row" : " rows") +
             " left out: row " + QString::number(first.Line - 1) + ": " + Utf8(first.What);
  }
  // A station the table lacks is named, as the position-line table names
  // it, and its rows are left out.
  std::size_t noStation = 0;
  std::string missing;
  std::erase_if(file.Measurements, [&](Measurement& m) {
    m.Station = StationNameAsWritten(m.Station);
    // The row's name is UTF-8, the table's Latin-1.
    if (HasStation(ProgramSession().Stations, TableName(m.Station))) return false;
    if (noStation++ == 0) missing = m.Station;
    return true;
  });
  if (noStation)
    report += (report.isEmpty() ? "" : "; ") + QString::number(noStation) + (noStation == 1 ? " row" : " rows") +
              " left out: " + Utf8(NoStationText(missing));
  std::size_t unknown = 0;
  for (const Measurement& m : file.Measurements)
    if (!FindSounder(ProgramSession().Sounders, m.Sounder)) ++unknown;
  if (unknown)
    report += (report.isEmpty() ? "" : "; ") + QString::number(unknown) + " naming no sounder of the catalogue";
  ReportLabel->setText(report);
  const std::size_t added = file.Measurements.size();
  if (added == 0) return 0;
  AppendRows(std::move(file.Measurements));
  return added;
}

void TLogWindow::PasteRows() { AddRowsText(QApplication::clipboard()->text().toStdString()); }

void TLogWindow::ImportFiles(const std::vector<std::string>& files, const std::string& station) {
  if (importRunner_->Busy() || LogReading() || files.empty()) return;
  const Session& session = ProgramSession();
  auto job = std::make_shared<ImportJob>();
  job->Files = files;
  job->Station = station;
  job->Import = std::make_unique<DetectionImport>(session.Sounders, ReceiverSites(session.Stations), session.Clocks);
  job->Import->KeepDetections();
  ReportLabel->clear();
  ClockBtn->hide();
  import_ = job;
  // The clocks are checked at the night's height (the field's, where it reads).
  ClockCheckOptions clocks{.HeightKm = 300, .RtwTime = session.RtwTime};
  if (long double height = 300; TryStrToFloat(HeightEdit->text().toStdString(), height) && height >= 0 && height <= 10000)
    clocks.HeightKm = height;
  importRunner_->Start(
      [job, clocks, catalogue = session.Sounders, sites = ReceiverSites(session.Stations)](JobControl& control) {
        for (const std::string& path : job->Files) {
          if (control.Cancelled()) break;
          // Each row records the file's name; the list shows the path on hover.
          const DetectionSource source{job->Station, path, std::filesystem::path(path).filename().string()};
          job->Results.push_back(job->Import->Add(source, &control.Cancel));
          ++job->FilesDone;
        }
        job->Counts = job->Import->Counts();
        job->Made = job->Import->TakeMeasurements();
        if (!control.Cancelled()) {
          // The clocks that look off, and the sounders in the detections
          // (with those clocks taken into account).
          const DetectionPool pool = job->Import->TakePool();
          job->Clocks = CheckClocks(pool, catalogue, sites, clocks);
          DiscoveryOptions looking;
          looking.Clocks = ClockRows(job->Clocks);
          looking.Helpers = -1;
          job->Found = std::make_shared<const std::vector<FoundSounder>>(DiscoverSounders(pool, catalogue, looking));
        }
        // In time order, the order the log is shown in first: the window's
        // thread then finds the rows in order and need not sort them.
        std::stable_sort(job->Made.begin(), job->Made.end(),
                         [](const Measurement& a, const Measurement& b) { return a.TimeUtc < b.TimeUtc; });
      },
      [this, job](bool cancelled) {
        import_.reset();
        ImportDone(*job, cancelled);
      });
}

void TLogWindow::ImportDone(ImportJob& job, bool cancelled) {
  if (cancelled) {
    ReportLabel->setText("Import cancelled: nothing was added to the log");
    Refilter();
    return;
  }
  const MatchCounts& c = job.Counts;
  QString report = "Imported " + QString::number(c.Matched) + " measurements from " +
                   QString::number(job.Files.size()) + (job.Files.size() == 1 ? " file" : " files") + "; " +
                   QString::number(c.Unmatched) + " detections matched no sounder, " +
                   QString::number(c.Ambiguous) + " more than one";
  std::vector<RowProblem> problems;
  QStringList notes;
  const QString station = Utf8(job.Station);
  for (std::size_t k = 0; k < job.Results.size(); ++k) {
    const FileImport& file = job.Results[k];
    const QString name = Utf8(std::filesystem::path(job.Files[k]).filename().string());
    switch (file.Refused) {
      case ImportRefusal::NoSite:
        notes << name + ": left out, no station " + station + " with a position in the station table";
        continue;
      case ImportRefusal::NoStation:
        notes << name + ": left out, a detector file does not name its station: choose its station";
        continue;
      case ImportRefusal::None:
        break;
    }
    if (!file.Error.empty()) notes << name + ": " + Utf8(file.Error);
    if (file.BadRows) notes << name + ": " + QString::number(file.BadRows) + " bad rows";
    if (file.OtherStation)
      notes << name + ": " + QString::number(file.OtherStation) + " rows of a station other than " + station +
                   ", left out";
    problems.insert(problems.end(), file.Problems.begin(), file.Problems.end());
  }
  if (!problems.empty())
    report += "; " + QString::number(problems.size()) + " bad rows (" + Utf8(problems.front().Text()) + ")";
  for (const QString& note : notes) report += "; " + note;
  // A clock that looks off, instead of its detections only counted.
  for (const ClockFinding& clock : job.Clocks) report += ". " + Utf8(clock.Text());
  if (!job.Clocks.empty())
    report += ". Correct clocks takes " + QString(job.Clocks.size() == 1 ? "its" : "their") +
              " times that much earlier and imports the files again";
  if (job.Found) {
    const std::size_t fresh = static_cast<std::size_t>(
        std::count_if(job.Found->begin(), job.Found->end(), [](const FoundSounder& f) { return !f.Matched(); }));
    if (fresh)
      report += ". " + QString::number(fresh) + (fresh == 1 ? " sounder" : " sounders") +
                " not in the catalogue found in the detections: see Sounders...";
    ProgramSession().Found = job.Found;
  }
  ReportLabel->setText(report);
  clockFindings_ = job.Clocks;
  ClockBtn->setVisible(!clockFindings_.empty());
  lastFiles_ = job.Files;
  lastStation_ = job.Station;
  lastUndoDepth_ = 0;
  if (job.Made.empty()) {
    Refilter();
    return;
  }
  AppendRows(std::move(job.Made));
  lastUndoDepth_ = undo_.size();
}

void TLogWindow::CorrectClocksClick() {
  if (clockFindings_.empty() || importRunner_->Busy()) return;
  Session& session = ProgramSession();
  for (const ClockFinding& clock : clockFindings_) SetClockOffset(session.Clocks, clock.Row());
  clockFindings_.clear();
  ClockBtn->hide();
  // The import's rows give way to the corrected ones, where nothing came after them.
  if (lastUndoDepth_ > 0 && undo_.size() == lastUndoDepth_) Undo();
  ImportFiles(lastFiles_, lastStation_);
}

void TLogWindow::ImportBtnClick() {
  QDialog dialog(this);
  dialog.setWindowTitle("Import detections");
  auto* list = new QListWidget(&dialog);
  auto* add = new QPushButton("Add files...", &dialog);
  add->setAutoDefault(false);  // Enter accepts the dialog
  // The files' station: none (each CSV row names its own), or one of the
  // table's, which a detector file needs and to which a CSV is narrowed.
  auto* station = new QComboBox(&dialog);
  station->setObjectName("StationBox");
  station->addItem("None: as each CSV row names it");
  const TextGrid& stations = ProgramSession().Stations;
  for (int row = 0; row < stations.RowCount(); ++row)
    if (!stations.Cell(0, row).empty()) station->addItem(Latin1(stations.Cell(0, row)));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  auto* layout = new QFormLayout(&dialog);
  layout->addRow("Files (detector HDF5 or CSV)", list);
  layout->addRow("", add);
  layout->addRow("Station of the files", station);
  layout->addRow(buttons);
  connect(add, &QPushButton::clicked, &dialog, [&] {
    const QStringList names = QFileDialog::getOpenFileNames(
        &dialog, "Detections", QString(), "Detections (*.h5 *.hdf5 *.csv);;All files (*)");
    // The file's name shown, its whole path kept and shown on hover.
    for (const QString& name : names) {
      auto* item = new QListWidgetItem(QFileInfo(name).fileName(), list);
      item->setToolTip(name);
      item->setData(Qt::UserRole, name);
    }
  });
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return;
  std::vector<std::string> files;
  for (int i = 0; i < list->count(); ++i) files.push_back(QFile::encodeName(list->item(i)->data(Qt::UserRole).toString()).toStdString());
  OfferNightAdditions(files);
  // The night's names are UTF-8.
  ImportFiles(files, station->currentIndex() > 0 ? station->currentText().toUtf8().toStdString() : std::string());
}

bool TLogWindow::OfferNightAdditions(const std::vector<std::string>& files) {
  Session& session = ProgramSession();
  const NightAdditions additions = FindNightAdditions(session, files);
  if (additions.Empty() ||
      MessageDlg(NightAdditionsQuestion(additions), TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != mrYes)
    return false;
  const std::vector<std::string> noRoom = AddNightAdditions(session, additions);
  if (!noRoom.empty()) {
    std::string names;
    for (const std::string& name : noRoom) names += (names.empty() ? "" : ", ") + Latin1ToUtf8(name);
    MessageDlg("The station table is full: " + names + " could not be added.", TMsgDlgType::mtWarning,
               TMsgDlgButtons::mbOK);
  }
  FillSounderBox();
  return true;
}

void TLogWindow::SoundersBtnClick() { emit SoundersAsked(); }

void TLogWindow::CatalogueChanged() {
  FillSounderBox();
  Refilter();
}

void TLogWindow::CalibrateBtnClick() {
  emit CalibrateAsked(FromEdit->text(), ToEdit->text(), DifferencesBox->isChecked(), HeightEdit->text());
}

void TLogWindow::CalibrationKept(double heightKm) {
  // The sweeps start from the calibrated height.
  if (std::isfinite(heightKm)) HeightEdit->setText(Number(heightKm, 1));
  Recompute();
}

void TLogWindow::UseInLinesClick() {
  const int row = SelectedSweep();
  const std::shared_ptr<const NightResult> night = Result();
  if (row < 0 || !night) return;
  Session& session = ProgramSession();
  const NightResult& r = *night;
  const SweepFix& fix = r.Night.Fixes[static_cast<std::size_t>(row)];
  const Sweep& sweep = r.Sweeps[fix.SweepIndex];
  // At the height the sweep was fixed at (a calibration's, or the field's).
  const NightOptions options = SweepOptions(r.Options, fix.SweepIndex);
  std::vector<std::string> names;
  // The ways round the fix took (a '#' in the table marks the long way).
  const std::vector<PositionLine> lines = SweepLines(sweep, r.Log, r.Names, r.Sites, options, &names, &fix.LongPath);

  // Each line's station's measurement; with differences, the reference is
  // the station heard that no line names.
  auto siteName = [&](std::size_t i) -> const std::string* {
    return r.Names.Site[i] == NightNames::kNone ? nullptr : &r.Sites[r.Names.Site[i]].Name;
  };
  auto measurementOf = [&](const std::string& name) -> const Measurement* {
    for (std::size_t i : sweep.Measurements)
      if (const std::string* site = siteName(i); site && *site == name) return &r.Log[i];
    return nullptr;
  };
  std::string reference;
  if (options.Differences)
    for (std::size_t i : sweep.Measurements)
      if (const std::string* site = siteName(i); site && std::find(names.begin(), names.end(), *site) == names.end())
        reference = *site;
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto snr = [&](std::size_t i) {
    const Measurement* m = measurementOf(names[i]);
    return m && !std::isnan(m->SnrDb) ? static_cast<long double>(m->SnrDb) : -1e30L;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return snr(a) > snr(b); });
  if (order.size() > static_cast<std::size_t>(kLineCount)) order.resize(kLineCount);

  TextGrid& cells = session.PlotCells;
  cells.Clear();
  const std::string height = FloatToStrF(options.HeightKm, 3);
  for (std::size_t k = 0; k < order.size(); ++k) {
    const int rowIndex = static_cast<int>(k);
    const PositionLine& line = lines[order[k]];
    // The table's cells hold its own Latin-1 names.
    const std::string name = TableName(names[order[k]]);
    auto way = [](const StationEnd& end) { return std::string(end.LongPath ? "#" : ""); };
    cells.Cell(colNearStn, rowIndex) = way(line.Near) + (reference.empty() ? name : TableName(reference));
    cells.Cell(colNearHeight, rowIndex) = height;
    if (!reference.empty()) {
      cells.Cell(colFarStn, rowIndex) = way(line.Far) + name;
      cells.Cell(colFarHeight, rowIndex) = height;
    }
    cells.Cell(colDelay, rowIndex) = FloatToStrF(line.Delay, 6);
    cells.Cell(colWidth, rowIndex) = FloatToStrF(2 * line.HalfWidth, 6);
    cells.Cell(colColour, rowIndex) = ColourNames[1 + k % (ColourNames.size() - 1)];
  }
  session.RtwText = FloatToStrF(options.RtwTime, 1);
  if (!ValidateProgramSession()) {
    MessageDlg(session.ValidationError, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    return;
  }
  emit LinesSent();
}

void TLogWindow::showEvent(QShowEvent* event) {
  // Over the map once the map's owner has taken the overlay.
  if (overlay_ && overlay_->parentWidget()) {
    overlay_->setGeometry(overlay_->parentWidget()->rect());
    overlay_->raise();
    overlay_->show();
  }
  FillSounderBox();
  Refilter();
  QDialog::showEvent(event);
}

void TLogWindow::hideEvent(QHideEvent* event) {
  if (overlay_) overlay_->hide();
  QDialog::hideEvent(event);
}

TNightOverlay::TNightOverlay(const TLogWindow& window, QWidget* image) : QWidget(image), window_(window) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TNightOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintNightOverlay(painter, ProgramSession().View, window_.MapFixes(), window_.SelectedSweep());
  // The sounder's one position: its cross and 95% ellipse.
  if (const std::optional<SounderFix>& fix = window_.ShownSounderFix())
    PaintFixOverlay(painter, font(), ProgramSession().View, {SounderFixCandidate(*fix)}, 0, {});
}

namespace {

void Warn(const NightFileLoad& load) {
  if (!load.Warning().empty()) MessageDlg(load.Warning(), TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
}

// The reading of measurements.csv behind the windows; none while none runs.
TJobRunner* logReader = nullptr;

void StopReadingLog() {
  // The runner cancels the reading and waits for its thread.
  delete logReader;
  logReader = nullptr;
}

void StartReadingLog() {
  StopReadingLog();
  Session& session = ProgramSession();
  logReader = new TJobRunner(QCoreApplication::instance());
  QObject::connect(logReader, &TJobRunner::Polled, &SessionSignals(), [] { emit SessionSignals().LogReading(); });
  auto read = std::make_shared<LogFileRead>();
  logReader->Start(
      [read, folder = session.ProgramDir](JobControl& control) {
        *read = ReadLogFile(folder, [&control](std::size_t done, std::size_t total) { return control.Report(done, total); });
      },
      [read](bool cancelled) {
        // The runner is done with; it goes once this returns.
        logReader->deleteLater();
        logReader = nullptr;
        if (!cancelled && !read->Stopped) {
          const NightFileLoad load = TakeLogFile(ProgramSession(), std::move(*read));
          emit SessionSignals().LogRead();
          Warn(load);
        } else {
          emit SessionSignals().LogRead();
        }
      });
}

// SaveMeasurements, a dialog showing its progress once it has taken a
// moment (a log of millions of rows takes seconds).
void SaveLogShowingProgress() {
  QElapsedTimer clock;
  clock.start();
  std::unique_ptr<QProgressDialog> dialog;
  SaveMeasurements(ProgramSession(), [&](std::size_t done, std::size_t total) {
    if (!dialog && clock.elapsed() > 300 && done < total) {
      dialog = std::make_unique<QProgressDialog>(
          "Writing measurements.csv: " + QLocale().toString(static_cast<qulonglong>(total)) + " rows", QString(), 0, 100);
      dialog->setWindowTitle(QString::fromStdString(Application.Title));
      dialog->setCancelButton(nullptr);
      dialog->setMinimumDuration(0);
      dialog->setWindowModality(Qt::ApplicationModal);
    }
    if (dialog) {
      dialog->setValue(total ? static_cast<int>(done * 100 / total) : 100);
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
  });
}

}  // namespace

bool LogReading() { return logReader && logReader->Busy(); }

std::pair<std::size_t, std::size_t> LogReadingProgress() {
  return logReader ? std::make_pair(logReader->Done(), logReader->Total()) : std::make_pair(std::size_t{0}, std::size_t{0});
}

void LoadNightFiles() {
  Session& session = ProgramSession();
  // A night worked out before is of the log before, and so are the sounders found.
  session.Night.reset();
  session.Found.reset();
  Warn(LoadSounders(session));
  if (LogFileSize(session.ProgramDir) < kLogReadBehind) {
    StopReadingLog();
    Warn(LoadMeasurements(session));
  } else {
    // Not loaded until read: an end before that leaves the file alone.
    ChangeLog(session, [](std::vector<Measurement>& log) { log.clear(); });
    session.LogLoaded = false;
    StartReadingLog();
  }
  Warn(LoadCalibration(session));
  Warn(LoadClocks(session));
}

void SaveNightFiles() {
  StopReadingLog();
  Application.Guard([] { SaveLogShowingProgress(); });
  Application.Guard([] { SaveSounders(ProgramSession()); });
  Application.Guard([] { SaveCalibration(ProgramSession()); });
  Application.Guard([] { SaveClocks(ProgramSession()); });
}

}  // namespace skylarcs

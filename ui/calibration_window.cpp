#include "ui/calibration_window.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

#include "platform/number_text.h"
#include "platform/qt/components.h"
#include "session/session.h"
#include "ui/window_parts.h"

namespace skylarcs {

namespace {

const char* const kResultTitles[] = {"Station", "Offset ms", "Sigma ms", "Measurements", "RMS before ms",
                                     "RMS after ms"};

}  // namespace

TCalibrationWindow::TCalibrationWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Calibrate");
  setModal(false);
  ApplyWindowFont(this);

  ReferenceList = new QListWidget(this);
  ReferenceList->setObjectName("ReferenceList");
  ReferenceList->setMaximumHeight(54);
  FromEdit = new QLineEdit(this);
  FromEdit->setObjectName("FromEdit");
  FromEdit->setPlaceholderText("the first measurement");
  ToEdit = new QLineEdit(this);
  ToEdit->setObjectName("ToEdit");
  ToEdit->setPlaceholderText("the last measurement");
  DifferencesBox = new QCheckBox("Differences (start time unknown): only the offsets' differences", this);
  DifferencesBox->setObjectName("DifferencesBox");
  FitHeightBox = new QCheckBox("Fit the height, starting from", this);
  FitHeightBox->setObjectName("FitHeightBox");
  FitHeightBox->setChecked(true);
  HeightEdit = new QLineEdit(Number(300, 0), this);
  HeightEdit->setObjectName("HeightEdit");
  HeightEdit->setMaximumWidth(60);
  CalibrateBtn = new QPushButton("Calibrate", this);
  CalibrateBtn->setObjectName("CalibrateBtn");

  ResultTable = new QTableWidget(0, 6, this);
  ResultTable->setObjectName("ResultTable");
  for (int c = 0; c < 6; ++c) ResultTable->setHorizontalHeaderItem(c, new QTableWidgetItem(kResultTitles[c]));
  ResultTable->verticalHeader()->hide();
  ResultTable->verticalHeader()->setDefaultSectionSize(18);
  ResultTable->horizontalHeader()->setStretchLastSection(true);
  ResultTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ResultTable->setSelectionMode(QAbstractItemView::NoSelection);
  ResultTable->setMaximumHeight(130);
  SummaryLabel = new QLabel(this);
  SummaryLabel->setObjectName("SummaryLabel");
  SummaryLabel->setWordWrap(true);
  WarningLabel = new QLabel(this);
  WarningLabel->setObjectName("WarningLabel");
  WarningLabel->setWordWrap(true);
  WarningLabel->setStyleSheet("color: #a00000");
  BeforeBtn = new QRadioButton("Before", this);
  BeforeBtn->setObjectName("BeforeBtn");
  AfterBtn = new QRadioButton("After calibration", this);
  AfterBtn->setObjectName("AfterBtn");
  AfterBtn->setChecked(true);
  auto* group = new QButtonGroup(this);
  group->addButton(BeforeBtn);
  group->addButton(AfterBtn);
  Plot = new TResidualPlot(this);
  Plot->setObjectName("Plot");
  KeepBtn = new QPushButton("Keep", this);
  KeepBtn->setObjectName("KeepBtn");
  KeepBtn->setToolTip("Join these offsets to calibration.csv and correct the sweeps with them");
  KeepBtn->setEnabled(false);
  CloseBtn = new QPushButton("Close", this);
  CloseBtn->setObjectName("CloseBtn");
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("StatusLabel");
  StatusLabel->setWordWrap(true);
  for (QPushButton* b : {CalibrateBtn, KeepBtn, CloseBtn}) b->setAutoDefault(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);
  auto* form = new QFormLayout;
  form->addRow("Reference sounders", ReferenceList);
  auto* range = new QHBoxLayout;
  range->addWidget(FromEdit, 1);
  range->addWidget(new QLabel("to", this));
  range->addWidget(ToEdit, 1);
  form->addRow("Time range UTC", range);
  auto* height = new QHBoxLayout;
  height->addWidget(FitHeightBox);
  height->addWidget(HeightEdit);
  height->addWidget(new QLabel("km (else held there)", this));
  height->addStretch(1);
  form->addRow("Height", height);
  form->addRow("", DifferencesBox);
  layout->addLayout(form);
  auto* run = new QHBoxLayout;
  run->addWidget(CalibrateBtn);
  run->addWidget(StatusLabel, 1);
  layout->addLayout(run);
  layout->addWidget(ResultTable);
  layout->addWidget(SummaryLabel);
  layout->addWidget(WarningLabel);
  auto* toggle = new QHBoxLayout;
  toggle->addWidget(new QLabel("Residuals of the references:", this));
  toggle->addWidget(BeforeBtn);
  toggle->addWidget(AfterBtn);
  toggle->addStretch(1);
  layout->addLayout(toggle);
  layout->addWidget(Plot, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(KeepBtn);
  bottom->addStretch(1);
  bottom->addWidget(CloseBtn);
  layout->addLayout(bottom);

  resize(560, 600);
  runner_ = new TJobRunner(this);
  connect(CalibrateBtn, &QPushButton::clicked, this, [this] { CalibrateClick(); });
  connect(KeepBtn, &QPushButton::clicked, this, [this] { KeepClick(); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  connect(AfterBtn, &QRadioButton::toggled, this, [this](bool after) { Plot->SetAfter(after); });
}

TCalibrationWindow::~TCalibrationWindow() {
  // The runner waits for the calibration's thread before the window goes.
  delete runner_;
}

void TCalibrationWindow::Prepare(const QString& from, const QString& to, bool differences, const QString& heightKm) {
  QStringList checked;
  for (int i = 0; i < ReferenceList->count(); ++i)
    if (ReferenceList->item(i)->checkState() == Qt::Checked) checked.append(ReferenceList->item(i)->text());
  const bool first = ReferenceList->count() == 0;
  ReferenceList->clear();
  for (const Sounder& s : ProgramSession().Sounders) {
    if (!s.Position) continue;
    auto* item = new QListWidgetItem(QString::fromUtf8(s.Name), ReferenceList);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    // At first every sounder of known position is offered checked.
    item->setCheckState(first || checked.contains(item->text()) ? Qt::Checked : Qt::Unchecked);
  }
  if (ReferenceList->count() == 0) StatusLabel->setText("No sounder of the catalogue has a known position");
  FromEdit->setText(from);
  ToEdit->setText(to);
  DifferencesBox->setChecked(differences);
  HeightEdit->setText(heightKm);
}

bool TCalibrationWindow::CalibrateClick() {
  if (runner_->Busy()) return false;
  CalibrationOptions options;
  for (int i = 0; i < ReferenceList->count(); ++i)
    if (ReferenceList->item(i)->checkState() == Qt::Checked)
      options.References.push_back(ReferenceList->item(i)->text().toStdString());
  std::optional<long double> from, to;
  bool ok = FieldTime(FromEdit, from);
  ok = FieldTime(ToEdit, to) && ok;
  long double height = 300;
  const bool heightOk = TryStrToFloat(HeightEdit->text().toStdString(), height) && height > 0 && height <= 2000;
  HeightEdit->setStyleSheet(heightOk ? QString() : "background: #ffd0d0");
  if (!ok || !heightOk) {
    StatusLabel->setText("The marked field does not read");
    return false;
  }
  if (from) options.FromUtc = *from;
  if (to) options.ToUtc = *to;
  options.HeightKm = height;
  options.FixHeight = !FitHeightBox->isChecked();
  options.Differences = DifferencesBox->isChecked();
  const Session& session = ProgramSession();
  options.RtwTime = session.RtwTime;

  // Only the references' rows within the range take part: copied on the
  // job's thread under the session's lock, which keeps the click quick on a
  // long night.
  auto learned = std::make_shared<LearnedCalibration>();
  runner_->Start(
      [&session, learned, options, catalogue = session.Sounders,
       sites = ReceiverSites(session.Stations)](JobControl&) {
        const CalibrationInput input = ReadLog(session, [&](const std::vector<Measurement>& log) {
          return SelectCalibrationInput(log, catalogue, options);
        });
        *learned = LearnCalibration(catalogue, input, sites, options);
      },
      [this, learned](bool) {
        learned_ = std::make_unique<LearnedCalibration>(std::move(*learned));
        CalibrateBtn->setEnabled(true);
        Show();
      });
  CalibrateBtn->setEnabled(false);
  KeepBtn->setEnabled(false);
  StatusLabel->setText("Calibrating...");
  return true;
}

void TCalibrationWindow::Show() {
  const Calibration& c = learned_->Result;
  ResultTable->setRowCount(0);
  WarningLabel->clear();
  Plot->SetResiduals(c.Residuals);
  KeepBtn->setEnabled(c.Solved());
  if (!c.Solved()) {
    StatusLabel->setText("Not calibrated: " + QString::fromUtf8(c.Reason));
    SummaryLabel->clear();
    return;
  }
  StatusLabel->setText(QString::number(c.Sweeps) + " sweeps, " + QString::number(c.Measurements) +
                       " measurements; chi-square " + Number(c.ChiSquare, 1) + " / " +
                       QString::number(c.DegreesOfFreedom));
  // Relative offsets are said to be relative wherever they are shown.
  const QString relativeTo = QString::fromUtf8(c.ReferenceStation);
  ResultTable->horizontalHeaderItem(1)->setText(c.Relative ? "Offset ms relative to " + relativeTo : "Offset ms");
  ResultTable->setRowCount(static_cast<int>(c.Stations.size()));
  for (int row = 0; row < ResultTable->rowCount(); ++row) {
    const StationCalibration& s = c.Stations[static_cast<std::size_t>(row)];
    const bool base = c.Relative && SameTextIgnoringCase(s.Station, c.ReferenceStation);
    const QString cells[] = {QString::fromUtf8(s.Station),
                             base ? QString("0 (the reference)") : Number(s.OffsetMs, 3),
                             base ? QString() : Number(s.SigmaMs, 3),
                             QString::number(s.Measurements),
                             Number(s.RmsBeforeMs, 3),
                             Number(s.RmsAfterMs, 3)};
    for (int col = 0; col < 6; ++col) {
      auto* item = new QTableWidgetItem(cells[col]);
      item->setTextAlignment((col == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
      item->setForeground(TResidualPlot::StationColour(static_cast<int>(Plot->Stations().indexOf(cells[0]))));
      ResultTable->setItem(row, col, item);
    }
  }
  ResultTable->resizeColumnsToContents();
  QString summary = std::isnan(c.HeightSigmaKm)
                        ? "Height " + Number(c.HeightKm, 1) + " km, held"
                        : "Height " + Number(c.HeightKm, 1) + " km, sigma " + Number(c.HeightSigmaKm, 1) + " km";
  summary += c.Relative ? ". Only the offsets' differences were determined: each is relative to " + relativeTo +
                              ", so kept they correct sweeps fixed from differences, and absolute lines keep " +
                              relativeTo + "'s own offset."
                        : ". Absolute offsets (the references' start offsets trusted).";
  SummaryLabel->setText(summary);
  QStringList warnings;
  for (const std::string& w : c.Warnings) warnings.append(QString::fromUtf8(w));
  WarningLabel->setText(warnings.join("\n"));
}

void TCalibrationWindow::KeepClick() {
  if (!learned_ || !learned_->Result.Solved() || runner_->Busy()) return;
  JoinCalibration(ProgramSession().Calibration, learned_->Rows);
  KeepBtn->setEnabled(false);
  StatusLabel->setText("Kept: the sweeps are corrected by these offsets");
  emit Kept(static_cast<double>(learned_->Result.HeightKm));
}

}  // namespace skylarcs

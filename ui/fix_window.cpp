#include "ui/fix_window.h"

#include "ui/export_files.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/fix_report.h"
#include "analysis/great_circle.h"
#include "geometry/angles.h"
#include "geometry/view_moves.h"
#include "geometry/constants.h"
#include "geometry/projection.h"
#include "picture/chi2_overlay.h"
#include "picture/screen_colour.h"
#include "platform/number_text.h"
#include "platform/qt/application.h"
#include "platform/qt/components.h"
#include "tables/line_table.h"
#include "tables/station_table.h"
#include "ui/session_signals.h"
#include "ui/window_parts.h"

namespace skylarcs {

namespace {
const char* const kFittedHeightNote =
    "A fitted height is an effective figure of the model (a mirror over a ground path at the RTW time's speed), "
    "not the layer's height: about 0.70-0.75 of the layer's peak height on one hop, more on several";
}  // namespace

TFixBox* FixBox = nullptr;

std::function<FixAnalysis(const std::array<PositionLine, kLineCount>&, long double, const FixOptions&)> AnalyseFixHook;
std::function<std::vector<FixCandidate>(const std::array<PositionLine, kLineCount>&)> FindFixesHook;

namespace {

// A standardised residual beyond this marks a measurement at odds with the others.
constexpr long double kFlagSigmas = 3;
// The row of the suspect line.
const QColor kSuspectBackground(255, 236, 160);
constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();
// The chi-square map's places, every this many pixels of the map: in Full
// World a pixel spans 55 km and a good fix's regions only a few pixels.
constexpr int kChiMapStep = 2;

// A station as the line uses it: with the long-path mark where the path
// goes the long way round.
QString EndName(const std::string& name, const StationEnd& end) { return (end.LongPath ? "#" : "") + Latin1(name); }

QString ColourName(TColor colour) {
  for (std::size_t i = 0; i < ColourValues.size(); ++i)
    if (ColourValues[i] == colour) return ColourNames[i];
  return {};
}

QTableWidget* MakeGrid(const QStringList& titles, QWidget* parent) {
  auto* grid = new QTableWidget(0, titles.size(), parent);
  grid->setHorizontalHeaderLabels(titles);
  grid->verticalHeader()->hide();
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->verticalHeader()->setDefaultSectionSize(18);
  return grid;
}

QTableWidgetItem* Cell(const QString& text, bool number = true) {
  auto* item = new QTableWidgetItem(text);
  item->setTextAlignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  return item;
}

}  // namespace

TFixBox::TFixBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Position Fix");
  setModal(false);
  ApplyWindowFont(this);

  MessageLabel = new QLabel(this);
  QFont bold = MessageLabel->font();
  bold.setBold(true);
  MessageLabel->setFont(bold);
  FitHeightBox = new QCheckBox("Fit the reflection height", this);
  FitHeightBox->setToolTip(kFittedHeightNote);
  ChiMapBox = new QCheckBox("Chi-square map", this);
  HeightLabel = new QLabel(this);
  UseHeightBtn = new QPushButton("Use this height", this);
  UseHeightBtn->setAutoDefault(false);
  Label1 = new QLabel("Candidates, best first (1-sigma error ellipse)", this);
  CandidateGrid = MakeGrid({"Latitude", "Longitude", "Locator", "Major half-axis km", "Minor half-axis km",
                            "Axis deg", "Chi-square / dof", "Quality", "Note"},
                           this);
  JudgeLabel = new QLabel(this);
  JudgeLabel->setWordWrap(true);
  Label2 = new QLabel("Lines in use at the selected candidate", this);
  LineGrid = MakeGrid({"Line", "Colour", "Near, far", "Residual ms", "Half-widths", "Standardised", "Flag"}, this);
  LineGrid->setSelectionMode(QAbstractItemView::NoSelection);
  Label3 = new QLabel("Stations in use: distance and initial bearing to the selected candidate", this);
  StationGrid = MakeGrid({"Station", "Distance km", "Bearing deg"}, this);
  StationGrid->setSelectionMode(QAbstractItemView::NoSelection);

  CentreBtn = new QPushButton("Centre on fix", this);
  CentreBtn->setAutoDefault(false);
  CloseBtn = new QPushButton("Close", this);
  CloseBtn->setAutoDefault(false);
  ButtonRow = new QHBoxLayout;
  ExportBtn = new QPushButton("Export...", this);
  ExportBtn->setAutoDefault(false);
  ButtonRow->addWidget(CentreBtn);
  ButtonRow->addWidget(ExportBtn);
  ButtonRow->addStretch(1);
  ButtonRow->addWidget(CloseBtn);
  MessageLabel->setObjectName("MessageLabel");
  FitHeightBox->setObjectName("FitHeightBox");
  ChiMapBox->setObjectName("ChiMapBox");
  HeightLabel->setObjectName("HeightLabel");
  // What a fitted height is, where the figure stands.
  HeightLabel->setToolTip(kFittedHeightNote);
  UseHeightBtn->setObjectName("UseHeightBtn");
  Label1->setObjectName("Label1");
  CandidateGrid->setObjectName("CandidateGrid");
  JudgeLabel->setObjectName("JudgeLabel");
  Label2->setObjectName("Label2");
  LineGrid->setObjectName("LineGrid");
  Label3->setObjectName("Label3");
  StationGrid->setObjectName("StationGrid");
  ButtonRow->setObjectName("ButtonRow");
  CentreBtn->setObjectName("CentreBtn");
  ExportBtn->setObjectName("ExportBtn");
  CloseBtn->setObjectName("CloseBtn");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);
  layout->addWidget(MessageLabel);
  auto* options = new QHBoxLayout;
  options->addWidget(FitHeightBox);
  options->addWidget(ChiMapBox);
  options->addStretch(1);
  layout->addLayout(options);
  auto* height = new QHBoxLayout;
  height->addWidget(HeightLabel, 1);
  height->addWidget(UseHeightBtn);
  layout->addLayout(height);
  layout->addWidget(Label1);
  // Room for the five candidates and the fix without a suspect line, and the
  // six lines at most; the stations take the rest.
  auto fitRows = [](QTableWidget* grid, int rows) {
    grid->setFixedHeight(grid->horizontalHeader()->sizeHint().height() + rows * 18 + 2 * grid->frameWidth());
  };
  fitRows(CandidateGrid, 6);
  fitRows(LineGrid, kLineCount);
  layout->addWidget(CandidateGrid, 0);
  layout->addWidget(JudgeLabel);
  layout->addWidget(Label2);
  layout->addWidget(LineGrid, 0);
  layout->addWidget(Label3);
  layout->addWidget(StationGrid, 1);
  layout->addLayout(ButtonRow);
  resize(760, 600);
  HeightLabel->hide();
  UseHeightBtn->hide();
  JudgeLabel->hide();

  connect(CandidateGrid, &QTableWidget::itemSelectionChanged, this, [this] { ShowSelected(); });
  connect(FitHeightBox, &QCheckBox::toggled, this, [this] { Application.Guard([this] { Recompute(); }); });
  connect(ChiMapBox, &QCheckBox::toggled, this, [this] {
    Application.Guard([this] {
      ShowJudgement();
      RepaintOverlay();
    });
  });
  connect(UseHeightBtn, &QPushButton::clicked, this, [this] { UseHeightBtnClick(); });
  connect(CentreBtn, &QPushButton::clicked, this, [this] { CentreBtnClick(); });
  connect(ExportBtn, &QPushButton::clicked, this, [this] { ExportBtnClick(); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  connect(&SessionSignals(), &TSessionSignals::Validated, this, [this] {
    if (isVisible()) Application.Guard([this] { Recompute(); });
  });
  overlay_ = new TFixOverlay(*this, nullptr);
  UpdateCentreBtn();
}

TFixBox::~TFixBox() {
  delete overlay_.data();
  if (FixBox == this) FixBox = nullptr;
}

int TFixBox::Selected() const {
  const QList<QTableWidgetItem*> items = CandidateGrid->selectedItems();
  if (items.isEmpty()) return -1;
  const int row = items.first()->row();
  return row < static_cast<int>(Candidates.size()) ? row : -1;
}

void TFixBox::ShowMessage(const QString& text) {
  MessageLabel->setText(text);
  MessageLabel->setVisible(!text.isEmpty());
}

FixCandidate CandidateOf(const FixResult& result) {
  FixCandidate c{result.Lat, result.Lon, result.ChiSquare, result.MajorKm, result.MinorKm, result.MajorBearing, {}};
  for (int i = 0; i < kLineCount; ++i)
    c.Residual[i] = i < static_cast<int>(result.Residual.size()) ? result.Residual[i] : kNaN;
  return c;
}

void TFixBox::Recompute() {
  const Session& session = ProgramSession();
  chiCurrent_ = false;
  Analysis = {};
  Candidates.clear();
  Stations.clear();
  NearNames = {};
  FarNames = {};
  LineCount = 0;
  for (int i = 0; i < kLineCount; ++i) {
    const PositionLine& line = session.Lines[i];
    if (!InUse(line)) continue;
    NearNames[i] = StationName(session.PlotCells.Cell(colNearStn, i));
    if (HasFar(line)) FarNames[i] = StationName(session.PlotCells.Cell(colFarStn, i));
    if (TakesPart(line)) ++LineCount;
  }
  Stations = StationsInUse(session, TakesPart);

  // Lines from a table that failed validation may stand for other stations
  // than the table names (a far station not found makes a delay absolute):
  // no fix from them.
  const std::string& error = session.ValidationError;
  if (!error.empty()) {
    Stations.clear();
    ShowMessage("The position-line table has an error: " + Latin1(error));
  } else if (LineCount < 2) {
    ShowMessage("A fix needs at least two position lines");
  } else {
    FixOptions options;
    options.FitHeight = FitHeightBox->isChecked();
    if (FindFixesHook) {
      for (const FixCandidate& c : FindFixesHook(session.Lines)) {
        FixResult r;
        r.Lat = c.Lat;
        r.Lon = c.Lon;
        r.ChiSquare = c.ChiSquare;
        r.DegreesOfFreedom = LinesTakingPart(c) - 2;
        r.MajorKm = c.MajorKm;
        r.MinorKm = c.MinorKm;
        r.MajorBearing = c.MajorBearing;
        r.Residual.assign(c.Residual.begin(), c.Residual.end());
        Analysis.Candidates.push_back(r);
      }
    } else {
      Analysis = AnalyseFixHook ? AnalyseFixHook(session.Lines, session.RtwTime, options)
                                : AnalyseFix(session.Lines, session.RtwTime, options);
    }
    for (const FixResult& r : Analysis.Candidates) Candidates.push_back(CandidateOf(r));
    QString message;
    if (Candidates.empty())
      message = Analysis.Reason.empty() ? QString("No fix found") : "No fix found: " + Latin1(Analysis.Reason);
    ShowMessage(message);
  }

  const QSignalBlocker blocker(CandidateGrid);
  CandidateGrid->clearSelection();
  CandidateGrid->setRowCount(static_cast<int>(Candidates.size()));
  for (int row = 0; row < static_cast<int>(Candidates.size()); ++row) {
    const FixResult& c = Analysis.Candidates[row];
    CandidateGrid->setItem(row, 0, Cell(DegreesText(c.Lat, 'N', 'S')));
    CandidateGrid->setItem(row, 1, Cell(DegreesText(WrapLon(c.Lon), 'E', 'W')));
    CandidateGrid->setItem(row, 2, Cell(Latin1(MaidenheadLocator(c.Lat, WrapLon(c.Lon))), false));
    CandidateGrid->setItem(row, 3, Cell(Number(c.MajorKm, 1)));
    CandidateGrid->setItem(row, 4, Cell(Number(c.MinorKm, 1)));
    CandidateGrid->setItem(row, 5, Cell(Number(RadToDeg(c.MajorBearing), 0)));
    CandidateGrid->setItem(row, 6, Cell(Number(c.ChiSquare, 1) + " / " + QString::number(c.DegreesOfFreedom)));
    CandidateGrid->setItem(row, 7, Cell(FixQuality(c), false));
    CandidateGrid->setItem(row, 8, Cell(QString(), false));
  }
  CandidateGrid->resizeColumnsToContents();
  if (!Candidates.empty()) CandidateGrid->selectRow(0);
  ShowJudgement();
  ShowSelected();
}

QString TFixBox::LineTitle(std::size_t index) const {
  const PositionLine& line = ProgramSession().Lines[index];
  QString title = "Line " + QString::number(index + 1) + " (" + EndName(NearNames[index], line.Near);
  if (!FarNames[index].empty()) title += " - " + EndName(FarNames[index], line.Far);
  return title + ")";
}

const Chi2Map& TFixBox::ChiMap() {
  const MapViewSettings& view = ProgramSession().View;
  if (!ChiMapBox->isChecked() || Analysis.Candidates.empty()) {
    chiMap_ = {};
    chiGrid_ = {};
    chiCurrent_ = false;
    return chiMap_;
  }
  if (chiCurrent_ && SameView(view, chiView_)) return chiMap_;
  const bool wasAmbiguous = chiMap_.Ambiguous();
  chiView_ = view;
  chiGrid_ = ViewGrid(view, kChiMapStep);
  chiMap_ = ComputeChi2Map(ProgramSession().Lines, ProgramSession().RtwTime, Analysis, chiGrid_);
  chiCurrent_ = true;
  // A new view can split a region or join two.
  if (chiMap_.Ambiguous() != wasAmbiguous) ShowJudgement();
  return chiMap_;
}

void TFixBox::ShowJudgement() {
  QStringList said;
  for (const ExcludedLine& e : Analysis.Excluded)
    said << "Line " + QString::number(e.Index + 1) + ": " + Latin1(e.Reason);
  if (Analysis.Suspect && !Analysis.Candidates.empty()) {
    const std::size_t suspect = *Analysis.Suspect;
    const auto without = std::find_if(Analysis.Candidates.begin(), Analysis.Candidates.end(),
                                      [&](const FixResult& r) { return r.Without == suspect; });
    if (without != Analysis.Candidates.end())
      said << LineTitle(suspect) + " disagrees with the others: without it chi-square falls from " +
                  Number(Analysis.Candidates.front().ChiSquare, 1) + " to " + Number(without->ChiSquare, 1) +
                  " and the fix moves " + Number(Analysis.SuspectMoveKm, 0) + " km";
  } else if (Analysis.TooFewToJudge && !Analysis.Candidates.empty()) {
    const FixResult& best = Analysis.Candidates.front();
    const bool fitted = std::isfinite(best.HeightKm);
    said << QString(fitted ? "With three lines and the height fitted" : "With two lines") +
                " nothing can be judged: the fix passes through every line, right or wrong";
  }
  // Where a level of the chi-square map falls apart into separate regions,
  // the candidates within the first such level are the ones that fit
  // equally well.
  const Chi2Map& map = ChiMap();
  int split = 0;
  for (int level = 1; level <= 3 && !split; ++level)
    if (map.Regions[level - 1] >= 2) split = level;
  if (split) said << "ambiguous: these candidates fit equally well";
  for (int row = 0; row < CandidateGrid->rowCount() && row < static_cast<int>(Analysis.Candidates.size()); ++row) {
    const FixResult& c = Analysis.Candidates[row];
    QStringList notes;
    if (c.Without) notes << "without line " + QString::number(*c.Without + 1);
    if (split) {
      long double x = 0, y = 0;
      bool visible = false;
      ProjectPoint(chiView_, c.Lat, c.Lon, x, y, visible);
      const long double column = std::round((x - chiGrid_.FirstX) / chiGrid_.Step);
      const long double gridRow = std::round((chiGrid_.FirstY - y) / chiGrid_.Step);
      const int level = visible && std::fabs(column) < 1e6L && std::fabs(gridRow) < 1e6L
                            ? map.LevelAt(static_cast<int>(column), static_cast<int>(gridRow))
                            : 0;
      if (level >= 1 && level <= split) notes << "fits equally well";
    }
    if (QTableWidgetItem* item = CandidateGrid->item(row, 8)) item->setText(notes.join(", "));
  }
  CandidateGrid->resizeColumnToContents(8);
  JudgeLabel->setText(said.join('\n'));
  JudgeLabel->setVisible(!said.isEmpty());
}

void TFixBox::ShowHeight() {
  const bool fitting = FitHeightBox->isChecked();
  HeightLabel->setVisible(fitting);
  UseHeightBtn->setVisible(fitting);
  const int selected = Selected();
  const FixResult* c = selected >= 0 ? &Analysis.Candidates[selected] : nullptr;
  const bool fitted = c && std::isfinite(c->HeightKm);
  UseHeightBtn->setEnabled(fitted);
  if (!fitting) return;
  if (fitted) {
    HeightLabel->setText("Height " + Number(c->HeightKm, 0) + " km +/- " + Number(c->HeightSigmaKm, 0) +
                         " km; chi-square " + Number(c->ChiSquareOwnHeights, 1) + " with the typed heights, " +
                         Number(c->ChiSquare, 1) + " with this one");
  } else if (LineCount - static_cast<int>(Analysis.Excluded.size()) < 3) {
    HeightLabel->setText("Fitting the height needs three lines or more");
  } else {
    HeightLabel->setText(QString());
  }
}

void TFixBox::ShowSelected() {
  const int selected = Selected();
  LineGrid->setRowCount(0);
  StationGrid->setRowCount(0);
  if (selected >= 0) {
    const FixResult& c = Analysis.Candidates[selected];
    for (int i = 0; i < kLineCount; ++i) {
      const PositionLine& line = ProgramSession().Lines[i];
      if (!InUse(line)) continue;
      const int row = LineGrid->rowCount();
      LineGrid->insertRow(row);
      for (int col = 0; col < LineGrid->columnCount(); ++col) LineGrid->setItem(row, col, Cell(QString()));
      LineGrid->setItem(row, 0, Cell(QString::number(i + 1)));
      QPixmap swatch(12, 12);
      swatch.fill(ScreenColour(line.Colour));
      auto* colour = Cell(ColourName(line.Colour), false);
      colour->setIcon(QIcon(swatch));
      LineGrid->setItem(row, 1, colour);
      const QString far = FarNames[i].empty() ? QString() : ", " + EndName(FarNames[i], line.Far);
      LineGrid->setItem(row, 2, Cell(EndName(NearNames[i], line.Near) + far, false));
      const long double residual = i < static_cast<int>(c.Residual.size()) ? c.Residual[i] : kNaN;
      const long double standardised = i < static_cast<int>(c.Standardised.size()) ? c.Standardised[i] : kNaN;
      const bool suspect = Analysis.Suspect == static_cast<std::size_t>(i);
      QString flag;
      if (!std::isnan(residual)) {
        LineGrid->item(row, 3)->setText(Number(residual, 3));
        LineGrid->item(row, 4)->setText(Number(residual / line.HalfWidth, 2));
        if (!std::isnan(standardised)) LineGrid->item(row, 5)->setText(Number(standardised, 2));
        if (std::fabs(standardised) > kFlagSigmas) flag = "beyond 3";
      } else if (!suspect) {
        flag = "takes no part";
      }
      if (suspect) flag = "suspect";
      LineGrid->item(row, 6)->setText(flag);
      LineGrid->item(row, 6)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      for (int col = 0; col < LineGrid->columnCount(); ++col) {
        QTableWidgetItem* item = LineGrid->item(row, col);
        if (suspect) item->setBackground(kSuspectBackground);
        if (flag == "beyond 3" || suspect) {
          QFont font = item->font();
          font.setBold(true);
          item->setFont(font);
          item->setForeground(QColor(200, 0, 0));
        }
      }
    }
    for (const StationMark& s : Stations) {
      const int row = StationGrid->rowCount();
      StationGrid->insertRow(row);
      StationGrid->setItem(row, 0, Cell(Latin1(s.Name), false));
      StationGrid->setItem(row, 1, Cell(Number(GreatCircleKm(s.Lat, s.Lon, c.Lat, c.Lon), 1)));
      StationGrid->setItem(row, 2, Cell(Number(RadToDeg(InitialBearing(s.Lat, s.Lon, c.Lat, c.Lon)), 1)));
    }
  }
  LineGrid->resizeColumnsToContents();
  StationGrid->resizeColumnsToContents();
  ShowHeight();
  UpdateCentreBtn();
  RepaintOverlay();
}

void TFixBox::UseHeightBtnClick() {
  const int selected = Selected();
  if (selected < 0 || !std::isfinite(Analysis.Candidates[selected].HeightKm)) return;
  const std::string height = FloatToStrF(std::round(Analysis.Candidates[selected].HeightKm), 0);
  Session& session = ProgramSession();
  for (int i = 0; i < kLineCount; ++i) {
    if (!InUse(session.Lines[i])) continue;
    session.PlotCells.Cell(colNearHeight, i) = height;
    if (HasFar(session.Lines[i])) session.PlotCells.Cell(colFarHeight, i) = height;
  }
  emit PlotAsked();
}

void TFixBox::CentreBtnClick() {
  const int selected = Selected();
  if (selected < 0) return;
  const FixCandidate c = Candidates[selected];
  ProgramSession().View.ZoomScale = 180 * CentreZoomFactor(c.MajorKm);
  emit CentreAsked(c.Lat, WrapLon(c.Lon));
}

long double CentreZoomFactor(long double majorKm) {
  // A point at angular distance a from the centre of the disc lies
  // ZoomScale sin(a) pixels from it.
  constexpr long double kHalfRadiusPixels = 90;
  const long double angle = kSigmas95 * majorKm / EarthRadiusKm;
  if (!(angle >= 0 && angle < Pi / 2)) return 1;
  const long double zoom = std::clamp(kHalfRadiusPixels / (180 * std::sin(angle)), 1.0L, 100.0L);
  return std::round(zoom * 100) / 100;
}

void TFixBox::ExportBtnClick() {
  std::string fileName = exportName_;
  auto format = static_cast<ExportFormat>(exportFormat_);
  if (!RunExportDialog(this, fileName, format)) return;
  exportName_ = fileName;
  exportFormat_ = static_cast<int>(format);
  const QFont font = overlay_ ? overlay_->font() : this->font();
  Application.Guard([&] {
    static const Canvas noMap;
    WriteExport(format, fileName, mapCanvas_ ? *mapCanvas_ : noMap, ProgramSession().PlotCells, Candidates,
                Selected(), Stations, font, ChiMap().Contours);
  });
}

// Centring is click-to-centre by another way: it rests while the image does.
void TFixBox::SetMapEnabled(bool enabled) {
  mapEnabled_ = enabled;
  UpdateCentreBtn();
}

void TFixBox::UpdateCentreBtn() { CentreBtn->setEnabled(Selected() >= 0 && mapEnabled_); }

QWidget* TFixBox::MapOverlay() const { return overlay_; }

void TFixBox::RepaintOverlay() {
  if (overlay_) overlay_->update();
}

void TFixBox::showEvent(QShowEvent* event) {
  // Over the map once the map's owner has taken the overlay.
  if (overlay_ && overlay_->parentWidget()) {
    overlay_->setGeometry(overlay_->parentWidget()->rect());
    overlay_->raise();
    overlay_->show();
  }
  Application.Guard([this] { Recompute(); });
  QDialog::showEvent(event);
}

void TFixBox::hideEvent(QHideEvent* event) {
  if (overlay_) overlay_->hide();
  QDialog::hideEvent(event);
}

TFixOverlay::TFixOverlay(TFixBox& box, QWidget* image) : QWidget(image), box_(box) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TFixOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintChi2Map(painter, box_.ChiGrid(), box_.ChiMap());
  PaintFixOverlay(painter, font(), ProgramSession().View, box_.Candidates, box_.Selected(), box_.Stations);
}

}  // namespace skylarcs

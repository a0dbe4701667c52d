#include "ui/fix_window.h"

#include "ui/export_files.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "analysis/fix_report.h"
#include "analysis/great_circle.h"
#include "geometry/angles.h"
#include "geometry/projection.h"
#include "platform/number_text.h"
#include "platform/qt/application.h"
#include "render/pixel_mapping.h"
#include "tables/line_table.h"
#include "tables/station_table.h"
#include "ui/main_window.h"
#include "ui/plot_window.h"

namespace skylarcs {

TFixBox* FixBox = nullptr;

std::function<std::vector<FixCandidate>(const std::array<PositionLine, kLineCount>&)> FindFixesHook;

namespace {

// The ellipse drawn on the map holds the fix with 95% probability.
constexpr long double kMapSigmas = kSigmas95;
// A residual beyond this many half-widths marks a measurement at odds with the others.
constexpr long double kFlagHalfWidths = 3;
constexpr int kOutlinePoints = 96;

// Orange and brown: colours no position line and no part of the base map has.
const QColor kCandidateColour(150, 75, 0);
const QColor kSelectedColour(255, 128, 0);

long double WrapLon(long double lon) {
  const long double wrapped = std::remainder(lon, 2 * Pi);
  return wrapped == -Pi ? Pi : wrapped;
}

QString Text(const std::string& text) { return QString::fromLatin1(text); }

QString Number(long double value, int decimals) { return Text(FloatToStrF(value, decimals)); }

// Degrees with three decimals and the hemisphere's letter: "44.430 N".
QString DegreesText(long double radians, char positive, char negative) {
  const long double degrees = std::round(RadToDeg(radians) * 1000) / 1000;
  return Number(std::fabs(degrees), 3) + ' ' + QChar(degrees < 0 ? negative : positive);
}

QString ColourName(TColor colour) {
  for (std::size_t i = 0; i < ColourValues.size(); ++i)
    if (ColourValues[i] == colour) return ColourNames[i];
  return {};
}

QColor ScreenColour(TColor colour) { return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)); }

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

// Projects a point of the Earth for the overlay, to the exact widget point
// or, snapped, to the centre of the pixel where the map would draw it; false
// where it lies beyond the horizon of the disc.
bool Project(long double lat, long double lon, QPointF& point, bool snapped = false) {
  long double x = 0, y = 0;
  bool visible = true;
  ProjectPoint(lat, lon, x, y, visible);
  if (snapped) {
    // Far off the image the overlay draws nothing anyway.
    x = std::clamp<long double>(RoundHalfEven(x), -1e6L, 1e6L);
    y = std::clamp<long double>(RoundHalfEven(y), -1e6L, 1e6L);
  }
  point = QPointF(static_cast<double>(x) + 360.5, 180.5 - static_cast<double>(y));
  return visible;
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
  Label1 = new QLabel("Candidates, best first (1-sigma error ellipse)", this);
  CandidateGrid = MakeGrid({"Latitude", "Longitude", "Locator", "Major km", "Minor km", "Axis deg", "Chi-square",
                            "Quality"},
                           this);
  Label2 = new QLabel("Lines in use at the selected candidate", this);
  LineGrid = MakeGrid({"Line", "Colour", "Near, far", "Residual ms", "Half-widths", ""}, this);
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

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(4);
  layout->addWidget(MessageLabel);
  layout->addWidget(Label1);
  // Room for the five candidates and the six lines at most; the stations take the rest.
  auto fitRows = [](QTableWidget* grid, int rows) {
    grid->setFixedHeight(grid->horizontalHeader()->sizeHint().height() + rows * 18 + 2 * grid->frameWidth());
  };
  fitRows(CandidateGrid, 5);
  fitRows(LineGrid, kLineCount);
  layout->addWidget(CandidateGrid, 0);
  layout->addWidget(Label2);
  layout->addWidget(LineGrid, 0);
  layout->addWidget(Label3);
  layout->addWidget(StationGrid, 1);
  layout->addLayout(ButtonRow);
  resize(560, 520);

  connect(CandidateGrid, &QTableWidget::itemSelectionChanged, this, [this] { ShowSelected(); });
  connect(CentreBtn, &QPushButton::clicked, this, [this] { CentreBtnClick(); });
  connect(ExportBtn, &QPushButton::clicked, this, [this] { ExportBtnClick(); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  if (PlotBox) connect(PlotBox, &TPlotBox::Validated, this, [this] {
      if (isVisible()) Application.Guard([this] { Recompute(); });
    });
  // Centring is click-to-centre by another way: it rests while the image does.
  if (Form1) Form1->Image1->installEventFilter(this);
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

void TFixBox::Recompute() {
  Candidates.clear();
  Stations.clear();
  NearNames = {};
  FarNames = {};
  LineCount = 0;
  // The stations of the lines taking part.
  std::array<PositionLine, kLineCount> takingPart = Lines;
  for (int i = 0; i < kLineCount; ++i) {
    const PositionLine& line = Lines[i];
    if (!TakesPart(line)) takingPart[i].Near.Lat = NoStation;
    if (!InUse(line)) continue;
    if (PlotBox) {
      NearNames[i] = StationName(PlotBox->Cells.Cell(colNearStn, i));
      if (HasFar(line)) FarNames[i] = StationName(PlotBox->Cells.Cell(colFarStn, i));
    }
    if (TakesPart(line)) ++LineCount;
  }
  Stations = StationsInUse(takingPart, PlotBox ? PlotBox->Cells : MakePlotGrid());

  // Lines from a table that failed validation may stand for other stations
  // than the table names (a far station not found makes a delay absolute):
  // no fix from them.
  const std::string error = PlotBox ? PlotBox->ValidationError : std::string();
  if (!error.empty()) {
    Stations.clear();
    ShowMessage("The position-line table has an error: " + Text(error));
  } else if (LineCount < 2) {
    ShowMessage("A fix needs at least two position lines");
  } else {
    Candidates = FindFixesHook ? FindFixesHook(Lines) : FindFixes(Lines, RtwTime);
    ShowMessage(Candidates.empty() ? "No fix found" : QString());
  }

  const QSignalBlocker blocker(CandidateGrid);
  CandidateGrid->clearSelection();
  CandidateGrid->setRowCount(static_cast<int>(Candidates.size()));
  for (int row = 0; row < static_cast<int>(Candidates.size()); ++row) {
    const FixCandidate& c = Candidates[row];
    CandidateGrid->setItem(row, 0, Cell(DegreesText(c.Lat, 'N', 'S')));
    CandidateGrid->setItem(row, 1, Cell(DegreesText(WrapLon(c.Lon), 'E', 'W')));
    CandidateGrid->setItem(row, 2, Cell(Text(MaidenheadLocator(c.Lat, WrapLon(c.Lon))), false));
    CandidateGrid->setItem(row, 3, Cell(Number(c.MajorKm, 1)));
    CandidateGrid->setItem(row, 4, Cell(Number(c.MinorKm, 1)));
    CandidateGrid->setItem(row, 5, Cell(Number(RadToDeg(c.MajorBearing), 0)));
    CandidateGrid->setItem(row, 6, Cell(Number(c.ChiSquare, 2)));
    CandidateGrid->setItem(row, 7, Cell(FixQuality(c), false));
  }
  CandidateGrid->resizeColumnsToContents();
  if (!Candidates.empty()) CandidateGrid->selectRow(0);
  ShowSelected();
}

void TFixBox::ShowSelected() {
  const int selected = Selected();
  LineGrid->setRowCount(0);
  StationGrid->setRowCount(0);
  if (selected >= 0) {
    const FixCandidate& c = Candidates[selected];
    for (int i = 0; i < kLineCount; ++i) {
      const PositionLine& line = Lines[i];
      if (!InUse(line)) continue;
      const int row = LineGrid->rowCount();
      LineGrid->insertRow(row);
      LineGrid->setItem(row, 0, Cell(QString::number(i + 1)));
      QPixmap swatch(12, 12);
      swatch.fill(ScreenColour(line.Colour));
      auto* colour = Cell(ColourName(line.Colour), false);
      colour->setIcon(QIcon(swatch));
      LineGrid->setItem(row, 1, colour);
      const QString far = FarNames[i].empty() ? QString() : ", " + Text(FarNames[i]);
      LineGrid->setItem(row, 2, Cell(Text(NearNames[i]) + far, false));
      const long double residual = c.Residual[i];
      if (!TakesPart(line) || std::isnan(residual)) {
        LineGrid->setItem(row, 5, Cell("takes no part", false));
        continue;
      }
      const long double halfWidths = residual / line.HalfWidth;
      LineGrid->setItem(row, 3, Cell(Number(residual, 3)));
      LineGrid->setItem(row, 4, Cell(Number(halfWidths, 2)));
      if (std::fabs(halfWidths) > kFlagHalfWidths) {
        LineGrid->setItem(row, 5, Cell("beyond 3", false));
        for (int col = 0; col < LineGrid->columnCount(); ++col) {
          QTableWidgetItem* item = LineGrid->item(row, col);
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
      StationGrid->setItem(row, 0, Cell(Text(s.Name), false));
      StationGrid->setItem(row, 1, Cell(Number(GreatCircleKm(s.Lat, s.Lon, c.Lat, c.Lon), 1)));
      StationGrid->setItem(row, 2, Cell(Number(RadToDeg(InitialBearing(s.Lat, s.Lon, c.Lat, c.Lon)), 1)));
    }
  }
  LineGrid->resizeColumnsToContents();
  StationGrid->resizeColumnsToContents();
  UpdateCentreBtn();
  RepaintOverlay();
}

void TFixBox::CentreBtnClick() {
  const int selected = Selected();
  if (selected < 0 || !Form1) return;
  Form1->CentreMapOn(Candidates[selected].Lat, WrapLon(Candidates[selected].Lon));
}

void TFixBox::ExportBtnClick() {
  std::string fileName = exportName_;
  auto format = static_cast<ExportFormat>(exportFormat_);
  if (!RunExportDialog(this, fileName, format)) return;
  exportName_ = fileName;
  exportFormat_ = static_cast<int>(format);
  const QFont font = overlay_ ? overlay_->font() : this->font();
  Application.Guard([&] {
    WriteExport(format, fileName, Form1->MapBitmap, PlotBox->Cells, Candidates, Selected(), Stations, font);
  });
}

void TFixBox::UpdateCentreBtn() {
  CentreBtn->setEnabled(Selected() >= 0 && (!Form1 || Form1->Image1->isEnabled()));
}

void TFixBox::RepaintOverlay() {
  if (overlay_) overlay_->update();
}

void TFixBox::showEvent(QShowEvent* event) {
  if (!placed_ && Form1) {
    // Beside the main window where the screen has room for it.
    placed_ = true;
    const QRect main = Form1->frameGeometry();
    const QRect screen = Form1->screen() ? Form1->screen()->availableGeometry() : QRect();
    if (main.right() + 8 + width() <= screen.right()) move(main.right() + 8, main.top());
  }
  if (!overlay_ && Form1) overlay_ = new TFixOverlay(*this, Form1->Image1);
  if (overlay_) {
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

bool TFixBox::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::EnabledChange) UpdateCentreBtn();
  return QDialog::eventFilter(watched, event);
}

TFixOverlay::TFixOverlay(const TFixBox& box, QWidget* image) : QWidget(image), box_(box) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void TFixOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintFixOverlay(painter, font(), box_.Candidates, box_.Selected(), box_.Stations);
}

void PaintFixOverlay(QPainter& painter, const QFont& font, const std::vector<FixCandidate>& candidates, int selected,
                     const std::vector<TFixBox::StationMark>& stations) {
  painter.save();
  painter.setFont(font);
  // The stations first: a crowded label must not hide a candidate.
  const QFontMetrics metrics(font);
  for (const TFixBox::StationMark& s : stations) {
    QPointF point;
    if (!Project(s.Lat, s.Lon, point, true)) continue;
    const QRect square(static_cast<int>(std::floor(point.x())) - 3, static_cast<int>(std::floor(point.y())) - 3, 7, 7);
    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    painter.drawRect(square);
    const QString name = Text(s.Name);
    QRect label = metrics.boundingRect(name);
    label.moveTopLeft(QPoint(square.right() + 3, square.top() - 3));
    label.adjust(-1, 0, 1, 0);
    painter.fillRect(label, QColor(255, 255, 255, 200));
    painter.drawText(label, Qt::AlignCenter, name);
  }

  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);

  // The selected candidate last, so that it lies on top.
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(candidates.size()); ++i)
    if (i != selected) order.push_back(i);
  if (selected >= 0) order.push_back(selected);

  for (int i : order) {
    const FixCandidate& c = candidates[i];
    const bool emphasised = i == selected;
    QPen pen(emphasised ? kSelectedColour : kCandidateColour, emphasised ? 2 : 1);
    if (!emphasised) pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    const std::vector<GeoPoint> outline = ErrorEllipsePoints(c, kMapSigmas, kOutlinePoints);
    // Beyond the horizon, and across the date line of the Full World view,
    // the outline breaks into runs; each run is one polyline, so that a
    // dash pattern runs on along it.
    QPolygonF run;
    for (std::size_t k = 0; !outline.empty() && k <= outline.size(); ++k) {
      const GeoPoint& p = outline[k % outline.size()];
      QPointF point;
      const bool visible = Project(p.Lat, p.Lon, point);
      if (!visible || (!run.isEmpty() && std::fabs(point.x() - run.last().x()) >= 360)) {
        if (run.size() > 1) painter.drawPolyline(run);
        run.clear();
      }
      if (visible) run << point;
    }
    if (run.size() > 1) painter.drawPolyline(run);
    QPointF centre;
    if (!Project(c.Lat, c.Lon, centre, true)) continue;
    const double arm = emphasised ? 7 : 5;
    const QLineF strokes[] = {{centre - QPointF(arm, arm), centre + QPointF(arm, arm)},
                              {centre - QPointF(arm, -arm), centre + QPointF(arm, -arm)}};
    if (emphasised) {
      // A white rim keeps the cross apart from lines of any colour beneath.
      painter.setPen(QPen(Qt::white, 4));
      painter.drawLines(strokes, 2);
    }
    pen.setStyle(Qt::SolidLine);
    painter.setPen(pen);
    painter.drawLines(strokes, 2);
  }
  painter.restore();
}

void ShowFixBox(QWidget* parent) {
  if (!FixBox) FixBox = new TFixBox(parent);
  FixBox->show();
  FixBox->raise();
  FixBox->activateWindow();
}

}  // namespace skylarcs

#include "ui/main_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QShowEvent>
#include <QStyle>

#include "geometry/projection.h"
#include "geometry/view_moves.h"
#include "picture/band_edge_overlay.h"
#include "platform/bmp_file.h"
#include "platform/file_replacer.h"
#include "platform/number_text.h"
#include "platform/program_files.h"
#include "platform/qt/application.h"
#include "platform/qt/message_dlg.h"
#include "platform/qt/screen_fit.h"
#include "render/band_edges.h"
#include "render/base_map.h"
#include "render/pixel_mapping.h"
#include "render/plotter.h"
#include "session/session.h"
#include "tables/map_settings.h"
#include "tables/position_line.h"
#include "ui/session_signals.h"

namespace skylarcs {

TForm1* Form1 = nullptr;

std::string (*ProgramDirLocator)() = ProgramFileDir;

const char* const kAboutText =
    "Skylarcs: position lines for chirp sounder listeners\n"
    "Version " SKYLARCS_VERSION "\n"
    "Written by the Skylarcs developers\n"
    "Coastlines from Natural Earth, in the public domain\n"
    "Built with Qt and the C++ standard library";

namespace {

// Distances from the client area's bottom edge, kept when the window is resized.
constexpr int kButtonsFromBottom = TForm1::kClientHeight - 377;
constexpr int kStatusBarHeight = 19;

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Skylarcs");
  ApplyWindowFont(this);
  CreateComponents();
  CreateMenus();
  CreateKeys();
  move(30, 106);
  resize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());
  FitWindowOnScreen(this);
}

void TForm1::showEvent(QShowEvent* event) {
  // Once the frame's borders are known, on a screen too small (or scaled up
  // too far) for the window at its place.
  if (!event->spontaneous()) FitWindowOnScreen(this);
  QMainWindow::showEvent(event);
}

void TForm1::FormCreate() {
  Session& session = ProgramSession();
  session.ProgramDir = ProgramDirLocator();
  RemoveStaleTemporaries(session.ProgramDir);
  if (!LoadMapSettings(session))
    MessageDlg("Bad or missing skylarcs.ini file", TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
  DrawBaseMap();
  for (PositionLine& line : session.Lines) line.Near.Lat = NoStation;
}

void TForm1::FormDestroy() { SaveMapSettings(ProgramSession()); }

template <class Handler>
bool TForm1::Handle(Handler&& handler) {
  return Application.Guard(std::forward<Handler>(handler));
}

void TForm1::CreateComponents() {
  Client = new QWidget(this);
  Client->setObjectName("Client");
  Client->installEventFilter(this);
  setCentralWidget(Client);

  Image1 = new TImage(MapBitmap, Client);
  Image1->setObjectName("Image1");
  Image1->setGeometry(0, 16, Canvas::Width, Canvas::Height);

  Button2 = new QPushButton("Clean Map", Client);
  Button2->setObjectName("Button2");
  Button1 = new QPushButton("Plot now", Client);
  Button1->setObjectName("Button1");
  AbortBtn = new QPushButton(style()->standardIcon(QStyle::SP_BrowserStop), "Abort", Client);
  AbortBtn->setObjectName("AbortBtn");
  AbortBtn->setFocusPolicy(Qt::ClickFocus);  // skipped by the Tab key
  AbortBtn->hide();
  Gauge1 = new TGauge(Client);
  Gauge1->setObjectName("Gauge1");
  Gauge1->hide();
  StatusBar1 = new TStatusBar({150, 400, 50}, Client);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->SetPanelText(0, "Lat:00.00  Long:000.00");
  PlaceComponents();

  connect(Image1, &TImage::MouseMoved, this, [this](int x, int y) { Image1MouseMove(x, y); });
  connect(Image1, &TImage::Clicked, this, [this] { Image1Click(); });
  connect(Image1, &TImage::Wheel, this, [this](int x, int y, int notches) { ImageWheel(x, y, notches); });
  connect(Image1, &TImage::Dragged, this,
          [this](int x0, int y0, int x1, int y1) { ImageDragged(x0, y0, x1, y1); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(AbortBtn, &QPushButton::clicked, this, [this] { AbortBtnClick(); });
}

void TForm1::CreateMenus() {
  MainMenu1 = menuBar();
  // Alt and the underlined letter open an entry.
  File1 = MainMenu1->addMenu("&File");
  Save1 = File1->addAction("&Save");
  Save1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  Quit1 = File1->addAction("&Quit");
  Quit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  Lines1 = MainMenu1->addAction("&Lines");
  Stations1 = MainMenu1->addAction("&Stations");
  Map1 = MainMenu1->addAction("&Map");
  ViewMenu = MainMenu1->addMenu("&View");
  BandEdgesItem = ViewMenu->addAction("Band &edges");
  BandEdgesItem->setCheckable(true);
  Fix1 = MainMenu1->addAction("Fi&x");
  Log1 = MainMenu1->addAction("Lo&g");
  Help1 = MainMenu1->addAction("&Help");
  Help1->setShortcut(QKeySequence(Qt::Key_F1));
  About1 = MainMenu1->addAction("&About");
  MainMenu1->setObjectName("MainMenu1");
  File1->setObjectName("File1");
  Save1->setObjectName("Save1");
  Quit1->setObjectName("Quit1");
  Lines1->setObjectName("Lines1");
  Stations1->setObjectName("Stations1");
  Map1->setObjectName("Map1");
  Fix1->setObjectName("Fix1");
  Log1->setObjectName("Log1");
  Help1->setObjectName("Help1");
  About1->setObjectName("About1");
  ViewMenu->setObjectName("ViewMenu");
  BandEdgesItem->setObjectName("BandEdgesItem");
  connect(Save1, &QAction::triggered, this, [this] { Save1Click(); });
  connect(Quit1, &QAction::triggered, this, [this] { Quit1Click(); });
  connect(Lines1, &QAction::triggered, this, [this] { Lines1Click(); });
  connect(Stations1, &QAction::triggered, this, [this] { Stations1Click(); });
  connect(Map1, &QAction::triggered, this, [this] { Map1Click(); });
  connect(Fix1, &QAction::triggered, this, [this] { Fix1Click(); });
  connect(Log1, &QAction::triggered, this, [this] { Log1Click(); });
  connect(Help1, &QAction::triggered, this, [this] { Help1Click(); });
  connect(About1, &QAction::triggered, this, [this] { About1Click(); });
  connect(BandEdgesItem, &QAction::triggered, this, [this] { BandEdgesItemClick(); });
  // Edited tables change the bands.
  connect(&SessionSignals(), &TSessionSignals::Validated, this, [this] {
    if (BandEdgesItem->isChecked()) UpdateBandEdges();
  });
}

// Keys of the map without a menu entry: + and - zoom, the arrows pan.
void TForm1::CreateKeys() {
  auto key = [this](const char* name, QList<QKeySequence> keys, auto handler) {
    auto* action = new QAction(this);
    action->setObjectName(name);
    action->setShortcuts(keys);
    addAction(action);
    connect(action, &QAction::triggered, this, handler);
  };
  key("ZoomInKey", {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal), QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)},
      [this] { ZoomKey(1); });
  key("ZoomOutKey", {QKeySequence(Qt::Key_Minus), QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)},
      [this] { ZoomKey(-1); });
  key("PanLeftKey", {QKeySequence(Qt::Key_Left)}, [this] { PanKey(-1, 0); });
  key("PanRightKey", {QKeySequence(Qt::Key_Right)}, [this] { PanKey(1, 0); });
  key("PanUpKey", {QKeySequence(Qt::Key_Up)}, [this] { PanKey(0, -1); });
  key("PanDownKey", {QKeySequence(Qt::Key_Down)}, [this] { PanKey(0, 1); });
}

// The image keeps its place; buttons and gauge keep their distance from the
// bottom edge, and the status bar runs along it.
void TForm1::PlaceComponents() {
  const int height = Client->height() > 0 ? Client->height() : kClientHeight;
  const int width = Client->width() > 0 ? Client->width() : kClientWidth;
  const int top = height - kButtonsFromBottom;
  Button2->setGeometry(370, top, 75, 25);
  Button1->setGeometry(445, top, 75, 25);
  AbortBtn->setGeometry(520, top, 64, 25);
  Gauge1->setGeometry(584, top, 135, 23);
  StatusBar1->setGeometry(0, height - kStatusBarHeight, width, kStatusBarHeight);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Client && event->type() == QEvent::Resize) PlaceComponents();
  return QMainWindow::eventFilter(watched, event);
}

// The drawing routines' host.

// The component that plays a role: widgets and menu actions alike.
template <class Action>
void TForm1::WithControl(Control control, Action&& action) {
  switch (control) {
    case Control::MapImage: action(Image1); break;
    case Control::PlotButton: action(Button1); break;
    case Control::AbortButton: action(AbortBtn); break;
    case Control::ProgressGauge: action(Gauge1); break;
    case Control::LinesMenu: action(Lines1); break;
    case Control::StationsMenu: action(Stations1); break;
    case Control::MapMenu: action(Map1); break;
  }
}

void TForm1::SetVisible(Control control, bool visible) {
  WithControl(control, [visible](auto* component) { component->setVisible(visible); });
}

void TForm1::SetEnabled(Control control, bool enabled) {
  WithControl(control, [enabled](auto* component) { component->setEnabled(enabled); });
  if (control == Control::MapImage) emit MapEnabledChanged(enabled);
}

void TForm1::SetGaugeMax(int maximum) { Gauge1->SetMaxValue(maximum); }
void TForm1::SetGaugeProgress(int progress) { Gauge1->SetProgress(progress); }
int TForm1::GaugeProgress() const { return Gauge1->Progress(); }
void TForm1::SetActivityText(const std::string& text) { StatusBar1->SetPanelText(2, text); }

void TForm1::RowsPainted(int firstRow, int lastRow) {
  if (paintedFirst_ > paintedLast_) {
    paintedFirst_ = firstRow;
    paintedLast_ = lastRow;
  } else {
    paintedFirst_ = std::min(paintedFirst_, firstRow);
    paintedLast_ = std::max(paintedLast_, lastRow);
  }
}

void TForm1::ProcessMessages() {
  // The rows painted since the last pass come into view; the handlers that
  // draw anything else ask for the whole image themselves when they end.
  if (paintedFirst_ <= paintedLast_) Image1->UpdateRows(paintedFirst_, paintedLast_);
  paintedFirst_ = 0;
  paintedLast_ = -1;
  Application.ProcessMessages();
}

// Event handlers.

void TForm1::Image1MouseMove(int x, int y) {
  long double lat, lon;
  UnprojectPoint(ProgramSession().View, ColumnToPlaneX(x), RowToPlaneY(y), lat, lon);
  if (lat < Pi) {
    MouseLat = lat;
    MouseLon = lon;
    StatusBar1->SetPanelText(0, "Lat:" + FloatToStrF(RadToDeg(lat), 2) + "   Long:" + FloatToStrF(RadToDeg(lon), 2));
  } else {
    StatusBar1->SetPanelText(0, "");
  }
}

void TForm1::Image1Click() {
  if (MessageDlg("Centre Map on this point?", TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != mrYes) return;
  CentreMapOn(MouseLat, MouseLon);
}

void TForm1::CentreMapOn(long double lat, long double lon) {
  MapViewSettings& view = ProgramSession().View;
  view.CentreLat = std::clamp(lat, -kMaxCentreLat, kMaxCentreLat);
  view.CentreLon = lon;
  view.Zoomed = true;
  RedrawForNewView();
}

bool TForm1::RedrawForNewView() {
  const bool drawn = Handle([this] {
    DrawBaseMap();
    MapBitmap.ConvertToFourBit();
    SaveBitmapFile(MapBitmap, "map.bmp");
  });
  Image1->update();
  if (!moving_) UpdateBandEdges();
  return drawn;
}

void TForm1::DrawBaseMap() {
  onMap_.clear();
  Image1->SetOverlay({});  // the edges of the old view
  GenerateMap(*this, ProgramSession().View);
  baseMap_ = MapBitmap;
}

bool TForm1::PlotLines(const std::array<PositionLine, kLineCount>& lines, long double rtwTime) {
  PlotPositionLines(*this, lines, ProgramSession().View, rtwTime);
  if (AbortRequested) return false;
  onMap_.push_back({lines, rtwTime});
  return true;
}

// Where the view is going: a move that waits, or the view in force.
static const MapViewSettings& TargetView(bool pending, const MapViewSettings& pendingView) {
  return pending ? pendingView : ProgramSession().View;
}

void TForm1::ImageWheel(int column, int row, int notches) {
  MoveView(ZoomedAt(TargetView(movePending_, pendingView_), ColumnToPlaneX(column), RowToPlaneY(row), notches));
}

void TForm1::ImageDragged(int fromColumn, int fromRow, int toColumn, int toRow) {
  MoveView(Panned(TargetView(movePending_, pendingView_), ColumnToPlaneX(fromColumn), RowToPlaneY(fromRow),
                  ColumnToPlaneX(toColumn), RowToPlaneY(toRow)));
}

void TForm1::ZoomKey(int notches) { MoveView(ZoomedAt(TargetView(movePending_, pendingView_), 0, 0, notches)); }

// A tenth of the image: the point that far off the centre comes to it.
void TForm1::PanKey(int columns, int rows) {
  MoveView(Panned(TargetView(movePending_, pendingView_), columns * Canvas::Width / 10.0L,
                  -rows * Canvas::Height / 10.0L, 0, 0));
}

void TForm1::MoveView(const MapViewSettings& view) {
  if (!Image1->isEnabled()) return;  // a plot runs on the view in force
  if (moving_) {
    pendingView_ = view;
    movePending_ = true;
    return;
  }
  Session& session = ProgramSession();
  if (SameView(view, session.View)) return;
  moving_ = true;
  MapViewSettings next = view;
  for (;;) {
    session.View = next;
    const std::vector<Plotted> plotted = onMap_;
    if (RedrawForNewView()) {
      for (const Plotted& p : plotted) {
        bool done = false;
        Handle([&] { done = PlotLines(p.Lines, p.RtwTime); });
        if (!done) break;
      }
    }
    if (!movePending_ || SameView(pendingView_, session.View)) break;
    next = pendingView_;
    movePending_ = false;
  }
  movePending_ = false;
  moving_ = false;
  Image1->update();
  UpdateBandEdges();
}

void TForm1::BandEdgesItemClick() { UpdateBandEdges(); }

void TForm1::UpdateBandEdges() {
  const Session& session = ProgramSession();
  if (!BandEdgesItem->isChecked()) {
    Image1->SetOverlay({});
    return;
  }
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(Canvas::Width) * Canvas::Height, 0);
  // A table that does not validate has no bands to show.
  if (session.ValidationError.empty()) bits = BandEdgeBits(session.Lines, session.View, session.RtwTime);
  Image1->SetOverlay(BandEdgeOverlay(bits, session.Lines, baseMap_));
}

void TForm1::Button1Click() {
  Handle([this] {
    Session& session = ProgramSession();
    bool valid = false;
    try {
      valid = ValidateProgramSession();
    } catch (...) {
      emit MendAsked();
      throw;
    }
    if (!valid) {
      MessageDlg(ValidationMessage(session.ValidationError, session.ValidationPlace), TMsgDlgType::mtWarning,
                 TMsgDlgButtons::mbOK);
      // The Lines window opens at the cell to mend.
      emit MendAsked();
    } else if (std::any_of(session.Lines.begin(), session.Lines.end(), InUse)) {
      PlotLines(session.Lines, session.RtwTime);
    } else {
      MessageDlg("There are no position lines to plot", TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    }
  });
  Image1->update();
}

void TForm1::Button2Click() {
  Handle([this] { DrawBaseMap(); });
  Image1->update();
  UpdateBandEdges();
}

void TForm1::PlotLinesAlone() {
  Button2Click();
  Button1Click();
}

void TForm1::CentreWithLines(long double lat, long double lon) {
  CentreMapOn(lat, lon);
  const Session& session = ProgramSession();
  if (session.ValidationError.empty() && std::any_of(session.Lines.begin(), session.Lines.end(), InUse)) {
    Handle([&] { PlotPositionLines(*this, session.Lines, session.View, session.RtwTime); });
    Image1->update();
  }
}

void TForm1::PlantOverlay(QWidget* overlay) {
  overlay->setParent(Image1);
  overlay->setGeometry(Image1->rect());
  overlay->hide();
}

void TForm1::AbortBtnClick() { skylarcs::RequestAbort(); }

// The tables take effect at the next "Plot now"; nothing is redrawn here.
void TForm1::Lines1Click() { emit LinesAsked(); }

void TForm1::Stations1Click() { emit StationsAsked(); }

// A changed view comes back as RedrawForNewView.
void TForm1::Map1Click() { emit MapAsked(); }

// Non-modal: the map stays usable while the fix is shown.
void TForm1::Fix1Click() { emit FixAsked(); }

// Non-modal too: the night's fixes are drawn over the map while it is open.
void TForm1::Log1Click() { emit LogAsked(); }

void TForm1::Save1Click() {
  if (SaveDialog1.FileName.empty()) SaveDialog1.FileName = SaveDialog1.FilterPattern;
  if (!SaveDialog1.Execute(this)) return;
  // Choosing a file makes its folder the working folder, where the next
  // map.bmp goes.
  const QString chosen = QFile::decodeName(SaveDialog1.FileName.c_str());
  QDir::setCurrent(QFileInfo(chosen).absolutePath());
  Handle([this] { SaveBitmapFile(MapBitmap, SaveDialog1.FileName); });
}

void TForm1::Quit1Click() { Application.Terminate(); }

void TForm1::Help1Click() {
  if (!ShowHelpTopic(Application.HelpFile, "contents"))
    MessageDlg("SKYLARCS.HLP is missing", TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
}

void TForm1::About1Click() { MessageDlg(kAboutText, TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK); }

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing the window ends the program like Quit; the window stays until the
  // event loop has ended and the files are written.
  event->ignore();
  Application.Terminate();
}

}  // namespace skylarcs

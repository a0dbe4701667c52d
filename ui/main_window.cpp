#include "ui/main_window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QStyle>

#include "platform/qt/application.h"
#include "render/base_map.h"
#include "ui/plot_window.h"
#include "ui/station_window.h"

namespace skylarcs {

TForm1* Form1 = nullptr;

namespace {

// Distances from the client area's bottom edge, kept when the window is resized.
constexpr int kButtonsFromBottom = TForm1::kClientHeight - 377;
constexpr int kStatusBarHeight = 19;

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Skylarcs");
  QFont font = this->font();
  font.setPixelSize(11);
  setFont(font);
  CreateComponents();
  CreateMenus();
  move(30, 106);
  resize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());
}

void TForm1::CreateComponents() {
  Client = new QWidget(this);
  Client->installEventFilter(this);
  setCentralWidget(Client);

  Image1 = new TImage(MapBitmap, Client);
  Image1->setGeometry(0, 16, Canvas::Width, Canvas::Height);

  Button2 = new QPushButton("Clean Map", Client);
  Button1 = new QPushButton("Plot now", Client);
  AbortBtn = new QPushButton(style()->standardIcon(QStyle::SP_BrowserStop), "Abort", Client);
  AbortBtn->setFocusPolicy(Qt::ClickFocus);  // skipped by the Tab key
  AbortBtn->hide();
  Gauge1 = new TGauge(Client);
  Gauge1->hide();
  StatusBar1 = new TStatusBar({150, 400, 50}, Client);
  StatusBar1->SetPanelText(0, "Lat:00.00  Long:000.00");
  PlaceComponents();

  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

void TForm1::CreateMenus() {
  MainMenu1 = menuBar();
  File1 = MainMenu1->addMenu("File");
  Save1 = File1->addAction("Save");
  Quit1 = File1->addAction("Quit");
  Lines1 = MainMenu1->addAction("Lines");
  Stations1 = MainMenu1->addAction("Stations");
  connect(Quit1, &QAction::triggered, this, [this] { Quit1Click(); });
  connect(Lines1, &QAction::triggered, this, [this] { Lines1Click(); });
  connect(Stations1, &QAction::triggered, this, [this] { Stations1Click(); });
}

// The image keeps its place; buttons and gauge keep their distance from the
// bottom edge, and the status bar runs along it.
void TForm1::PlaceComponents() {
  const int top = Client->height() > 0 ? Client->height() - kButtonsFromBottom : 377;
  Button2->setGeometry(370, top, 75, 25);
  Button1->setGeometry(445, top, 75, 25);
  AbortBtn->setGeometry(520, top, 64, 25);
  Gauge1->setGeometry(584, top, 135, 23);
  const int width = std::max(Client->width(), kClientWidth);
  const int barTop = Client->height() > 0 ? Client->height() - kStatusBarHeight : 404;
  StatusBar1->setGeometry(0, barTop, Client->width() > 0 ? Client->width() : width, kStatusBarHeight);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Client && event->type() == QEvent::Resize) PlaceComponents();
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::SetVisible(Control control, bool visible) {
  switch (control) {
    case Control::AbortBtn: AbortBtn->setVisible(visible); break;
    case Control::Gauge1:
      Gauge1->setVisible(visible);
      if (visible) Gauge1->repaint();
      break;
    default: break;
  }
}

void TForm1::SetEnabled(Control control, bool enabled) {
  switch (control) {
    case Control::Image1: Image1->setEnabled(enabled); break;
    case Control::Button1: Button1->setEnabled(enabled); break;
    case Control::AbortBtn: AbortBtn->setEnabled(enabled); break;
    case Control::Gauge1: Gauge1->setEnabled(enabled); break;
    case Control::Lines1: Lines1->setEnabled(enabled); break;
    case Control::Stations1: Stations1->setEnabled(enabled); break;
    default: break;
  }
}

void TForm1::SetGaugeMax(int maximum) { Gauge1->SetMaxValue(maximum); }
void TForm1::SetGaugeProgress(int progress) { Gauge1->SetProgress(progress); }
int TForm1::GaugeProgress() const { return Gauge1->Progress(); }
void TForm1::SetActivityText(const std::string& text) { StatusBar1->SetPanelText(2, text); }

void TForm1::ProcessMessages() {
  Image1->update();  // the drawing so far comes into view at each pass
  Application.ProcessMessages();
}

void TForm1::Button2Click() {
  Application.Guard([this] { GenerateMap(*this); });
  Image1->update();
}

void TForm1::Quit1Click() { Application.Terminate(); }

// The tables take effect at the next "Plot now"; nothing is redrawn here.
void TForm1::Lines1Click() { PlotBox->exec(); }

void TForm1::Stations1Click() { StnDBDlg->exec(); }

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing the window ends the program like Quit; the window stays until the
  // event loop has ended and the files are written.
  event->ignore();
  Application.Terminate();
}

}  // namespace skylarcs

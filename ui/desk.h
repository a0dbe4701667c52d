// The desk: the one owner of the program's non-modal windows (Position Fix,
// Measurements, Calibrate) and the one place where windows meet. No window
// includes another's header or calls another's handlers; each says what it
// wants with a Qt signal, and the desk, which alone knows them all, passes
// it on:
//   main window  Lines, Stations, Map  ->  the modal dialogs (a changed view
//                                          redraws the map)
//                Fix, Log              ->  the Position Fix and Measurements
//                                          windows
//                a table that does not ->  the Lines window at the cell to
//                validate                  mend
//                the map busy or free  ->  the fix window's "Centre on fix"
//   Position Fix "Use this height"     ->  the main window's "Plot now"
//                "Centre on fix"       ->  the map centred, the lines on it
//   Measurements "Use in lines"        ->  the lines alone on the map, the
//                                          fix window shown
//                "Sounders..."         ->  the catalogue's dialog
//                "Calibrate..."        ->  the Calibrate window
//   Calibrate    "Keep"                ->  the Measurements window's sweeps
// The windows' overlays go over the main window's map (TForm1::PlantOverlay).
// Every non-modal window, the help viewer too, opens where the one placement
// policy puts it (PlaceClear, platform/qt/screen_fit.h): clear of the main
// window and of the other non-modal windows open.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

class QWidget;

namespace skylarcs {

class TForm1;
class TFixBox;
class TLogWindow;
class TCalibrationWindow;

class TDesk : public QObject {
  Q_OBJECT
 public:
  // Wires the main window's asks to the windows; the non-modal ones are made
  // at first use. The modal dialogs are those the program made (PlotBox,
  // StnDBDlg, MapDlg).
  explicit TDesk(TForm1& main);
  // Destroys the non-modal windows; their helper threads end first.
  ~TDesk() override;

  // Opens a window, making it at first use; an open one comes to the front.
  TFixBox& ShowFix();
  TLogWindow& ShowLog();
  // The Calibrate window, with the Measurements window's range (UTC text,
  // empty: open), kind of lines and height (km, text).
  TCalibrationWindow& ShowCalibration(const QString& from, const QString& to, bool differences,
                                      const QString& heightKm);
  // The Calibrate window once made; nullptr before.
  TCalibrationWindow* Calibration() const;

  // The frames a window opening now keeps clear of: the main window's, then
  // those of the other non-modal windows open (`window` left out), in the
  // order they opened.
  std::vector<QRect> OpenFrames(const QWidget* window) const;
  // Gives `window` the place PlaceClear finds for its frame beside and clear
  // of OpenFrames, kGap pixels off them: at its own size (or the one the
  // user gave it) where there is room, else narrowed or lowered to no less
  // than a third of it nor than its layout's least size.
  void Place(QWidget* window);

  // How far a window opens off the main window and the others.
  static constexpr int kGap = 8;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Places `window` as it opens: the first time, and again whenever its
  // frame would cover the main window or another open window.
  void Watch(QWidget* window);
  void Opening(QWidget* window);

  TForm1& main_;
  QPointer<TFixBox> fix_;
  QPointer<TLogWindow> log_;
  QPointer<TCalibrationWindow> calibration_;
  std::vector<QPointer<QWidget>> opened_;  // the watched windows, the last opened last
  // The windows placed once: the size each wants (its own, or the user's),
  // and the size its last place gave it.
  struct Placed {
    QPointer<QWidget> Window;
    QSize Preferred, Given;
  };
  std::vector<Placed> placed_;
};

// The program's desk, between StartProgram and StopProgram.
extern TDesk* Desk;

}  // namespace skylarcs

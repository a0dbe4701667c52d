// The station and position-line windows: loading at start, validation at
// closing, editing in place, and writing at the end.

#include <QtTest>
#include <sys/stat.h>

#include "app/program.h"
#include "geometry/path_delay.h"
#include "platform/text_file.h"
#include "session/session.h"
#include "tables/position_line.h"
#include "ui/main_window.h"
#include "ui/plot_window.h"
#include "ui/program_fixture.h"
#include "ui/station_window.h"

using namespace skylarcs;
using skylarcs::testing::ProgramFixture;

namespace {

const std::string kSettings = "138.500\r\n0.000\r\n0.000\r\n1.000\r\nfull\r\n";
// Written just as the program saves it, with two spaces between name, latitude and longitude, so
// an unedited table can be compared byte for byte after the end.
const std::string kStations = "ALPHA  51.5  -0.1\r\nBRAVO  40  10\r\n";

// Joins the cells into the form of plotlines.ini: one cell to a line, with nothing between rows.
// Only the count of seven cells tells where a row ends, so an empty cell must still be given as
// "".
std::string PlotFile(const std::vector<std::vector<std::string>>& rows) {
  std::string file;
  for (const auto& row : rows)
    for (const auto& cell : row) file += cell + "\r\n";
  return file;
}

// One row is enough for a good file; the program fills up the other rows with empty cells.
const std::string kPlotLines = PlotFile({{"ALPHA", "300", "BRAVO", "300", "2.5", "0.2", "RED"}});

// Writes a full set of good files, to be called before StartProgram. A test that needs one bad
// file passes its own plot lines or overwrites a file afterwards.
void WriteAll(ProgramFixture& f, const std::string& plotLines = kPlotLines) {
  f.Write("skylarcs.ini", kSettings);
  f.Write("stations.ini", kStations);
  f.Write("plotlines.ini", plotLines);
}

}  // namespace

// Each test sets up its files in a ProgramFixture, starts the program, works on the windows or
// their cells, and stops it. What was loaded shows in Cells, what was validated in Lines and
// RtwTime, and what was saved in the files after StopProgram. Column constants such as colDelay go
// first in Cells.Cell and second in a model index.
class TablesTest : public QObject {
  Q_OBJECT

 private slots:
  void goodFilesStartWithoutWarning();
  void warningsComeInFileOrder();
  void missingStationReplacesTheTableAndKeepsABackup();
  void conversionFailureAtStartSkipsTheDefaultTable();
  void rtwTimeIsRoundedToOneDecimalAtStart();
  void filesAreWrittenInOrderAndAFailureSparesTheOthers();
  void closingWithAnErrorShowsItAndCloses();
  void closingWithAConversionFailureStaysOpen();
  void editsTakeEffectAtOnce();
  void stationWindowKeepsEditsWhicheverWayItCloses();
  void eightBitTextShowsAsLatin1AndIsWrittenBack();
  void tabLeavesTheGridAtItsEnds_data();
  void tabLeavesTheGridAtItsEnds();
  void escAbandonsTheEditThenClosesWithTheCloseCheck();
  void windowsEditTheProgramSession();
};

void TablesTest::goodFilesStartWithoutWarning() {
  ProgramFixture f;
  WriteAll(f);
  StartProgram();
  QCOMPARE(f.boxes, std::vector<std::string>{});
  QVERIFY(InUse(Lines[0]));
  QVERIFY(!InUse(Lines[1]));
  QCOMPARE(PlotBox->Edit1->text(), QString("138.5"));
  QCOMPARE(PlotBox->PlotGrid->columnWidth(1), 40);
  StopProgram();
  std::string emptyRows;
  // The table has 6 rows of 7 cells, 42 lines in all. The file gave 7 of them, so 35 empty ones
  // follow.
  for (int i = 0; i < 35; ++i) emptyRows += "\r\n";
  QCOMPARE(f.Read("plotlines.ini"), kPlotLines + emptyRows);
  QCOMPARE(f.Read("stations.ini"), kStations);
}

void TablesTest::warningsComeInFileOrder() {
  ProgramFixture f;
  // The fixture brings its own stations and plot lines but no settings file, so removing these two
  // leaves all three missing.
  f.Remove("stations.ini");
  f.Remove("plotlines.ini");
  StartProgram();
  const std::vector<std::string> expected = {"Warning: Bad or missing skylarcs.ini file",
                                             "Warning: Bad or missing stations.ini file",
                                             "Warning: Bad or missing plotlines.ini file"};
  QCOMPARE(f.boxes, expected);
  QCOMPARE(PlotBox->Cells.Cell(colColour, 5), std::string("MAGENTA"));
  StopProgram();
  // The default station table has no stations, so its file comes out empty.
  QCOMPARE(f.Read("stations.ini"), std::string());
  // The first default row takes 28 characters with its line ends: 2 + 5 + 2 + 5 + 2 + 5 + 7.
  QCOMPARE(f.Read("plotlines.ini").substr(0, 28), std::string("\r\n000\r\n\r\n000\r\n\r\n1.0\r\nBLACK\r\n"));
}

void TablesTest::missingStationReplacesTheTableAndKeepsABackup() {
  ProgramFixture f;
  // ZULU is not in kStations, so the table fails validation although its file is well formed.
  WriteAll(f, PlotFile({{"ZULU", "300", "", "", "2.5", "", "RED"}}));
  StartProgram();
  QCOMPARE(f.boxes, std::vector<std::string>{"Warning: Bad or missing plotlines.ini file"});
  QCOMPARE(PlotBox->Cells.Cell(colNearStn, 0), std::string(""));
  QCOMPARE(PlotBox->Cells.Cell(colWidth, 0), std::string("1.0"));
  // The default table will be saved over plotlines.ini at the end, so the backup is what keeps the
  // user's rows.
  QCOMPARE(f.Read("plotlines.ini.bak"), PlotFile({{"ZULU", "300", "", "", "2.5", "", "RED"}}));
  StopProgram();
}

void TablesTest::conversionFailureAtStartSkipsTheDefaultTable() {
  ProgramFixture f;
  // Station ALPHA has empty number cells beside it, and the conversion error ends the check before
  // the unknown colour PINK is reported. The default table would have put BLACK in this row.
  WriteAll(f, PlotFile({{"ALPHA", "", "", "", "2.5", "", "PINK"}}));
  StartProgram();
  QCOMPARE(f.boxes, std::vector<std::string>{"Skylarcs: '' is not a valid floating point value."});
  QCOMPARE(PlotBox->Cells.Cell(colColour, 0), std::string("PINK"));  // the grid keeps the file's text
  StopProgram();
}

void TablesTest::rtwTimeIsRoundedToOneDecimalAtStart() {
  ProgramFixture f;
  WriteAll(f);
  f.Write("skylarcs.ini", "138.55\r\n0\r\n0\r\n1\r\nfull\r\n");
  StartProgram();
  // 138.55 becomes 138.6 both in the field and in RtwTime, so the value in use is the one shown.
  QCOMPARE(PlotBox->Edit1->text(), QString("138.6"));
  QCOMPARE(static_cast<double>(RtwTime), static_cast<double>(138.6L));
  // The check above compares as double. This one asks for the exact long double, which a value
  // that had passed through double would miss where long double is wider.
  QVERIFY(RtwTime == 138.6L);
  StopProgram();
  QCOMPARE(f.Read("skylarcs.ini").substr(0, 9), std::string("138.600\r\n"));
}

void TablesTest::filesAreWrittenInOrderAndAFailureSparesTheOthers() {
  ProgramFixture f;
  WriteAll(f);
  StartProgram();
  // Done after the start, so that the file is read normally and only its writing at the end is
  // refused.
  chmod(f.Path("stations.ini").c_str(), 0444);
  // Static, so that the hook below can use it without a capture. It would keep its content from
  // call to call, hence the clear().
  static std::vector<std::string> order;
  order.clear();
  WriteFaultHook = [](const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    // The hook may be called more than once for a file, so a name is noted only when it differs
    // from the last. Returning 0 lets the write go on.
    if (order.empty() || order.back() != name) order.push_back(name);
    return 0;
  };
  // The line and its cell are made to differ on purpose: 9.75 in the file shows that the cells are
  // saved and not the validated lines.
  Lines[0].Delay = 0;
  PlotBox->Cells.Cell(colDelay, 0) = "9.75";
  StopProgram();
  // The hook is global and would go on recording in the tests that follow.
  WriteFaultHook = nullptr;
  // stations.ini is missing from the list because it is refused before the hook is reached.
  QCOMPARE(order, (std::vector<std::string>{"plotlines.ini", "skylarcs.ini"}));
  QCOMPARE(f.boxes, std::vector<std::string>{"Skylarcs: File access denied."});
  QCOMPARE(f.Read("stations.ini"), kStations);
  QVERIFY(f.Read("plotlines.ini").find("9.75\r\n") != std::string::npos);
  QCOMPARE(f.Read("skylarcs.ini"), kSettings);
}

void TablesTest::closingWithAnErrorShowsItAndCloses() {
  ProgramFixture f;
  WriteAll(f);
  StartProgram();
  PlotBox->show();
  PlotBox->Cells.Cell(colColour, 0) = "pink";
  // Plot 3 gets a second error, an unknown station, to show that only the first one found, the
  // colour in plot 1, is reported.
  PlotBox->Cells.Cell(colNearStn, 2) = "ZULU";
  PlotBox->Cells.Cell(colNearHeight, 2) = "300";
  PlotBox->CloseBtn->click();
  QCOMPARE(f.boxes, std::vector<std::string>{"Error: Invalid colour in plot 1"});
  QVERIFY(PlotBox->isHidden());
  StopProgram();
  QVERIFY(f.Read("plotlines.ini").find("pink\r\n") != std::string::npos);  // saved as the user left it
}

void TablesTest::closingWithAConversionFailureStaysOpen() {
  ProgramFixture f;
  WriteAll(f);
  StartProgram();
  PlotBox->show();
  PlotBox->Cells.Cell(colNearHeight, 0) = "high";
  PlotBox->CloseBtn->click();
  QCOMPARE(f.boxes, std::vector<std::string>{"Skylarcs: 'high' is not a valid floating point value."});
  // Unlike the wrong colour above, text that is not a number keeps the window open for mending.
  QVERIFY(PlotBox->isVisible());
  PlotBox->Cells.Cell(colNearHeight, 0) = "300";
  // reject() runs the same check as the close button and closes now that the height is a number
  // again.
  PlotBox->reject();  // Esc
  QVERIFY(PlotBox->isHidden());
  StopProgram();
}

void TablesTest::editsTakeEffectAtOnce() {
  ProgramFixture f;
  WriteAll(f);
  StartProgram();
  // Typed into the station window's grid, the station is found at once.
  QAbstractItemModel* stations = StnDBDlg->Stngrid->model();
  // Edits go through the grid's model, the way an in-place editor delivers them, and no window is
  // opened or closed before the lines are built.
  stations->setData(stations->index(2, 0), "charlie");
  stations->setData(stations->index(2, 1), "10");
  stations->setData(stations->index(2, 2), "20");
  QAbstractItemModel* plot = PlotBox->PlotGrid->model();
  // The station was entered as "charlie": names are matched without regard to case.
  plot->setData(plot->index(1, colNearStn), "Charlie");
  plot->setData(plot->index(1, colNearHeight), "300");
  plot->setData(plot->index(1, colDelay), "1");
  plot->setData(plot->index(1, colColour), "blue");
  std::string errorText;
  PlotBox->BuildPositionLines(errorText);
  QCOMPARE(errorText, std::string());
  // The new station's latitude of 10 degrees, in radians. The tolerance is finer than a double can
  // resolve near 0.17, so the value must be computed in long double.
  QVERIFY(std::fabs(Lines[1].Near.Lat - 10 * 3.1415926535897932385L / 180) < 1e-18L);
  StopProgram();
  // The name is saved as it was typed, in small letters.
  QCOMPARE(f.Read("stations.ini"), kStations + "charlie  10  20\r\n");
}

void TablesTest::stationWindowKeepsEditsWhicheverWayItCloses() {
  ProgramFixture f;
  WriteAll(f);
  StartProgram();
  StnDBDlg->show();
  QAbstractItemModel* stations = StnDBDlg->Stngrid->model();
  stations->setData(stations->index(0, 1), "52");
  StnDBDlg->CancelBtn->click();
  QVERIFY(StnDBDlg->isHidden());
  // Cancel does not undo anything here: the cell keeps the 52, and it is saved at the end.
  QCOMPARE(StnDBDlg->Cells.Cell(1, 0), std::string("52"));
  StopProgram();
  QCOMPARE(f.Read("stations.ini").substr(0, 17), std::string("ALPHA  52  -0.1\r\n"));
}

void TablesTest::eightBitTextShowsAsLatin1AndIsWrittenBack() {
  ProgramFixture f;
  WriteAll(f);
  // Byte C9 is É in Latin-1 and, followed by T or O, is not valid UTF-8. The hex escapes end where
  // they should because T and O are not hex digits.
  f.Write("stations.ini", "M\xC9T\xC9O  1  2\r\n");
  StartProgram();
  QAbstractItemModel* stations = StnDBDlg->Stngrid->model();
  QCOMPARE(stations->data(stations->index(0, 0)).toString(), QString::fromUtf8("MÉTÉO"));
  StopProgram();
  QCOMPARE(f.Read("stations.ini"), std::string("M\xC9T\xC9O  1  2\r\n"));
}

namespace {

// Asked afresh for every key, since each cell has its own editor and the focus moves from one to
// the next.
QWidget* Focus() { return QApplication::focusWidget(); }

// Opens a table window as the active window with the focus in the grid's
// cell (row, col), its editor open.
void OpenAt(QDialog* window, TStringGrid* grid, int row, int col) {
  // The window must be active before the focus can be relied on. Making the cell current is enough
  // to open its editor, which the last check confirms by finding the focus inside the grid.
  window->show();
  window->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window));
  grid->setFocus(Qt::OtherFocusReason);
  grid->setCurrentIndex(grid->model()->index(row, col));
  QVERIFY(Focus() && grid->isAncestorOf(Focus()));
}

}  // namespace

// The same walk is made through both windows, as they share the grid class but have different
// neighbours around the grid.
void TablesTest::tabLeavesTheGridAtItsEnds_data() {
  QTest::addColumn<bool>("lines");
  QTest::newRow("position-line window") << true;
  QTest::newRow("station window") << false;
}

// 2026-12-15: Tab cycled inside the grid for ever, so the buttons and the RTW
// field could not be reached from the keyboard.
void TablesTest::tabLeavesTheGridAtItsEnds() {
  QFETCH(bool, lines);
  ProgramFixture f;
  WriteAll(f);
  StartProgram();
  QDialog* window = lines ? static_cast<QDialog*>(PlotBox) : StnDBDlg;
  TStringGrid* grid = lines ? PlotBox->PlotGrid : StnDBDlg->Stngrid;
  // The widgets that Tab and Shift+Tab must reach on leaving the grid: the RTW field and the close
  // button in one window, OK and Cancel in the other.
  QWidget* after = lines ? static_cast<QWidget*>(PlotBox->Edit1) : StnDBDlg->OKBtn;
  QWidget* before = lines ? PlotBox->CloseBtn : StnDBDlg->CancelBtn;
  const int lastRow = grid->model()->rowCount() - 1, lastCol = grid->model()->columnCount() - 1;

  OpenAt(window, grid, 0, 0);
  QTest::keyClick(Focus(), Qt::Key_Tab);  // cell to cell
  QCOMPARE(grid->currentIndex(), grid->model()->index(0, 1));
  QVERIFY(grid->isAncestorOf(Focus()));

  grid->setCurrentIndex(grid->model()->index(lastRow, lastCol));
  // Typed but not yet committed, so leaving the grid by Tab must store it first.
  QTest::keyClicks(Focus(), "X");
  QTest::keyClick(Focus(), Qt::Key_Tab);  // the last cell's edit is kept
  QCOMPARE(Focus(), after);
  QCOMPARE(grid->model()->index(lastRow, lastCol).data().toString(), QString("X"));

  QTest::keyClick(Focus(), Qt::Key_Backtab);  // back in at the last cell
  // Entering backwards lands on the last cell and entering forwards, further down, on the first,
  // so the direction of travel decides the cell.
  QVERIFY(grid->isAncestorOf(Focus()));
  QCOMPARE(grid->currentIndex(), grid->model()->index(lastRow, lastCol));

  grid->setCurrentIndex(grid->model()->index(0, 0));
  QTest::keyClick(Focus(), Qt::Key_Backtab);
  QCOMPARE(Focus(), before);
  QTest::keyClick(Focus(), Qt::Key_Tab);  // in again at the first cell
  QCOMPARE(grid->currentIndex(), grid->model()->index(0, 0));
  QVERIFY(grid->isAncestorOf(Focus()));
  // Moving the focus out of the grid does not run the close check, so the X just typed raises no
  // message.
  QVERIFY(f.boxes.empty());
  window->hide();
  StopProgram();
}

void TablesTest::escAbandonsTheEditThenClosesWithTheCloseCheck() {
  ProgramFixture f;
  WriteAll(f);
  StartProgram();
  // Row 0 comes from the file with the colour RED, which must survive the abandoned typing.
  OpenAt(PlotBox, PlotBox->PlotGrid, 0, colColour);
  QTest::keyClicks(Focus(), "pink");
  QTest::keyClick(Focus(), Qt::Key_Escape);  // abandons the edit only
  QCOMPARE(PlotBox->Cells.Cell(colColour, 0), std::string("RED"));
  QVERIFY(PlotBox->isVisible());
  // The focus must return to the grid itself, because the next Esc is sent to whatever has it and
  // should now reach the window.
  QCOMPARE(Focus(), PlotBox->PlotGrid);
  QVERIFY(f.boxes.empty());

  // Outside an editor Esc closes as the close box does, close check included.
  PlotBox->Cells.Cell(colNearHeight, 0) = "high";
  QTest::keyClick(Focus(), Qt::Key_Escape);
  QCOMPARE(f.boxes, std::vector<std::string>{"Skylarcs: 'high' is not a valid floating point value."});
  QVERIFY(PlotBox->isVisible());
  PlotBox->Cells.Cell(colNearHeight, 0) = "300";
  QTest::keyClick(Focus(), Qt::Key_Escape);
  QVERIFY(PlotBox->isHidden());

  // The station window behaves alike: the first Esc drops "zulu" and the second closes it.
  OpenAt(StnDBDlg, StnDBDlg->Stngrid, 1, 0);
  QTest::keyClicks(Focus(), "zulu");
  QTest::keyClick(Focus(), Qt::Key_Escape);
  QCOMPARE(StnDBDlg->Cells.Cell(0, 1), std::string("BRAVO"));
  QVERIFY(StnDBDlg->isVisible());
  QTest::keyClick(Focus(), Qt::Key_Escape);
  QVERIFY(StnDBDlg->isHidden());
  QCOMPARE(StnDBDlg->Cells.Cell(0, 1), std::string("BRAVO"));
  // Still only the message about the height; closing the station window added none.
  QCOMPARE(f.boxes.size(), std::size_t{1});
  StopProgram();
}

// The windows show the program session and edit it in place: the grids are
// its cells, the RTW time field its RtwText, and "Plot now" validates what
// they hold.
void TablesTest::windowsEditTheProgramSession() {
  ProgramFixture f;
  WriteAll(f);
  StartProgram();
  Session& session = ProgramSession();
  // Addresses are compared, not contents: equal copies would pass a comparison of cells and still
  // drift apart at the first edit.
  QCOMPARE(&PlotBox->Cells, &session.PlotCells);
  QCOMPARE(&StnDBDlg->Cells, &session.Stations);
  QCOMPARE(session.RtwText, std::string("138.5"));

  PlotBox->Edit1->selectAll();
  // Each key typed reaches RtwText at once, even where the text is not a valid number.
  QTest::keyClicks(PlotBox->Edit1, "140x");
  QCOMPARE(session.RtwText, std::string("140x"));
  Form1->Button1->click();
  QCOMPARE(f.boxes, std::vector<std::string>{"Warning: Invalid RTW time"});
  // The session holds the bare text, and the box adds "Warning: " in front of it.
  QCOMPARE(session.ValidationError, std::string("Invalid RTW time"));
  // A failed validation leaves the last good time in force.
  QCOMPARE(RtwTime, 138.5L);

  // Removing the x leaves 140, a valid time.
  QTest::keyClick(PlotBox->Edit1, Qt::Key_Backspace);
  // Set in the session directly, past the window, to show that the next click on the button reads
  // these same cells.
  session.PlotCells.Cell(colDelay, 0) = "3.5";
  Form1->Button1->click();
  // No new box was added, and the earlier error text is cleared by the successful run.
  QCOMPARE(f.boxes.size(), std::size_t{1});
  QCOMPARE(session.ValidationError, std::string());
  QCOMPARE(RtwTime, 140.0L);
  QCOMPARE(Lines[0].Delay, 3.5L);
  StopProgram();
  QCOMPARE(f.Read("skylarcs.ini").substr(0, 9), std::string("140.000\r\n"));
}

QTEST_MAIN(TablesTest)
#include "tst_tables.moc"

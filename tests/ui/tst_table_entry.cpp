// Entering the tables: rows pasted from a spreadsheet and copied back,
// Maidenhead locators in the station table, and the cell a validation
// message is about.

#include <QClipboard>
#include <QtTest>

#include "app/program.h"
#include "platform/number_text.h"
#include "session/session.h"
#include "ui/main_window.h"
#include "ui/plot_window.h"
#include "ui/program_fixture.h"
#include "ui/station_window.h"

using namespace skylarcs;
using skylarcs::testing::kFullWorldSettings;
using skylarcs::testing::kTwoStations;
using skylarcs::testing::PlotLinesFile;
using skylarcs::testing::ProgramFixture;

namespace {

// One row of the Lines table by column: near station, near height, far station, far height, delay,
// width, colour. The loops below that copy it count to 7 and rely on its length.
const std::vector<std::string> kLine = {"ALPHA", "300", "BRAVO", "300", "2.5", "0.2", "RED"};

// The grid's editor of the current cell, where the keys go.
QWidget* Editor(TStringGrid* grid) {
  // isAncestorOf() is false for the grid itself, so the grid comes back when it has the focus,
  // when another widget has it, and when nothing has. A result other than the grid therefore means
  // an open editor, which is what the tests wait for.
  QWidget* focus = QApplication::focusWidget();
  return focus && grid->isAncestorOf(focus) ? focus : grid;
}

}  // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so edits made by
// one row are gone for the next. The tests drive the real windows by keys and clicks, then read
// the cells behind the grids.
class TableEntryTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void pasteSpreadsRows_data();
  void pasteSpreadsRows();
  void copyGivesTheSelectedRows();
  void locatorInALatitudeCell_data();
  void locatorInALatitudeCell();
  void plotNowSelectsTheOffendingCell();
  void closingSelectsTheOffendingCell();

 private:
  // A pointer, because the fixture must outlive init() and last until cleanup().
  ProgramFixture* fixture_ = nullptr;
};

void TableEntryTest::init() {
  fixture_ = new ProgramFixture;
  fixture_->Write("skylarcs.ini", kFullWorldSettings);
  fixture_->Write("stations.ini", kTwoStations);
  fixture_->Write("plotlines.ini", PlotLinesFile({kLine}));
  StartProgram();
}

void TableEntryTest::cleanup() {
  // The program goes first: its end still writes the tables into the fixture's folder.
  StopProgram();
  delete fixture_;
}

void TableEntryTest::pasteSpreadsRows_data() {
  QTest::addColumn<QString>("clipboard");
  QTest::addColumn<int>("col");
  QTest::addColumn<int>("row");
  QTest::addColumn<QStringList>("expected");  // "col,row=text" of the cells to check
  // The empty third field keeps its place, so 12.5 still lands in column 4. The second row has two
  // fields, and the cells after them stay as they were.
  QTest::newRow("tab rows") << "BRAVO\t300\t\t000\t12.5\t1\tBLUE\r\nALPHA\t100\r\n" << 0 << 1
                            << QStringList{"0,1=BRAVO", "4,1=12.5", "6,1=BLUE", "0,2=ALPHA", "1,2=100", "2,2="};
  // Without tabs the commas separate the fields. The block starts at column 4 of row 2, so column
  // 3 must stay empty.
  QTest::newRow("commas, from the current cell on") << "20,2\n21,2" << 4 << 2
                                                  << QStringList{"4,2=20", "5,2=2", "4,3=21", "5,3=2", "3,2="};
  // The grid has 7 columns and 6 rows. From column 5 of row 4, C and F would fall in column 7 and
  // the G row in row 6, so they are dropped.
  QTest::newRow("beyond the grid's edges") << "A\tB\tC\nD\tE\tF\nG\tH\tI" << 5 << 4
                                         << QStringList{"5,4=A", "6,4=B", "5,5=D", "6,5=E"};
  // A single field is ordinary text for the editor, added after the BRAVO that is already there.
  QTest::newRow("one field goes into the cell's editor") << "ALPHA" << 2 << 0 << QStringList{"2,0=BRAVOALPHA"};
}

void TableEntryTest::pasteSpreadsRows() {
  QFETCH(QString, clipboard);
  QFETCH(int, col);
  QFETCH(int, row);
  QFETCH(QStringList, expected);
  PlotBox->show();
  PlotBox->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(PlotBox));
  PlotBox->PlotGrid->setFocus();
  PlotBox->PlotGrid->SelectCell(col, row);
  PlotBox->PlotGrid->edit(PlotBox->PlotGrid->currentIndex());
  // The editor may get the focus only after events are processed, and the paste key must go to it.
  QTRY_VERIFY(Editor(PlotBox->PlotGrid) != PlotBox->PlotGrid);
  // end(false) puts the cursor after the text with nothing selected; a selection would be replaced
  // by the paste.
  if (auto* line = qobject_cast<QLineEdit*>(Editor(PlotBox->PlotGrid))) line->end(false);
  QApplication::clipboard()->setText(clipboard);
  QTest::keyClick(Editor(PlotBox->PlotGrid), Qt::Key_V, Qt::ControlModifier);
  // A single pasted field is still only in the editor, and Cells does not have it until the edit
  // is committed.
  PlotBox->PlotGrid->CommitPendingEdit();
  for (const QString& e : expected) {
    // "4,1=12.5" splits at the comma into column 4 and "1=12.5", whose part before the equals sign
    // is row 1. The part after it is the text expected.
    const int c = e.section(',', 0, 0).toInt(), r = e.section(',', 1).section('=', 0, 0).toInt();
    QCOMPARE(QString::fromStdString(PlotBox->Cells.Cell(c, r)), e.section('=', 1));
  }
  PlotBox->hide();
}

void TableEntryTest::copyGivesTheSelectedRows() {
  PlotBox->show();
  PlotBox->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(PlotBox));
  TStringGrid* grid = PlotBox->PlotGrid;
  grid->setFocus();
  grid->SelectCell(0, 0);
  grid->edit(grid->currentIndex());
  QTRY_VERIFY(Editor(grid) != grid);
  // Model indexes take the row first, while Cells.Cell takes the column first. This is rows 0 to 1
  // by columns 0 to 2.
  QItemSelection cells(grid->Model()->index(0, 0), grid->Model()->index(1, 2));
  grid->selectionModel()->select(cells, QItemSelectionModel::ClearAndSelect);
  // The key goes to the open editor, yet the grid's selected block must be copied and not the
  // editor's text.
  QTest::keyClick(Editor(grid), Qt::Key_C, Qt::ControlModifier);
  // Tabs stand between cells and a newline ends each row, so the empty second row gives two tabs.
  QCOMPARE(QApplication::clipboard()->text(), QString("ALPHA\t300\tBRAVO\n\t\t\n"));
  PlotBox->hide();
}

void TableEntryTest::locatorInALatitudeCell_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<char>("mark");
  QTest::addColumn<QString>("lat");
  QTest::addColumn<QString>("lon");
  // A locator gives the centre of its square. Longitude: J is 0, digit 0 adds 0, b adds 5 minutes
  // and half a square 2.5, so 7.5 minutes or 0.125. Latitude: O is 50, digit 2 adds 2, f adds 12.5
  // minutes and half a square 1.25, so 52.229.
  QTest::newRow("six characters") << "JO02bf" << '.' << "52.229" << "0.125";
  QTest::newRow("four, small letters") << "io91" << '.' << "51.500" << "-1.000";
  QTest::newRow("in the comma's locale") << "JO02bf" << ',' << "52,229" << "0,125";
  QTest::newRow("a number stays") << "48.5" << '.' << "48.5" << "10";
  QTest::newRow("five characters stay") << "JO02b" << '.' << "JO02b" << "10";
  // The first pair of a locator runs from A to R, so S rules it out, and the longitude keeps its
  // 10.
  QTest::newRow("not a locator") << "SO02" << '.' << "SO02" << "10";
}

void TableEntryTest::locatorInALatitudeCell() {
  QFETCH(QString, typed);
  QFETCH(char, mark);
  QFETCH(QString, lat);
  QFETCH(QString, lon);
  // Every row sets the mark itself, so the comma of one row does not carry over to the next.
  DecimalSeparator = mark;
  StnDBDlg->show();
  StnDBDlg->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(StnDBDlg));
  TStringGrid* grid = StnDBDlg->Stngrid;
  grid->setFocus();
  grid->SelectCell(1, 1);  // BRAVO's latitude
  grid->edit(grid->currentIndex());
  QTRY_VERIFY(Editor(grid) != grid);
  auto* editor = qobject_cast<QLineEdit*>(Editor(grid));
  QVERIFY(editor);
  // With the old latitude selected, the typed text replaces it.
  editor->selectAll();
  QTest::keyClicks(editor, typed);
  QTest::keyClick(editor, Qt::Key_Tab);  // leaves the cell
  QCOMPARE(QString::fromStdString(StnDBDlg->Cells.Cell(1, 1)), lat);
  QCOMPARE(QString::fromStdString(StnDBDlg->Cells.Cell(2, 1)), lon);
  StnDBDlg->hide();
}

// Plot now: the message with the missing station's sentence, and the Lines
// window opens at the cell.
void TableEntryTest::plotNowSelectsTheOffendingCell() {
  for (int col = 0; col < 7; ++col) PlotBox->Cells.Cell(col, 3) = kLine[col];
  // Row 3 is plot 4 in the message, which counts from 1. The name is typed in small letters and
  // reported in capitals.
  PlotBox->Cells.Cell(0, 3) = "berlin";
  Form1->Button1->click();
  QCOMPARE(fixture_->boxes, std::vector<std::string>{
                                "Warning: Near Station Error in plot 4\nThere is no station BERLIN in the station table."});
  QCOMPARE(PlotBox->PlotGrid->currentIndex(), PlotBox->PlotGrid->Model()->index(3, 0));
  // The current cell and the selection are separate in Qt, so both are checked.
  QVERIFY(PlotBox->PlotGrid->selectionModel()->isSelected(PlotBox->PlotGrid->Model()->index(3, 0)));
}

// Closing: a validation error closes the window (the box keeps its text)
// with the cell selected for the next opening; a cell that does not convert
// keeps it open at that cell.
void TableEntryTest::closingSelectsTheOffendingCell() {
  for (int col = 0; col < 7; ++col) PlotBox->Cells.Cell(col, 4) = kLine[col];
  // A delay of "x" is reported as a validation error, whereas the bad height further down is a
  // conversion failure.
  PlotBox->Cells.Cell(4, 4) = "x";
  PlotBox->show();
  QVERIFY(QTest::qWaitForWindowExposed(PlotBox));
  PlotBox->CloseBtn->click();
  QCOMPARE(fixture_->boxes, std::vector<std::string>{"Error: Invalid Delay in plot 5"});
  QVERIFY(!PlotBox->isVisible());
  QCOMPARE(PlotBox->PlotGrid->currentIndex(), PlotBox->PlotGrid->Model()->index(4, 4));

  fixture_->boxes.clear();
  // With the delay mended, the height is the only fault left to report.
  PlotBox->Cells.Cell(4, 4) = "2";
  PlotBox->Cells.Cell(3, 0) = "high";  // the far height of plot 1
  PlotBox->show();
  QVERIFY(QTest::qWaitForWindowExposed(PlotBox));
  PlotBox->CloseBtn->click();
  QCOMPARE(fixture_->boxes, std::vector<std::string>{"Skylarcs: 'high' is not a valid floating point value."});
  QVERIFY(PlotBox->isVisible());
  QCOMPARE(PlotBox->PlotGrid->currentIndex(), PlotBox->PlotGrid->Model()->index(0, 3));
  // Mended where the user would: in the cell's editor where one is open.
  if (auto* editor = qobject_cast<QLineEdit*>(Editor(PlotBox->PlotGrid))) {
    // An open editor has its own copy of the text, so changing only the cell would leave "high" in
    // the editor.
    editor->setText("300");
  } else {
    PlotBox->Cells.Cell(3, 0) = "300";
  }
  PlotBox->CloseBtn->click();
  QVERIFY(!PlotBox->isVisible());
}

QTEST_MAIN(TableEntryTest)
#include "tst_table_entry.moc"

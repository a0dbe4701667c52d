#include "ui/sounders_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <set>

#include "geometry/angles.h"
#include "night/night_files.h"
#include "platform/qt/components.h"
#include "platform/qt/message_dlg.h"
#include "platform/text_encoding.h"
#include "session/session.h"

namespace skylarcs {

TSoundersDlg* SoundersDlg = nullptr;

namespace {

QStringList Columns() { return QString(kSounderColumns).split(','); }

enum { kNameColumn = 0, kSlotsColumn = 7, kValidFromColumn = 8, kValidToColumn = 9, kSourceColumn = 10, kNotesColumn = 11 };

// A sounder's cells, in the columns of sounders.csv.
std::vector<std::string> CellsOf(const Sounder& s) {
  return {s.Name,
          DecimalText(s.ChirpRateKhzS, 9),
          DecimalText(s.PeriodS, 9),
          DecimalText(s.ChirpTimeS, 9),
          s.Position ? DecimalText(RadToDeg(s.Position->Lat), 9) : "",
          s.Position ? DecimalText(RadToDeg(s.Position->Lon), 9) : "",
          DecimalText(s.StartOffsetMs, 9),
          SlotsText(s),
          ValidityText(s.ValidFrom),
          ValidityText(s.ValidTo),
          s.Source,
          s.Notes};
}

QTableWidgetItem* Item(const std::string& text) {
  auto* item = new QTableWidgetItem(QString::fromUtf8(text));
  item->setToolTip(item->text());  // the long sources and notes in full
  return item;
}

void SetRow(QTableWidget* grid, int row, const Sounder& s) {
  const std::vector<std::string> cells = CellsOf(s);
  for (int col = 0; col < grid->columnCount() && col < static_cast<int>(cells.size()); ++col)
    grid->setItem(row, col, Item(cells[static_cast<std::size_t>(col)]));
}

QString Cell(const QTableWidget* grid, int row, int col) {
  const QTableWidgetItem* item = grid->item(row, col);
  return item ? item->text().trimmed() : QString();
}

// The found sounders' columns.
const QStringList kFoundColumns = {"Rate kHz/s", "Period s",       "Slots s",       "Sweeps",    "Detections",
                                   "Stations",   "First sweep UTC", "Last sweep UTC", "Catalogue"};
constexpr int kFoundIdentityColumn = 8;

}  // namespace

TSoundersDlg::TSoundersDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Sounders");
  ApplyWindowFont(this);
  Grid = new QTableWidget(0, static_cast<int>(Columns().size()), this);
  Grid->setObjectName("Grid");
  Grid->setHorizontalHeaderLabels(Columns());
  Grid->verticalHeader()->setDefaultSectionSize(20);
  AddBtn = new QPushButton("Add row", this);
  AddBtn->setObjectName("AddBtn");
  DeleteBtn = new QPushButton("Delete row", this);
  DeleteBtn->setObjectName("DeleteBtn");
  FoundLabel = new QLabel(this);
  FoundLabel->setObjectName("FoundLabel");
  FoundLabel->setWordWrap(true);
  FoundGrid = new QTableWidget(0, static_cast<int>(kFoundColumns.size()), this);
  FoundGrid->setObjectName("FoundGrid");
  FoundGrid->setHorizontalHeaderLabels(kFoundColumns);
  FoundGrid->verticalHeader()->setDefaultSectionSize(20);
  FoundGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FoundGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FoundGrid->horizontalHeader()->setStretchLastSection(true);
  AddFoundBtn = new QPushButton("Add to catalogue", this);
  AddFoundBtn->setObjectName("AddFoundBtn");
  AddFoundBtn->setToolTip("The selected sounders' rows into the table above: a new row, or the row they are given "
                          "their further slots; the position stays empty to be found");
  CloseBtn = new QPushButton("Close", this);
  CloseBtn->setObjectName("CloseBtn");
  for (QPushButton* b : {AddBtn, DeleteBtn, AddFoundBtn, CloseBtn}) b->setAutoDefault(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Grid, 2);
  auto* rows = new QHBoxLayout;
  rows->addWidget(AddBtn);
  rows->addWidget(DeleteBtn);
  rows->addStretch(1);
  layout->addLayout(rows);
  auto* heading = new QLabel("<b>Found sounders</b>", this);
  layout->addWidget(heading);
  layout->addWidget(FoundLabel);
  layout->addWidget(FoundGrid, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(AddFoundBtn);
  buttons->addStretch(1);
  buttons->addWidget(CloseBtn);
  layout->addLayout(buttons);
  resize(1000, 640);
  connect(AddBtn, &QPushButton::clicked, this, [this] { Grid->insertRow(Grid->rowCount()); });
  connect(DeleteBtn, &QPushButton::clicked, this, [this] {
    if (Grid->currentRow() >= 0) Grid->removeRow(Grid->currentRow());
  });
  connect(AddFoundBtn, &QPushButton::clicked, this, [this] { AddFoundClick(); });
  connect(FoundGrid, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  ShowCatalogue();
  ShowFound();
}

void TSoundersDlg::ShowCatalogue() {
  const std::vector<Sounder>& sounders = ProgramSession().Sounders;
  Grid->setRowCount(static_cast<int>(sounders.size()));
  for (int row = 0; row < Grid->rowCount(); ++row) {
    SetRow(Grid, row, sounders[static_cast<std::size_t>(row)]);
    // The row's sounder, so that the fields of the file's further columns
    // stay with it however rows are added or deleted.
    Grid->item(row, kNameColumn)->setData(Qt::UserRole, row);
  }
  Grid->resizeColumnsToContents();
  for (int col : {kSourceColumn, kNotesColumn})
    if (Grid->columnWidth(col) > 240) Grid->setColumnWidth(col, 240);
}

void TSoundersDlg::ShowFound() {
  found_ = ProgramSession().Found;
  const std::vector<FoundSounder> none;
  const std::vector<FoundSounder>& found = found_ ? *found_ : none;
  if (!found_) {
    FoundLabel->setText("Import detections in the Measurements window: the sounders they hold are listed here, "
                        "with the catalogue row each is or the row it proposes.");
  } else {
    const std::size_t fresh = static_cast<std::size_t>(
        std::count_if(found.begin(), found.end(), [](const FoundSounder& f) { return !f.Matched(); }));
    FoundLabel->setText(QString::number(found.size()) + (found.size() == 1 ? " sounder" : " sounders") +
                        " found in the detections of the last import, " + QString::number(fresh) +
                        " not in the catalogue. Select them and Add to catalogue for their rows in the table "
                        "above (their positions empty, to be found); Close keeps them, and the files imported "
                        "again join their detections.");
  }
  FoundGrid->setRowCount(static_cast<int>(found.size()));
  for (int row = 0; row < FoundGrid->rowCount(); ++row) {
    const FoundSounder& f = found[static_cast<std::size_t>(row)];
    std::string stations;
    for (const FoundStation& s : f.Stations)
      stations += (stations.empty() ? "" : ", ") + s.Name + " (" + DecimalText(s.DelayMs, 1) + " ms)";
    const std::string cells[] = {DecimalText(f.ChirpRateKhzS, 4),
                                 DecimalText(f.PeriodS, 3),
                                 FoundSlotsText(f),
                                 std::to_string(f.Sweeps),
                                 std::to_string(f.Detections),
                                 stations,
                                 UtcText(f.FirstUtc, 0),
                                 UtcText(f.LastUtc, 0),
                                 // One taken into the catalogue at an earlier look says so.
                                 !f.Matched() && FindSounder(ProgramSession().Sounders, f.Proposed.Name)
                                     ? "in the catalogue as " + f.Proposed.Name
                                     : FoundIdentityText(f)};
    for (int col = 0; col < FoundGrid->columnCount(); ++col) {
      QTableWidgetItem* item = Item(cells[col]);
      if (col == 0) item->setToolTip(QString::fromUtf8(FoundSounderText(f)));
      FoundGrid->setItem(row, col, item);
    }
  }
  FoundGrid->resizeColumnsToContents();
  UpdateButtons();
}

void TSoundersDlg::UpdateButtons() {
  bool proposes = false;
  if (found_)
    for (const QModelIndex& index : FoundGrid->selectionModel()->selectedRows())
      proposes = proposes || (*found_)[static_cast<std::size_t>(index.row())].HasNewSlots();
  AddFoundBtn->setEnabled(proposes);
}

int TSoundersDlg::AddFoundClick() {
  if (!found_) return 0;
  std::set<int> rows;
  for (const QModelIndex& index : FoundGrid->selectionModel()->selectedRows()) rows.insert(index.row());
  int added = 0;
  for (int r : rows) {
    const FoundSounder& f = (*found_)[static_cast<std::size_t>(r)];
    if (!f.HasNewSlots()) continue;
    const Sounder& proposed = f.Proposed;
    // The row it gives further slots, by its name and times; else a new one.
    int at = -1;
    for (int row = 0; row < Grid->rowCount() && at < 0; ++row)
      if (SameNameIgnoringCase(Cell(Grid, row, kNameColumn).toStdString(), proposed.Name) &&
          Cell(Grid, row, kValidFromColumn) == QString::fromUtf8(ValidityText(proposed.ValidFrom)) &&
          Cell(Grid, row, kValidToColumn) == QString::fromUtf8(ValidityText(proposed.ValidTo)))
        at = row;
    if (at >= 0) {
      const std::vector<std::string> cells = CellsOf(proposed);
      for (int col : {kSlotsColumn, kNotesColumn}) Grid->setItem(at, col, Item(cells[static_cast<std::size_t>(col)]));
    } else {
      at = Grid->rowCount();
      Grid->insertRow(at);
      SetRow(Grid, at, proposed);
    }
    Grid->resizeColumnToContents(kNameColumn);
    Grid->scrollToItem(Grid->item(at, kNameColumn));
    FoundGrid->item(r, kFoundIdentityColumn)
        ->setText("added to the table as " + QString::fromUtf8(proposed.Name));
    ++added;
  }
  return added;
}

bool TSoundersDlg::CheckTable() {
  // The table as the file would hold it, read back by the file's own rules;
  // rows left wholly empty are no rows. Each table row's line is remembered,
  // and the sounder it was shown from.
  std::string text = std::string(kSounderColumns) + "\n";
  std::vector<int> rowOfLine = {0, 0};        // lines 0 and 1 (the header)
  std::vector<int> sounderOfLine = {-1, -1};  // the catalogue's sounder a line was shown from; -1: a new row
  for (int row = 0; row < Grid->rowCount(); ++row) {
    std::string line;
    bool empty = true;
    for (int col = 0; col < Grid->columnCount(); ++col) {
      const std::string cell = Cell(Grid, row, col).toStdString();
      empty = empty && cell.empty();
      line += (col ? "," : "") + CsvField(cell);
    }
    if (empty) continue;
    text += line + "\n";
    rowOfLine.push_back(row + 1);
    const QTableWidgetItem* first = Grid->item(row, kNameColumn);
    const QVariant shown = first ? first->data(Qt::UserRole) : QVariant();
    sounderOfLine.push_back(shown.isValid() ? shown.toInt() : -1);
  }
  SounderFile file = ParseSounders(text, "sounders");
  if (!file.Problems.empty()) {
    const RowProblem& p = file.Problems.front();
    const int row = p.Line > 0 && p.Line < static_cast<long>(rowOfLine.size()) ? rowOfLine[p.Line] : 0;
    // "column: what" names the column; the rest speaks of the row.
    std::string where = "Row " + std::to_string(row), what = p.What;
    const std::size_t colon = what.find(": ");
    if (colon != std::string::npos && Columns().contains(QString::fromStdString(what.substr(0, colon)))) {
      where += ", column " + what.substr(0, colon);
      what = what.substr(colon + 2);
    }
    MessageDlg(where + ": " + what, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    return false;
  }
  Session& session = ProgramSession();
  // Every line read is a sounder (no problems): each takes its further fields.
  for (std::size_t k = 0; k < file.Sounders.size() && k + 2 < sounderOfLine.size(); ++k) {
    const int was = sounderOfLine[k + 2];
    if (was >= 0 && static_cast<std::size_t>(was) < session.Sounders.size())
      file.Sounders[k].Extra = session.Sounders[static_cast<std::size_t>(was)].Extra;
  }
  const std::string before = SoundersText(session.Sounders);
  session.Sounders = std::move(file.Sounders);
  Changed = Changed || SoundersText(session.Sounders) != before;
  return true;
}

void TSoundersDlg::done(int result) {
  if (!CheckTable()) return;
  QDialog::done(result);
}

bool ShowSoundersDialog(QWidget* parent) {
  TSoundersDlg dialog(parent);
  SoundersDlg = &dialog;
  dialog.exec();
  SoundersDlg = nullptr;
  return dialog.Changed;
}

}  // namespace skylarcs

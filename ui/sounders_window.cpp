#include "ui/sounders_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "geometry/angles.h"
#include "night/night_files.h"
#include "platform/qt/components.h"
#include "platform/qt/message_dlg.h"
#include "session/session.h"

namespace skylarcs {

TSoundersDlg* SoundersDlg = nullptr;

namespace {

QStringList Columns() { return QString(kSounderColumns).split(','); }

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
  CloseBtn = new QPushButton("Close", this);
  CloseBtn->setObjectName("CloseBtn");
  for (QPushButton* b : {AddBtn, DeleteBtn, CloseBtn}) b->setAutoDefault(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Grid);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(AddBtn);
  buttons->addWidget(DeleteBtn);
  buttons->addStretch(1);
  buttons->addWidget(CloseBtn);
  layout->addLayout(buttons);
  resize(720, 360);
  connect(AddBtn, &QPushButton::clicked, this, [this] { Grid->insertRow(Grid->rowCount()); });
  connect(DeleteBtn, &QPushButton::clicked, this, [this] {
    if (Grid->currentRow() >= 0) Grid->removeRow(Grid->currentRow());
  });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });
  ShowCatalogue();
}

void TSoundersDlg::ShowCatalogue() {
  const std::vector<Sounder>& sounders = ProgramSession().Sounders;
  Grid->setRowCount(static_cast<int>(sounders.size()));
  for (int row = 0; row < Grid->rowCount(); ++row) {
    const Sounder& s = sounders[static_cast<std::size_t>(row)];
    const std::string cells[] = {s.Name,
                                 DecimalText(s.ChirpRateKhzS, 9),
                                 DecimalText(s.PeriodS, 9),
                                 DecimalText(s.ChirpTimeS, 9),
                                 s.Position ? DecimalText(RadToDeg(s.Position->Lat), 9) : "",
                                 s.Position ? DecimalText(RadToDeg(s.Position->Lon), 9) : "",
                                 DecimalText(s.StartOffsetMs, 9)};
    for (int col = 0; col < Grid->columnCount(); ++col)
      Grid->setItem(row, col, new QTableWidgetItem(QString::fromUtf8(cells[col])));
  }
  Grid->resizeColumnsToContents();
}

bool TSoundersDlg::CheckTable() {
  // The table as the file would hold it, read back by the file's own rules;
  // rows left wholly empty are no rows. Each table row's line is remembered.
  std::string text = std::string(kSounderColumns) + "\n";
  std::vector<int> rowOfLine = {0, 0};  // lines 0 and 1 (the header)
  for (int row = 0; row < Grid->rowCount(); ++row) {
    std::string line;
    bool empty = true;
    for (int col = 0; col < Grid->columnCount(); ++col) {
      const QTableWidgetItem* item = Grid->item(row, col);
      const std::string cell = item ? item->text().trimmed().toStdString() : "";
      empty = empty && cell.empty();
      line += (col ? "," : "") + CsvField(cell);
    }
    if (empty) continue;
    text += line + "\n";
    rowOfLine.push_back(row + 1);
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

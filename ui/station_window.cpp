#include "ui/station_window.h"

#include <QStyle>

#include "analysis/maidenhead.h"
#include "platform/number_text.h"
#include "platform/qt/message_dlg.h"

namespace skylarcs {

TStnDBDlg* StnDBDlg = nullptr;

TStnDBDlg::TStnDBDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Stations Database");
  ApplyWindowFont(this);
  resize(382, 331);  // a 390 x 358 window with its frame

  Label1 = new TColumnTitles("      Station                    Latitude  N              Longitude E", this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(8, 6, 370, 16);
  Label1->SetColumnWidths({118, 118, 118}, 1);

  Stngrid = new TStringGrid(Cells, TStringGrid::GridLines::BetweenColumns, this);
  Stngrid->setObjectName("Stngrid");
  for (int col = 0; col < kStationCols; ++col) Stngrid->SetColWidth(col, 118);
  Stngrid->SetRowHeight(16);
  Stngrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Stngrid->setGeometry(8, 24, 366, 262);

  OKBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setGeometry(104, 296, 77, 27);
  OKBtn->setAutoDefault(false);
  CancelBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
  CancelBtn->setObjectName("CancelBtn");
  CancelBtn->setGeometry(200, 296, 77, 27);
  CancelBtn->setAutoDefault(false);
  // A locator typed into a latitude cell becomes the square's centre.
  connect(Stngrid->Model(), &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& first, const QModelIndex& last) {
            if (first == last && first.column() == 1) LatitudeCellLeft(first.row());
          });
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TStnDBDlg::FormCreate() {
  if (!LoadStations(ProgramSession()))
    MessageDlg("Bad or missing stations.ini file", TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
  Stngrid->Refresh();
}

void TStnDBDlg::LatitudeCellLeft(int row) {
  long double lat, lon;
  if (!MaidenheadCentre(Cells.Cell(1, row), lat, lon)) return;
  TextGridModel* model = Stngrid->Model();
  model->setData(model->index(row, 2), QString::fromLatin1(FloatToStrF(lon, 3)), Qt::EditRole);
  model->setData(model->index(row, 1), QString::fromLatin1(FloatToStrF(lat, 3)), Qt::EditRole);
}

void TStnDBDlg::FormDestroy() { SaveStations(ProgramSession()); }

void TStnDBDlg::done(int result) {
  // There is no undo: what the open cell editor holds is kept too.
  Stngrid->CommitPendingEdit();
  QDialog::done(result);
}

}  // namespace skylarcs

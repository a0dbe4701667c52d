/*
 * Shows a table of text cells and edits it in place, the model reading and writing the caller's
 * cells by reference. Keys typed into an open cell editor pass through the delegate's event filter
 * first, which hands pastes and copies of many cells to the grid; an ordinary edit ends in the
 * model's setData. closeEditor then decides whether the next cell opens, the focus leaves the grid
 * or the grid stays without an editor. In that last case keepClosed_ stops focusInEvent from
 * opening one again.
 */
#include "platform/qt/string_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

#include "platform/number_text.h"
#include "platform/table_text.h"

namespace skylarcs {

QVariant TextGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  // Qt indexes by row and column, Cell by column and row, so the two change places here and in
  // setData.
  return QString::fromLatin1(cells_.Cell(index.column(), index.row()));
}

bool TextGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  // The files are 8-bit text: what Latin-1 cannot hold becomes '?'.
  std::string text = value.toString().toLatin1().toStdString();
  std::string& cell = cells_.Cell(index.column(), index.row());
  // An unchanged text counts as stored, but no view is told to repaint.
  if (cell == text) return true;
  cell = std::move(text);
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

Qt::ItemFlags TextGridModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}

void TextGridModel::Refresh() {
  // An empty table has no first or last cell to name in the signal.
  if (cells_.RowCount() > 0 && cells_.ColCount() > 0)
    emit dataChanged(index(0, 0), index(cells_.RowCount() - 1, cells_.ColCount() - 1));
}

namespace {

// Cell editors fill their cell without a frame, like the grid's own text.
// With column lines, a line is drawn at the right edge of every cell and
// none between rows.
class CellDelegate : public QStyledItemDelegate {
 public:
  CellDelegate(bool columnLines, TStringGrid* grid)
      : QStyledItemDelegate(grid), columnLines_(columnLines), grid_(grid) {}

  // Rows pasted into a cell editor spread over the grid; a selection of
  // cells is copied whole.
  bool eventFilter(QObject* editor, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // PasteRows refuses a single field, and the key then goes on to the editor, which pastes it
      // into its own text. Returning true keeps the editor from pasting as well.
      if (key->matches(QKeySequence::Paste) && grid_->PasteRows(QApplication::clipboard()->text())) return true;
      // With one cell selected the editor's own copy applies, which takes the text marked inside
      // it.
      if (key->matches(QKeySequence::Copy) && grid_->ManyCellsSelected()) {
        QApplication::clipboard()->setText(grid_->SelectedRowsText());
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(editor, event);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    if (!columnLines_) return;
    // The view paints its cells with one painter, so the pen must not stay changed for the next
    // cell.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    // QRect's right edge is its last pixel: in a cell 50 wide at x = 0 the line falls on x = 49,
    // still inside the cell.
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
  }
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    editor->setStyleSheet("border: none; padding: 0px; margin: 0px;");
    return editor;
  }

 private:
  bool columnLines_;
  TStringGrid* grid_;
};

}  // namespace

TStringGrid::TStringGrid(TextGrid& cells, GridLines lines, QWidget* parent)
    : QTableView(parent), cells_(cells), model_(new TextGridModel(cells, this)) {
  setModel(model_);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // Without this the style's minimum would hold back narrow columns and low rows.
  horizontalHeader()->setMinimumSectionSize(0);
  verticalHeader()->setMinimumSectionSize(0);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // This includes the trigger for a change of current cell, so each such change opens an editor;
  // SelectCell has to switch it off for a moment.
  setEditTriggers(QAbstractItemView::AllEditTriggers);
  // Keeps the user's selection one rectangle, as SelectedRowsText assumes when it copies
  // everything between the outermost cells.
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setTabKeyNavigation(true);
  setWordWrap(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setShowGrid(lines == GridLines::All);
  // setItemDelegate does not take ownership; the delegate goes with the grid because the grid is
  // its parent.
  setItemDelegate(new CellDelegate(lines == GridLines::BetweenColumns, this));
}

void TStringGrid::SetRowHeight(int height) { verticalHeader()->setDefaultSectionSize(height); }

void TStringGrid::SelectCell(int col, int row) {
  const QModelIndex cell = model_->index(row, col);
  if (!cell.isValid()) return;
  // Selected, not opened: the next key or click in the grid edits it.
  const EditTriggers triggers = editTriggers();
  // setCurrentIndex would otherwise open the editor at once. The saved triggers come back right
  // after it.
  setEditTriggers(NoEditTriggers);
  setCurrentIndex(cell);
  setEditTriggers(triggers);
  selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
  scrollTo(cell);
}

bool TStringGrid::PasteRows(const QString& text) {
  const std::vector<std::vector<std::string>> rows =
      SplitTableText(text.toLatin1().toStdString(), DecimalSeparator);
  // A single cell copied from a spreadsheet often comes with a line end; "12\n" still splits into
  // one row of one field and is refused here.
  if (rows.empty() || (rows.size() == 1 && rows[0].size() == 1)) return false;
  const QModelIndex start = currentIndex().isValid() ? currentIndex() : model_->index(0, 0);
  // The open editor would write its old text back over the pasted cell.
  if (QWidget* editor = indexWidget(start)) closeEditor(editor, QAbstractItemDelegate::NoHint);
  // A focused direct child of the viewport is taken to be an open cell editor, as in
  // CommitPendingEdit.
  if (QWidget* focus = QApplication::focusWidget(); focus && focus->parentWidget() == viewport())
    closeEditor(focus, QAbstractItemDelegate::NoHint);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      // Outside the table the index is invalid and the field is dropped. Three rows of three
      // fields pasted at row 2, column 1 of a table of 4 rows and 3 columns fill rows 2 and 3 in
      // columns 1 and 2, four cells in all.
      const QModelIndex cell = model_->index(start.row() + static_cast<int>(r), start.column() + static_cast<int>(c));
      if (cell.isValid()) model_->setData(cell, QString::fromLatin1(rows[r][c]), Qt::EditRole);
    }
  // The first pasted cell gets its editor back only while the focus is in the grid.
  if (hasFocus() || isAncestorOf(QApplication::focusWidget())) edit(start);
  return true;
}

QString TStringGrid::SelectedRowsText() const {
  const QModelIndexList cells = selectionModel()->selectedIndexes();
  if (cells.isEmpty()) return {};
  // The selection lists its cells in no promised order, so their bounds are found first and the
  // cells then read row by row.
  int top = cells[0].row(), bottom = top, left = cells[0].column(), right = left;
  for (const QModelIndex& cell : cells) {
    top = std::min(top, cell.row());
    bottom = std::max(bottom, cell.row());
    left = std::min(left, cell.column());
    right = std::max(right, cell.column());
  }
  std::vector<std::vector<std::string>> rows;
  for (int r = top; r <= bottom; ++r) {
    rows.emplace_back();
    for (int c = left; c <= right; ++c) rows.back().push_back(cells_.Cell(c, r));
  }
  return QString::fromLatin1(JoinTableText(rows));
}

bool TStringGrid::ManyCellsSelected() const { return selectionModel()->selectedIndexes().size() > 1; }

void TStringGrid::CommitPendingEdit() {
  QWidget* focus = QApplication::focusWidget();
  // The editor stays open; the delegate only writes its text through setData.
  if (focus && focus->parentWidget() == viewport()) commitData(focus);
}

void TStringGrid::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  // Closing a focused editor gives the focus back to the grid, which arrives here while
  // closeEditor is still running.
  if (keepClosed_) return;
  // Tab enters at the first cell, Shift+Tab at the last.
  const int lastRow = model_->rowCount() - 1, lastCol = model_->columnCount() - 1;
  if (event->reason() == Qt::TabFocusReason) {
    setCurrentIndex(model_->index(0, 0));
  } else if (event->reason() == Qt::BacktabFocusReason) {
    setCurrentIndex(model_->index(lastRow, lastCol));
  } else if (!currentIndex().isValid()) {
    setCurrentIndex(model_->index(0, 0));
  }
  // The editor of the current cell is always shown.
  if (state() != QAbstractItemView::EditingState) edit(currentIndex());
}

bool TStringGrid::AtLastCell() const {
  const QModelIndex current = currentIndex();
  // Without a current cell both indexes are -1, which matches only a table with neither rows nor
  // columns.
  return current.row() == model_->rowCount() - 1 && current.column() == model_->columnCount() - 1;
}

bool TStringGrid::AtFirstCell() const {
  const QModelIndex current = currentIndex();
  // No current cell counts as the first, so that Shift+Tab leaves the grid.
  return !current.isValid() || (current.row() == 0 && current.column() == 0);
}

void TStringGrid::LeaveGrid(bool next) {
  // The grid's cell editors sit inside it in the focus chain; skip them.
  QWidget* w = this;
  // The focus chain is a ring: coming back to the grid means that no other control takes Tab, and
  // the focus stays where it is.
  do {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
  } while (w != this && (isAncestorOf(w) || !w->isVisibleTo(window()) || !w->isEnabled() ||
                         !(w->focusPolicy() & Qt::TabFocus)));
  // The reason tells another grid of this class whether to start at its first or its last cell.
  if (w != this) w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// Without an open editor (after Esc), Tab and Shift+Tab come here.
bool TStringGrid::focusNextPrevChild(bool next) {
  if (next ? AtLastCell() : AtFirstCell()) {
    LeaveGrid(next);
    return true;
  }
  // Away from the ends the base class moves to the neighbouring cell, tab key navigation being on.
  return QTableView::focusNextPrevChild(next);
}

void TStringGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  const bool leaving = (hint == QAbstractItemDelegate::EditNextItem && AtLastCell()) ||
                       (hint == QAbstractItemDelegate::EditPreviousItem && AtFirstCell());
  // Esc (the delegate reverts) closes the editor and keeps it closed; Tab past
  // either end closes it and moves on to the next control.
  if (leaving || hint == QAbstractItemDelegate::RevertModelCache) {
    keepClosed_ = true;
    // NoHint replaces the delegate's hint, so the base class opens no further cell. The flag
    // covers just this call, and LeaveGrid follows once the editor is closed.
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    keepClosed_ = false;
    if (leaving) LeaveGrid(hint == QAbstractItemDelegate::EditNextItem);
    return;
  }
  QTableView::closeEditor(editor, hint);
}

}  // namespace skylarcs

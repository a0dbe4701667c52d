#include "platform/qt/string_grid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace skylarcs {

QVariant TextGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  return QString::fromLatin1(cells_.Cell(index.column(), index.row()));
}

bool TextGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  // The files are 8-bit text: what Latin-1 cannot hold becomes '?'.
  std::string text = value.toString().toLatin1().toStdString();
  std::string& cell = cells_.Cell(index.column(), index.row());
  if (cell == text) return true;
  cell = std::move(text);
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

Qt::ItemFlags TextGridModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}

void TextGridModel::Refresh() {
  if (cells_.RowCount() > 0 && cells_.ColCount() > 0)
    emit dataChanged(index(0, 0), index(cells_.RowCount() - 1, cells_.ColCount() - 1));
}

namespace {

// Cell editors fill their cell without a frame, like the grid's own text.
// With column lines, a line is drawn at the right edge of every cell and
// none between rows.
class CellDelegate : public QStyledItemDelegate {
 public:
  CellDelegate(bool columnLines, QObject* parent) : QStyledItemDelegate(parent), columnLines_(columnLines) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    if (!columnLines_) return;
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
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
};

}  // namespace

TStringGrid::TStringGrid(TextGrid& cells, GridLines lines, QWidget* parent)
    : QTableView(parent), cells_(cells), model_(new TextGridModel(cells, this)) {
  setModel(model_);
  horizontalHeader()->hide();
  verticalHeader()->hide();
  horizontalHeader()->setMinimumSectionSize(0);
  verticalHeader()->setMinimumSectionSize(0);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setEditTriggers(QAbstractItemView::AllEditTriggers);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setTabKeyNavigation(true);
  setWordWrap(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setShowGrid(lines == GridLines::All);
  setItemDelegate(new CellDelegate(lines == GridLines::BetweenColumns, this));
}

void TStringGrid::SetRowHeight(int height) { verticalHeader()->setDefaultSectionSize(height); }

void TStringGrid::CommitPendingEdit() {
  QWidget* focus = QApplication::focusWidget();
  if (focus && focus->parentWidget() == viewport()) commitData(focus);
}

void TStringGrid::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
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
  return current.row() == model_->rowCount() - 1 && current.column() == model_->columnCount() - 1;
}

bool TStringGrid::AtFirstCell() const {
  const QModelIndex current = currentIndex();
  return !current.isValid() || (current.row() == 0 && current.column() == 0);
}

void TStringGrid::LeaveGrid(bool next) {
  // The grid's cell editors sit inside it in the focus chain; skip them.
  QWidget* w = this;
  do {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
  } while (w != this && (isAncestorOf(w) || !w->isVisibleTo(window()) || !w->isEnabled() ||
                         !(w->focusPolicy() & Qt::TabFocus)));
  if (w != this) w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// Without an open editor (after Esc), Tab and Shift+Tab come here.
bool TStringGrid::focusNextPrevChild(bool next) {
  if (next ? AtLastCell() : AtFirstCell()) {
    LeaveGrid(next);
    return true;
  }
  return QTableView::focusNextPrevChild(next);
}

void TStringGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  const bool leaving = (hint == QAbstractItemDelegate::EditNextItem && AtLastCell()) ||
                       (hint == QAbstractItemDelegate::EditPreviousItem && AtFirstCell());
  // Esc (the delegate reverts) closes the editor and keeps it closed; Tab past
  // either end closes it and moves on to the next control.
  if (leaving || hint == QAbstractItemDelegate::RevertModelCache) {
    keepClosed_ = true;
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    keepClosed_ = false;
    if (leaving) LeaveGrid(hint == QAbstractItemDelegate::EditNextItem);
    return;
  }
  QTableView::closeEditor(editor, hint);
}

}  // namespace skylarcs

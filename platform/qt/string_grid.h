// A grid of text cells that shows and edits a TextGrid in place: the cells
// are the table's one copy, so an edit takes effect at once for everything
// that reads them.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>

#include "platform/text_grid.h"

namespace skylarcs {

// The table model over a TextGrid's cells; 8-bit text shows as Latin-1.
class TextGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  TextGridModel(TextGrid& cells, QObject* parent) : QAbstractTableModel(parent), cells_(cells) {}

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : cells_.RowCount(); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : cells_.ColCount(); }
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Tells the views that cells changed behind the model's back.
  void Refresh();

 private:
  TextGrid& cells_;
};

// Every cell edits in place with its editor shown as soon as it is current;
// Tab moves from cell to cell and, from the last cell, on to the window's next
// control (Shift+Tab from the first cell to the previous one). Esc in a cell
// editor abandons that cell's edit and leaves the grid without an open
// editor, so that a second Esc reaches the window. No title row or column.
class TStringGrid : public QTableView {
  Q_OBJECT
 public:
  enum class GridLines { All, BetweenColumns };

  TStringGrid(TextGrid& cells, GridLines lines, QWidget* parent);

  TextGrid& Cells() { return cells_; }
  TextGridModel* Model() { return model_; }
  void SetColWidth(int col, int width) { setColumnWidth(col, width); }
  void SetRowHeight(int height);
  // Stores what an open cell editor holds into its cell.
  void CommitPendingEdit();
  // After the cells changed outside the grid.
  void Refresh() { model_->Refresh(); }
  // Makes the cell current and selected, without opening its editor.
  void SelectCell(int col, int row);
  // Ctrl+V: text copied from a spreadsheet (rows of tab- or comma-separated
  // fields) spreads over the cells from the current one on, as far as the
  // grid reaches. Returns false, pasting nothing, for text of one field.
  bool PasteRows(const QString& text);
  // Ctrl+C: the selected cells, as spreadsheets copy them.
  QString SelectedRowsText() const;
  // Whether more than one cell is selected.
  bool ManyCellsSelected() const;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  bool AtLastCell() const;
  bool AtFirstCell() const;
  // Gives the focus to the window's next (or previous) control outside the grid.
  void LeaveGrid(bool next);

  TextGrid& cells_;
  TextGridModel* model_;
  // Set while an editor closes without a following cell to edit.
  bool keepClosed_ = false;
};

}  // namespace skylarcs

// A table of text cells: the one copy of a table's data, which its window
// shows and edits in place.
#pragma once

#include <string>
#include <vector>

namespace skylarcs {

class TextGrid {
 public:
  TextGrid(int colCount, int rowCount)
      : colCount_(colCount), rowCount_(rowCount), cells_(static_cast<std::size_t>(colCount) * rowCount) {}

  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }

  // Cells by column and row, both counted from 0; the text is 8-bit.
  std::string& Cell(int col, int row) { return cells_.at(Index(col, row)); }
  const std::string& Cell(int col, int row) const { return cells_.at(Index(col, row)); }

  // Empties every cell (the extra lines stay).
  void Clear() {
    for (std::string& cell : cells_) cell.clear();
  }

  // Lines of the table's file beyond the rows it has room for, kept as read
  // and written back after the table, up to kExtraLinesLimit bytes (each line
  // counted with its line end); past that, see KeepOriginal.
  std::vector<std::string> ExtraLines;
  static constexpr std::size_t kExtraLinesLimit = 1 << 20;

  // Set when the table's file held more than the table took in: it existed
  // but could not be read whole, or had more extra lines than are held. The
  // file is then copied to <name>.bak before it is written, so nothing in it
  // is lost.
  bool KeepOriginal = false;

 private:
  std::size_t Index(int col, int row) const { return static_cast<std::size_t>(row) * colCount_ + col; }

  int colCount_;
  int rowCount_;
  std::vector<std::string> cells_;
};

}  // namespace skylarcs

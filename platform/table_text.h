// Rows of cells as text, the way spreadsheets copy them: fields separated by
// tabs, rows by line ends.
#pragma once

#include <string>
#include <vector>

namespace skylarcs {

// The rows and fields of copied text. Rows end at LF, CR LF or CR (a last
// empty row is dropped). Fields are separated by tabs where the text has a
// tab; otherwise by commas, unless the decimal mark is the comma, in which
// case by semicolons.
std::vector<std::vector<std::string>> SplitTableText(const std::string& text, char decimalMark);

// Rows of fields joined with tabs, each row ended by a line end (LF).
std::string JoinTableText(const std::vector<std::vector<std::string>>& rows);

}  // namespace skylarcs

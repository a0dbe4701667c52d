/*
 * Splits copied text into rows of fields and joins such rows again, with no quoting or escaping in
 * either direction.
 */
#include "platform/table_text.h"

namespace skylarcs {

std::vector<std::vector<std::string>> SplitTableText(const std::string& text, char decimalMark) {
  char separator = decimalMark == ',' ? ';' : ',';
  if (text.find('\t') != std::string::npos) separator = '\t';
  std::vector<std::vector<std::string>> rows;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) end = text.size();
    // Starting with one field makes an empty line a row of one empty field.
    std::vector<std::string> fields(1);
    for (std::size_t k = i; k < end; ++k) {
      if (text[k] == separator) {
        fields.emplace_back();
      } else {
        fields.back() += text[k];
      }
    }
    rows.push_back(std::move(fields));
    i = end;
    // CR and then LF are skipped at most once each, so "a\r\n\r\nb" gives three rows, the middle
    // one empty.
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return rows;
}

std::string JoinTableText(const std::vector<std::vector<std::string>>& rows) {
  std::string text;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) text += (c ? "\t" : "") + row[c];
    text += '\n';
  }
  return text;
}

}  // namespace skylarcs

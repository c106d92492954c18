#include "present/table_text.h"

namespace orvelt {
namespace {

bool needsQuotes(std::string_view cell) {
  if (cell.empty()) return false;
  if (cell.front() == ' ' || cell.back() == ' ') return true;
  return cell.find_first_of(",;\t\"\r\n") != std::string_view::npos;
}

template <typename Text>
void appendLine(std::string& text, std::span<const Text> cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) text += ',';
    appendTableCell(text, cells[i]);
  }
  text += "\r\n";
}

}  // namespace

void appendTableCell(std::string& text, std::string_view cell) {
  if (!needsQuotes(cell)) {
    text += cell;
    return;
  }
  text += '"';
  for (char c : cell) {
    if (c == '"') text += '"';
    text += c;
  }
  text += '"';
}

void appendTableLine(std::string& text, std::span<const std::string> cells) {
  appendLine(text, cells);
}

void appendTableLine(std::string& text, std::span<const std::string_view> cells) {
  appendLine(text, cells);
}

}  // namespace orvelt

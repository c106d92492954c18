#include "present/table_text.h"

#include <algorithm>
#include <array>

namespace orvelt {
namespace {

// The bytes that make a cell quoted wherever they stand, looked up once per byte: a merged
// fleet's table has millions of cells.
constexpr std::array<bool, 256> kQuotedBytes = [] {
  std::array<bool, 256> quoted{};
  for (const char c : std::string_view(",;\t\"\r\n")) quoted[static_cast<unsigned char>(c)] = true;
  return quoted;
}();

}  // namespace

bool tableCellNeedsQuotes(std::string_view cell) {
  if (cell.empty()) return false;
  if (cell.front() == ' ' || cell.back() == ' ') return true;
  return std::ranges::any_of(cell,
                             [](char c) { return kQuotedBytes[static_cast<unsigned char>(c)]; });
}

namespace {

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
  if (!tableCellNeedsQuotes(cell)) {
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

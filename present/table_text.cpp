#include "present/table_text.h"

#include <algorithm>

#include "area/utf8.h"

namespace orvelt {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

bool isKeepCell(std::string_view cell) {
  return std::ranges::equal(cell, kKeepCell, [](char a, char b) { return lowerAscii(a) == b; });
}

std::string_view cellFault(std::string_view utf8) {
  for (size_t position = 0; position < utf8.size();) {
    const size_t start = position;
    char32_t c = 0;
    if (!decodeUtf8(utf8, position, c)) {
      position = start + 1;
      continue;
    }
    if (c == '\n' || c == '\r') return "a line break";
    if (c == '\t') return "a TAB";
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return "a control character";
  }
  return {};
}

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

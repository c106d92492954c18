// The text of a fleet table as Orvelt writes one (a machine's row, a merged table): cells
// separated by commas, quoted as RFC 4180 has it where a cell needs it, CR LF after every
// line, UTF-8 after a byte-order mark, so that spreadsheets open it as UTF-8.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvelt {

constexpr std::string_view kTableByteOrderMark = "\xEF\xBB\xBF";

// The cell as it stands between separators: quoted, each quote doubled, when it holds a
// separator a spreadsheet may take (comma, semicolon, TAB), a quote or a line end, or
// blanks at either end; else as it is.
void appendTableCell(std::string& text, std::string_view cell);
// Whether appendTableCell quotes the cell.
bool tableCellNeedsQuotes(std::string_view cell);

// The cells joined by commas, then CR LF.
void appendTableLine(std::string& text, std::span<const std::string> cells);
void appendTableLine(std::string& text, std::span<const std::string_view> cells);

}  // namespace orvelt

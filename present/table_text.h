// The text of a fleet table as Orvelt writes one (a machine's row, a merged table): cells
// separated by commas, quoted as RFC 4180 has it where a cell needs it, CR LF after every
// line, UTF-8 after a byte-order mark, so that spreadsheets open it as UTF-8.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvelt {

constexpr std::string_view kTableByteOrderMark = "\xEF\xBB\xBF";

// The cell that leaves its field alone, anywhere in a row, as a row that ends before the
// column does; matched in any case. No spreadsheet makes a formula, a number or a date of
// it, so it survives being opened and saved.
constexpr std::string_view kKeepCell = "<keep>";
bool isKeepCell(std::string_view cell);

// What keeps a text (UTF-8) from being a cell that the table reader takes back as it is:
// "a line break", "a TAB" or "a control character" (the others of U+0000 to U+001F, and
// U+007F to U+009F), the first one in the text; empty when nothing does.
std::string_view cellFault(std::string_view utf8);

// The cell as it stands between separators: quoted, each quote doubled, when it holds a
// separator a spreadsheet may take (comma, semicolon, TAB), a quote or a line end, or
// blanks at either end; else as it is.
void appendTableCell(std::string& text, std::string_view cell);

// The cells joined by commas, then CR LF.
void appendTableLine(std::string& text, std::span<const std::string> cells);
void appendTableLine(std::string& text, std::span<const std::string_view> cells);

}  // namespace orvelt

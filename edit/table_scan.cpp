#include "edit/table_scan.h"

namespace orvelt {
namespace {

// The header's leftmost of these, outside quotes, separates the fields.
constexpr std::string_view kSeparators = ",;\t";

}  // namespace

// A field's content keeps the doubled quotes of a quoted field; an unquoted one holds none.
void undoQuotes(std::string_view content, std::string& value) {
  size_t quote = content.find(kQuote);
  if (quote == std::string_view::npos) {
    value.assign(content);
    return;
  }
  value.clear();
  value.reserve(content.size());
  size_t from = 0;
  while (quote != std::string_view::npos) {
    // Up to the quote and with it; the quote that doubles it is skipped.
    value.append(content.substr(from, quote + 1 - from));
    from = quote + 2;
    quote = from < content.size() ? content.find(kQuote, from) : std::string_view::npos;
  }
  if (from < content.size()) value.append(content.substr(from));
}

std::string undoQuotes(std::string_view content) {
  std::string value;
  undoQuotes(content, value);
  return value;
}

// The form in which a row's key is kept, for a key given from outside.
std::string doubleQuotes(std::string_view value) {
  std::string content;
  content.reserve(value.size());
  for (char c : value) {
    content += c;
    if (c == kQuote) content += kQuote;
  }
  return content;
}

char findSeparator(std::string_view text, size_t position) {
  bool quoted = false;
  for (; position < text.size(); ++position) {
    const char c = text[position];
    if (c == kQuote) {
      quoted = !quoted;
    } else if (!quoted && c == '\n') {
      break;
    } else if (!quoted && kSeparators.find(c) != std::string_view::npos) {
      return c;
    }
  }
  return kDefaultSeparator;
}

}  // namespace orvelt

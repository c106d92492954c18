#include "edit/table_scan.h"

namespace orvelt {
namespace {

// The header's leftmost of these, outside quotes, separates the fields.
constexpr std::string_view kSeparators = ",;\t";

}  // namespace

// A field's content keeps the doubled quotes of a quoted field; an unquoted one holds none.
std::string undoQuotes(std::string_view content) {
  std::string value;
  value.reserve(content.size());
  for (size_t i = 0; i < content.size(); ++i) {
    value += content[i];
    if (content[i] == kQuote) ++i;
  }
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

#include "edit/assignment_file.h"

#include "edit/safe_text.h"

namespace orvelt {
namespace {

constexpr unsigned char kLineEnd = 0x0A;
constexpr unsigned char kLineEndToo = 0xFF;
// A UTF-16 file starts with one of these; read as bytes, 0xFF would end a line before the
// first, and every warning would name the line after its own.
constexpr std::string_view kUtf16ByteOrderMarks[] = {"\xFF\xFE", "\xFE\xFF"};

std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string AssignmentLine::droppedWarning(std::string_view fileName) const {
  if (tabs + nonAscii == 0) return {};
  std::string what;
  if (tabs > 0) what = counted(tabs, "TAB", "TABs");
  if (nonAscii > 0) {
    what += (what.empty() ? "" : " and ") + counted(nonAscii, "non-ASCII byte", "non-ASCII bytes");
  }
  return "line " + std::to_string(number) + " of " + quoted(fileName) + ": " + what +
         (tabs + nonAscii == 1 ? " was" : " were") + " dropped";
}

void forEachAssignmentLine(std::string_view bytes,
                           const std::function<bool(const AssignmentLine&)>& onLine) {
  for (std::string_view mark : kUtf16ByteOrderMarks) {
    if (bytes.starts_with(mark)) bytes.remove_prefix(mark.size());
  }
  AssignmentLine line{1, {}, false, 0, 0};
  for (size_t i = 0; i <= bytes.size(); ++i) {
    const unsigned char byte =
        i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : kLineEndToo;
    if (byte == kLineEnd || byte == kLineEndToo) {
      if (!onLine(line)) return;
      line = AssignmentLine{line.number + 1, {}, false, 0, 0};
    } else if (byte >= 0x20 && byte <= 0x7E) {
      if (line.text.size() < kMaxAssignmentLineLength) {
        line.text.push_back(static_cast<char>(byte));
      } else {
        line.tooLong = true;
      }
    } else if (byte == '\t') {
      ++line.tabs;
    } else if (byte >= 0x80) {
      ++line.nonAscii;
    }
  }
}

}  // namespace orvelt

// The lines of an assignment file, as -set-from-file takes them (and -validate checks them):
// bytes, where LF and 0xFF end a line, printable ASCII (space included) is kept and every
// other byte is dropped, so CR LF files and UTF-16 files of plain ASCII read alike.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvelt {

// No valid assignment is this long (50 + 1 + 50 + 1 + 249 = 351 characters).
constexpr size_t kMaxAssignmentLineLength = 407;

struct AssignmentLine {
  int number = 0;    // from 1; every line end counts, blank lines included
  std::string text;  // the kept characters; at most 407
  bool tooLong = false;
  int tabs = 0;  // the TABs and the non-ASCII bytes the line lost
  int nonAscii = 0;

  // "line 3 of 'f.txt': 1 TAB and 2 non-ASCII bytes were dropped", or empty when none was.
  std::string droppedWarning(std::string_view fileName) const;
};

// Calls `onLine` for each line in file order, the empty ones too (a UTF-16 byte order mark
// is no line); it returns false to stop. The end of the bytes ends the last line.
void forEachAssignmentLine(std::string_view bytes,
                           const std::function<bool(const AssignmentLine&)>& onLine);

}  // namespace orvelt

// The record of a run that "-log" appends to: one line per event, each starting with the
// local date and time and its offset from UTC; a text of several lines is one event whose
// lines follow indented. Deployment tools that cannot redirect output read it.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "firmware/stdio_file.h"

namespace orvelt {

class RunLog {
 public:
  // Appends to the file, creating it if missing; false when it cannot be opened.
  bool open(const std::string& path);
  // "<time> <what>: <text>", or "<time> <what>:" and the text's lines, each indented.
  void event(std::string_view what, std::string_view text);
  // True once a line could not be written whole.
  bool failed() const { return failed_; }

 private:
  StdioFile file_;
  bool failed_ = false;
};

// "2026-12-21 12:11:52 +0100": local time and its offset from UTC.
std::string logTimestamp(std::time_t time);

// The text with CR LF and CR line ends taken as LF, without its final line ends.
std::string linesOf(std::string_view text);

}  // namespace orvelt

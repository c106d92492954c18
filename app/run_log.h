// The record of a run that "-log" appends to: one line per event, each starting with the
// local date and time and its offset from UTC; a text of several lines is one event whose
// lines follow indented. Deployment tools that cannot redirect output read it. Several
// runs may append to one log at once: each event is one locked write of whole lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"

namespace orvelt {

class RunLog {
 public:
  // Opens the log in place, creating it and its missing folders; its events are stamped by
  // `clock`, which also times the waits for its lock. On anything but Opened, `problem`
  // says why: Refused is a link or a file with other names.
  LogFile::Open open(Files& files, Clock& clock, const FileName& name, std::string& problem);
  // "<time> <what>: <text>", or "<time> <what>:" and the text's lines, each indented.
  void event(std::string_view what, std::string_view text);
  // Whether events are written: a caller whose event text costs work to build asks first.
  bool isOpen() const { return file_.isOpen(); }
  // True once an event could not be written whole; problem() says why.
  bool failed() const { return failed_; }
  const std::string& problem() const { return problem_; }
  const FileName& name() const { return name_; }

  // How long an event waits for the lock that others hold (10 s).
  void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
  // Where the warning of a lock that was held too long is said.
  void setWarnings(std::ostream* warnings) { warnings_ = warnings; }

 private:
  LogFile file_;
  FileName name_;
  bool failed_ = false;
  std::string problem_;
  Clock* clock_ = nullptr;
  std::chrono::milliseconds lockWait_ = std::chrono::seconds(10);
  bool lockGaveUp_ = false;
  std::ostream* warnings_ = nullptr;
};

// "2026-12-21 12:11:52 +0100": local time and its offset from UTC, or the UTC time with
// "+0000" when the clock cannot tell the local time.
std::string logTimestamp(Clock& clock, int64_t seconds);

// The same from a local calendar reading of that moment, or none.
std::string formatLogTime(int64_t seconds, const std::optional<std::tm>& local);

// The calendar of a moment in UTC, at any time.
std::tm utcCalendar(int64_t seconds);
// "2026-12-21T11:11:52Z": the moment in UTC, ISO 8601.
std::string isoUtcTime(int64_t seconds);

// The text with CR LF and CR line ends taken as LF, without its final line ends.
std::string linesOf(std::string_view text);

}  // namespace orvelt

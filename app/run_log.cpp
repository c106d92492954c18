#include "app/run_log.h"

#include <cstdio>

namespace orvelt {
namespace {

constexpr std::string_view kIndent = "    ";
constexpr int64_t kSecondsPerDay = 86400;

// The proleptic Gregorian calendar of a UTC moment: never fails, at any time.
std::tm utcCalendar(int64_t seconds) {
  int64_t days = seconds / kSecondsPerDay;
  int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  // The civil date of a day number counted from 1970-01-01 (civil_from_days).
  const int64_t shifted = days + 719468;
  const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const int64_t dayOfEra = shifted - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  std::tm calendar{};
  calendar.tm_year = static_cast<int>(year - 1900);
  calendar.tm_mon = static_cast<int>(month - 1);
  calendar.tm_mday = static_cast<int>(day);
  calendar.tm_hour = static_cast<int>(rest / 3600);
  calendar.tm_min = static_cast<int>(rest / 60 % 60);
  calendar.tm_sec = static_cast<int>(rest % 60);
  return calendar;
}

// Minutes east of UTC: the two readings' difference as whole minutes, from their dates.
long utcOffsetMinutes(const std::tm& local, const std::tm& utc) {
  auto minutesOf = [](const std::tm& t) {
    // The day number of a civil date, counted from 1970-01-01 (days_from_civil).
    const int64_t year = t.tm_year + 1900 - (t.tm_mon < 2 ? 1 : 0);
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t month = t.tm_mon + 1;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + t.tm_mday - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t days = era * 146097 + dayOfEra - 719468;
    return days * 1440 + t.tm_hour * 60 + t.tm_min;
  };
  return static_cast<long>(minutesOf(local) - minutesOf(utc));
}

std::string calendarText(const std::tm& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string durationText(std::chrono::milliseconds wait) {
  const auto count = wait.count();
  return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

}  // namespace

std::string formatLogTime(int64_t seconds, const std::optional<std::tm>& local) {
  const std::tm utc = utcCalendar(seconds);
  if (!local) return calendarText(utc) + " +0000";
  const long offset = utcOffsetMinutes(*local, utc);
  const long magnitude = offset < 0 ? -offset : offset;
  char zone[32];
  std::snprintf(zone, sizeof zone, " %c%02ld%02ld", offset < 0 ? '-' : '+', magnitude / 60 % 100,
                magnitude % 60);
  return calendarText(*local) + zone;
}

std::string logTimestamp(Clock& clock, int64_t seconds) {
  return formatLogTime(seconds, clock.localCalendar(seconds));
}

std::string linesOf(std::string_view text) {
  std::string lines;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      lines += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      lines += '\n';
    }
  }
  while (!lines.empty() && lines.back() == '\n') lines.pop_back();
  return lines;
}

LogFile::Open RunLog::open(Files& files, Clock& clock, const FileName& name, std::string& problem) {
  name_ = name;
  clock_ = &clock;
  return file_.open(files, name, problem);
}

void RunLog::event(std::string_view what, std::string_view text) {
  if (!file_.isOpen()) return;
  const std::string stamp = logTimestamp(*clock_, clock_->secondsSince1970());
  std::string record = stamp + " " + std::string(what) + ":";
  const std::string lines = linesOf(text);
  if (lines.find('\n') == std::string::npos) {
    record += " " + lines + "\n";
  } else {
    record += "\n";
    size_t start = 0;
    for (size_t end; start <= lines.size(); start = end + 1) {
      end = lines.find('\n', start);
      if (end == std::string::npos) end = lines.size();
      record += kIndent;
      record.append(lines, start, end - start);
      record += "\n";
    }
  }
  // Once the lock was held too long, later events only try it.
  bool timedOut = false;
  std::string problem;
  const auto wait = lockGaveUp_ ? std::chrono::milliseconds(0) : lockWait_;
  std::string written = withNativeLineEnds(record);
  if (!file_.append(written, *clock_, wait, timedOut, problem)) {
    if (!failed_) problem_ = problem;
    failed_ = true;
    return;
  }
  if (timedOut && !lockGaveUp_) {
    lockGaveUp_ = true;
    const std::string warning = "orvelt: warning: the log '" + name_.shown +
                                "' stayed locked for " + durationText(lockWait_);
    if (warnings_ != nullptr) *warnings_ << warning << "\n" << std::flush;
    std::string ignored;
    if (!file_.append(withNativeLineEnds(stamp + " warning: " + warning + "\n"), *clock_,
                      std::chrono::milliseconds(0), timedOut, ignored)) {
      if (!failed_) problem_ = ignored;
      failed_ = true;
    }
  }
}

}  // namespace orvelt

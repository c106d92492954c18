#include "app/run_log.h"

#include <cstdio>

namespace orvelt {
namespace {

constexpr std::string_view kIndent = "    ";

// Minutes east of UTC, from the two calendar readings of one moment (strftime's %z names
// the zone instead on Windows).
long utcOffsetMinutes(const std::tm& local, const std::tm& utc) {
  int days = local.tm_yday - utc.tm_yday;
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  return days * 1440L + (local.tm_hour - utc.tm_hour) * 60L + (local.tm_min - utc.tm_min);
}

}  // namespace

std::string logTimestamp(std::time_t time) {
  const std::tm local = *std::localtime(&time);
  const std::tm utc = *std::gmtime(&time);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  const long offset = utcOffsetMinutes(local, utc);
  const long magnitude = offset < 0 ? -offset : offset;
  char zone[32];
  std::snprintf(zone, sizeof zone, " %c%02ld%02ld", offset < 0 ? '-' : '+', magnitude / 60 % 100,
                magnitude % 60);
  return std::string(text) + zone;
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

bool RunLog::open(const std::string& path) {
  // Text mode: the platform's line ends, as any log on it.
  file_.reset(std::fopen(path.c_str(), "a"));
  return file_ != nullptr;
}

void RunLog::event(std::string_view what, std::string_view text) {
  if (!file_) return;
  std::string record = logTimestamp(std::time(nullptr)) + " " + std::string(what) + ":";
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
  const bool written = std::fwrite(record.data(), 1, record.size(), file_.get()) == record.size();
  // Flushed at once: a run that is killed leaves what it did.
  if (!written || std::fflush(file_.get()) != 0) failed_ = true;
}

}  // namespace orvelt

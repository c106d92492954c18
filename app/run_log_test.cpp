// The log: its time at any moment, its records when many processes append at once, and what
// a run says when the log, its standard output or its own code fails.
#include "app/run_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "app/run.h"
#include "app/test_platform.h"
#include "firmware/test_scratch.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace orvelt {
namespace {

namespace fs = std::filesystem;
using testing::initializedArea;
using testing::TestRun;

std::tm calendar(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(LogTime, ReadsAnyMomentAndFallsBackToUtc) {
  constexpr int64_t k2038 = int64_t{1} << 31;  // the first second a 32-bit time_t lacks
  const struct {
    int64_t seconds;
    std::optional<std::tm> local;
    const char* text;
  } cases[] = {
      {0, std::nullopt, "1970-01-01 00:00:00 +0000"},
      {k2038, std::nullopt, "2038-01-19 03:14:08 +0000"},
      {4102444799, std::nullopt, "2099-12-31 23:59:59 +0000"},
      {951782400, std::nullopt, "2000-02-29 00:00:00 +0000"},
      {-1, std::nullopt, "1969-12-31 23:59:59 +0000"},
      {32503680000, std::nullopt, "3000-01-01 00:00:00 +0000"},
      // The offset is the difference of the two readings, also across a day or a year.
      {k2038, calendar(2038, 1, 19, 4, 14, 8), "2038-01-19 04:14:08 +0100"},
      {k2038, calendar(2038, 1, 18, 22, 14, 8), "2038-01-18 22:14:08 -0500"},
      {k2038, calendar(2038, 1, 19, 8, 44, 8), "2038-01-19 08:44:08 +0530"},
      {1798761599, calendar(2027, 1, 1, 0, 59, 59), "2027-01-01 00:59:59 +0100"},
      {1798761600, calendar(2026, 12, 31, 19, 0, 0), "2026-12-31 19:00:00 -0500"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatLogTime(c.seconds, c.local), c.text) << c.seconds;
  // The platform's own reading past 2038: a stamp, whatever the zone.
  const std::regex stamp(R"(\d{4,}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4})");
  for (const int64_t seconds : {k2038, k2038 * 2, int64_t{253402300799}, int64_t{1} << 40}) {
    EXPECT_TRUE(std::regex_match(logTimestamp(systemClock(), seconds), stamp))
        << logTimestamp(systemClock(), seconds);
  }
}

class LogRun : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = testing::freshTestFolder("log"); }
  std::string file(const std::string& name) const { return (folder_ / name).string(); }
  static std::vector<std::string> lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> result;
    for (std::string line; std::getline(file, line);) result.push_back(line);
    return result;
  }
  fs::path folder_;
};

TEST_F(LogRun, TellsTheTimeOfTheClockPast2038) {
  const int64_t later = 2240611200;  // 2041-01-01 00:00:00 UTC
  TestRun run;
  run.clock.seconds = later;
  run.run({"-log", file("run.log"), "-silent", "-init"});
  const std::vector<std::string> logged = lines(file("run.log"));
  // The command line, the probe, the write and the outcome.
  ASSERT_EQ(logged.size(), 4u);
  for (const std::string& line : logged) {
    EXPECT_TRUE(line.starts_with(logTimestamp(run.clock, later) + " ")) << line;
    EXPECT_TRUE(line.starts_with("2041-01-01") || line.starts_with("2040-12-31")) << line;
  }
}

// The reasons come at the end, in every mode; with -console a run that would have ended 0
// ends 8, and any other status stands.
TEST_F(LogRun, SaysWhatCouldNotBeWrittenAndEndsWithStatus8) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    bool outputFails;
    int status;
    std::string reason;
  } cases[] = {
      {"standard output, -console",
       {"-console", "-get"},
       true,
       8,
       "orvelt: standard output could not be written: Broken pipe\n"},
      {"standard output, boxes",
       {"-console", "-silent", "-init"},
       true,
       8,
       "orvelt: standard output could not be written: Broken pipe\n"},
      {"nothing printed, nothing lost", {"-console", "-silent", "-get"}, true, 0, ""},
      {"another status stands",
       {"-console", "-check", "-set", "OWNERDATA.OWNERNAME=Ann"},
       true,
       13,
       "orvelt: standard output could not be written: Broken pipe\n"},
      {"without -console the status stays 0", {"-set", "X"}, true, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun run;
    run.machine.setArea(initializedArea());
    run.standardOutputFails = c.outputFails;
    run.run(c.arguments);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_TRUE(run.standardError.str().ends_with(c.reason)) << run.standardError.str();
  }
  // The usage box of a syntax error goes nowhere near standard output.
  TestRun boxed;
  boxed.standardOutputFails = true;
  boxed.run({"-get", "-silent"});
  EXPECT_EQ(boxed.standardError.str(), "");
}

#ifndef _WIN32
TEST_F(LogRun, ALogThatFailsAfterItOpenedDoesNotStopTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const std::string reason =
      "orvelt: the log '/dev/full' could not be written: No space left on device\n";
  const struct {
    std::vector<std::string> arguments;
    int status;
    bool written;
  } cases[] = {
      {{"-console", "-log", "/dev/full", "-silent", "-init"}, 8, true},
      {{"-log", "/dev/full", "-silent", "-init"}, 0, true},
      {{"-console", "-log", "/dev/full", "-init"}, 10, false},  // declined: that stands
  };
  for (const auto& c : cases) {
    TestRun run;
    run.run(c.arguments);
    EXPECT_EQ(run.exitStatus, c.status) << c.arguments[1];
    EXPECT_TRUE(run.standardError.str().ends_with(reason)) << run.standardError.str();
    // The firmware write was not abandoned for the log.
    EXPECT_EQ(run.machine.area() == initializedArea(), c.written);
  }
}
#endif

TEST_F(LogRun, AnExceptionIsAnInternalErrorThatIsLoggedNotAnAbort) {
  for (bool console : {true, false}) {
    TestRun run;
    run.machine.setArea(initializedArea());
    run.machine.throwAtCall = 2 + 10;  // in the read
    std::vector<std::string> arguments{"-log", file("run.log"), "-silent", "-set",
                                       "OWNERDATA.OWNERNAME=Ann"};
    if (console) arguments.insert(arguments.begin(), "-console");
    run.run(arguments);
    EXPECT_EQ(run.exitStatus, console ? 11 : 0);
    EXPECT_EQ(run.standardError.str(), "orvelt: internal error: std::bad_alloc\n");
    EXPECT_EQ(run.machine.area(), initializedArea());
    const std::vector<std::string> logged = lines(file("run.log"));
    ASSERT_FALSE(logged.empty());
    EXPECT_TRUE(logged.back().ends_with(" outcome: 11 internal error")) << logged.back();
  }
}

// Processes of their own: the lock is one between processes.
int startWriter(const std::string& log, int writer, int events) {
#ifdef _WIN32
  std::string line = std::string("\"") + ORVELT_LOG_WRITER + "\" \"" + log + "\" " +
                     std::to_string(writer) + " " + std::to_string(events);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  CloseHandle(process.hThread);
  return static_cast<int>(reinterpret_cast<intptr_t>(process.hProcess));
#else
  const std::string writerText = std::to_string(writer);
  const std::string eventsText = std::to_string(events);
  const char* arguments[] = {ORVELT_LOG_WRITER, log.c_str(), writerText.c_str(), eventsText.c_str(),
                             nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, ORVELT_LOG_WRITER, nullptr, nullptr, const_cast<char**>(arguments),
                  environ) != 0) {
    return -1;
  }
  return pid;
#endif
}

int waitForWriter(int writer) {
#ifdef _WIN32
  const HANDLE process = reinterpret_cast<HANDLE>(static_cast<intptr_t>(writer));
  WaitForSingleObject(process, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int>(code);
#else
  int status = 0;
  waitpid(writer, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

TEST_F(LogRun, EightProcessesAppendingAtOnceLoseNoRecordAndTearNoLine) {
  constexpr int kWriters = 8;
  constexpr int kEvents = 2000;
  const std::string log = file("shared.log");
  std::vector<int> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(startWriter(log, w, kEvents));
    ASSERT_GE(writers.back(), 0) << "cannot start " << ORVELT_LOG_WRITER;
  }
  for (int writer : writers) EXPECT_EQ(waitForWriter(writer), 0);
  const std::regex line(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} event: writer (\d) event (\d+) x{200})");
  std::map<int, std::set<int>> seen;
  size_t count = 0;
  for (const std::string& text : lines(log)) {
    ++count;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, line)) << "a torn line: " << text;
    EXPECT_TRUE(seen[std::stoi(match[1])].insert(std::stoi(match[2])).second) << text;
  }
  EXPECT_EQ(count, size_t{kWriters} * kEvents);
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(seen[w].size(), size_t{kEvents}) << w;
}

}  // namespace
}  // namespace orvelt

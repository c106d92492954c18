// Every file step of the commands that write a file fails in turn (the backup, the log,
// the export, this machine's row, a merged table, and the inputs a merge reads): wherever
// the fault hits, the run ends with its status and message, the area is written only when
// the write was confirmed and done, no file is half-written and nothing is left beside one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "app/run.h"
#include "app/test_platform.h"
#include "platform/memory_files.h"

namespace orvelt {
namespace {

using testing::MemoryFiles;
using testing::TestRun;
using Step = MemoryFiles::Step;

constexpr const char* kBackup = "/files/backups/pc.bak";
constexpr const char* kLog = "/files/logs/run.log";
constexpr const char* kExport = "/files/export.txt";
constexpr const char* kRow = "/files/row.csv";
constexpr const char* kMerged = "/files/fleet.csv";
constexpr const char* kInputs = "/files/rows";

// What a run that met the fault must have ended with.
struct Expected {
  int status;
  std::string errorStart;  // standard error begins so (empty: anything)
  bool areaWritten;
};

struct SweptFileCommand {
  const char* name;
  std::vector<std::string> arguments;
  // The files the command's arguments name: the inputs are here before the run.
  std::function<void(MemoryFiles&)> prepare;
  std::function<Expected(const MemoryFiles::Event& failed)> expected;
};

// The file a step was on: a fresh file stands for the one it was to become.
std::string fileOf(const std::string& name) {
  const size_t fresh = name.find(".memory-fresh-");
  return fresh == std::string::npos ? name : name.substr(0, fresh);
}

bool under(const std::string& name, const std::string& folder) {
  return fileOf(name).rfind(folder, 0) == 0;
}

const std::string kRowText = "SERIAL,OWNERDATA.OWNERNAME\r\nPC1,Ann\r\n";
const std::string kOtherRowText = "SERIAL,OWNERDATA.OWNERNAME\r\nPC2,Bob\r\n";

void putInputs(MemoryFiles& files) {
  files.folders.insert("/files");
  files.put(std::string(kInputs) + "/pc1.csv", kRowText);
  files.put(std::string(kInputs) + "/pc2.csv", kOtherRowText);
}

const SweptFileCommand kCommands[] = {
    {"Backup",
     {"-console", "-silent", "-backup", kBackup, "-set", "OWNERDATA.OWNERNAME=Ann"},
     putInputs,
     [](const MemoryFiles::Event&) {
       return Expected{8, std::string("Unable to write backup file '") + kBackup + "'\n", false};
     }},
    {"Log",
     {"-console", "-silent", "-log", kLog, "-set", "OWNERDATA.OWNERNAME=Ann"},
     putInputs,
     [](const MemoryFiles::Event& failed) {
       if (failed.step == Step::Lock) return Expected{0, "", true};
       if (failed.step == Step::Append) return Expected{8, "", true};
       return Expected{8, std::string("Unable to open log file '") + kLog + "'\n", false};
     }},
    {"OutputFile",
     {"-console", "-output-file", kExport, "-get"},
     putInputs,
     [](const MemoryFiles::Event& failed) {
       if (failed.step == Step::Open) {
         return Expected{8, std::string("Unable to open input file '") + kExport + "'\n", false};
       }
       return Expected{8, std::string("Unable to write output file '") + kExport + "'\n", false};
     }},
    {"OutputTable",
     {"-console", "-key", "SERIAL", "-output-table", kRow, "-get"},
     putInputs,
     [](const MemoryFiles::Event&) {
       return Expected{8, std::string("Unable to write table file '") + kRow + "'\n", false};
     }},
    {"MergeTables",
     {"-console", "-merge-tables", kMerged, kInputs},
     putInputs,
     [](const MemoryFiles::Event& failed) {
       if (under(failed.name, kInputs)) {
         const bool folder = failed.step == Step::List;
         return Expected{7,
                         "Unable to open input file '" +
                             (folder ? std::string(kInputs) : fileOf(failed.name)) + "'\n",
                         false};
       }
       return Expected{8, std::string("Unable to write table file '") + kMerged + "'\n", false};
     }},
};

// The log's lines with the times taken out: the phases' milliseconds are the clock's own.
std::multiset<std::string> logLines(const std::string& log) {
  std::multiset<std::string> lines;
  std::istringstream text(log);
  for (std::string line; std::getline(text, line);) {
    const size_t took = line.rfind(" in ");
    if (took != std::string::npos && line.find(" method call") != std::string::npos) {
      line.resize(took);
    }
    lines.insert(line);
  }
  return lines;
}

class FileFaultSweep : public ::testing::TestWithParam<SweptFileCommand> {};

TEST_P(FileFaultSweep, EveryFailingFileStepEndsTheRunAsDocumentedAndLeavesNoHalfFile) {
  const SweptFileCommand& c = GetParam();
  const auto setUp = [&](TestRun& run, MemoryFiles& files) {
    run.machine.setArea(testing::initializedArea());
    run.identity.serial = "PC1";
    run.clock.seconds = 1798675200;  // 2027-01-01, so that the logs compare
    c.prepare(files);
    run.files = &files;
  };
  TestRun reference;
  MemoryFiles referenceFiles;
  setUp(reference, referenceFiles);
  // The backup is whole, under its name, before the first byte is written.
  size_t callsAtBackup = SIZE_MAX;
  referenceFiles.onStep = [&](const MemoryFiles::Event& event) {
    if (event.step == Step::Rename && fileOf(event.name) == kBackup) {
      callsAtBackup = reference.machine.calls.size();
    }
  };
  reference.run(c.arguments);
  ASSERT_EQ(reference.exitStatus, 0) << reference.standardError.str();
  ASSERT_TRUE(referenceFiles.strays().empty());
  const AreaImage oldArea = testing::initializedArea();
  const AreaImage newArea = reference.machine.area();
  if (std::string(c.name) == "Backup") {
    ASSERT_NE(callsAtBackup, SIZE_MAX);
    EXPECT_EQ(testing::writeCallsAmong(reference.machine.calls, callsAtBackup), 0u);
    EXPECT_GT(testing::writeCallsAmong(reference.machine.calls, reference.machine.calls.size()),
              0u);
    EXPECT_EQ(referenceFiles.files.at(kBackup).size(), 256u);
  }

  size_t runs = 1;
  std::map<Step, size_t> faults;
  const size_t steps = referenceFiles.events.size();
  ASSERT_GT(steps, 0u);
  for (size_t k = 0; k < steps; ++k) {
    const MemoryFiles::Event& failing = referenceFiles.events[k];
    SCOPED_TRACE("the " + MemoryFiles::stepName(failing.step) + " of '" + failing.name +
                 "' fails (step " + std::to_string(k) + ")");
    TestRun run;
    MemoryFiles files;
    setUp(run, files);
    const std::map<std::string, std::string> before = files.files;
    files.fault = {k};
    run.run(c.arguments);
    ++runs;
    ++faults[failing.step];
    ASSERT_LT(k, files.events.size());
    EXPECT_TRUE(files.events[k].failed);
    const Expected expected = c.expected(failing);
    EXPECT_EQ(run.exitStatus, expected.status) << run.standardError.str();
    EXPECT_TRUE(run.standardError.str().starts_with(expected.errorStart))
        << run.standardError.str();
    EXPECT_EQ(run.machine.area(), expected.areaWritten ? newArea : oldArea);
    EXPECT_TRUE(files.strays().empty()) << files.strays().front();
    // Each file is as it was, or as the run without a fault left it; a log holds whole
    // records of that run, the warning that its lock was held, and its own outcome.
    for (const auto& [name, bytes] : files.files) {
      SCOPED_TRACE(name);
      const auto old = before.find(name);
      const auto whole = referenceFiles.files.find(name);
      if (name == kLog) {
        const std::multiset<std::string> wanted = logLines(whole->second);
        for (const std::string& line : logLines(bytes)) {
          const bool said = line.find("stayed locked") != std::string::npos ||
                            line.find(" outcome: ") != std::string::npos;
          EXPECT_TRUE(wanted.count(line) == 1 || said) << line;
        }
        EXPECT_TRUE(bytes.empty() || bytes.back() == '\n');
      } else {
        EXPECT_TRUE((old != before.end() && bytes == old->second) ||
                    (whole != referenceFiles.files.end() && bytes == whole->second));
      }
    }
    if (::testing::Test::HasFailure()) return;  // one report, not hundreds
  }
  std::string kinds;
  size_t total = 0;
  for (const auto& [step, count] : faults) {
    kinds +=
        (kinds.empty() ? "" : ", ") + MemoryFiles::stepName(step) + " " + std::to_string(count);
    total += count;
  }
  std::printf("file fault sweep: %zu runs, %zu faults (%s)\n", runs, total, kinds.c_str());
}

std::string sweptName(const ::testing::TestParamInfo<SweptFileCommand>& swept) {
  return swept.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FileFaultSweep, ::testing::ValuesIn(kCommands), sweptName);

}  // namespace
}  // namespace orvelt

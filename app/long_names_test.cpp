// Every command that writes a file writes one under the longest name the host allows (255
// bytes) in a path past 300 characters, and leaves nothing beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/test_platform.h"
#include "firmware/test_scratch.h"
#include "platform/files.h"

namespace orvelt {
namespace {

using testing::TestRun;

// Through the platform's files, which reach a path of any length on Windows too.
std::string contentOf(const std::string& path) {
  // A failed read is recorded with the path, and the caller goes on: a function that returns a
  // value can hold EXPECT but not ASSERT.
  FileBytes bytes;
  EXPECT_EQ(readWholeFile(systemFiles(), {path, path}, bytes), FileRead::Read) << path;
  return std::string(bytes.view());
}

// The names are sorted because the checks below compare them with a fixed list, whatever order the
// folder was listed in.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<FolderEntry> entries;
  std::string problem;
  EXPECT_EQ(listFolder(systemFiles(), {folder, folder}, entries, problem), FolderRead::Read)
      << problem;
  std::vector<std::string> names;
  for (const FolderEntry& entry : entries) names.push_back(entry.leaf);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(LongNames, EveryWritingCommandWritesTheLongestName) {
  // Each turn adds 61 characters, so a folder that starts below 300 ends between 300 and 360.
  std::string folder = testing::freshTestFolder("long-names").string();
  while (folder.size() < 300) folder += "/" + std::string(60, 'd');
  const std::string rows = folder + "/rows";
  std::string problem;
  ASSERT_TRUE(systemFiles().makeFolders({rows, rows + "/x"}, problem)) << problem;
  // The letters fill what the ending leaves of 255: for ".bak", 251 letters and 4 more. A letter
  // for each file keeps the names apart and fixes their order in the listing at the end.
  const auto longest = [](char letter, const std::string& ending) {
    return std::string(255 - ending.size(), letter) + ending;
  };
  const std::string backup = folder + "/" + longest('b', ".bak");
  const std::string log = folder + "/" + longest('l', ".log");
  const std::string exported = folder + "/" + longest('e', ".txt");
  const std::string row = rows + "/" + longest('r', ".csv");
  const std::string merged = folder + "/" + longest('m', ".csv");
  // At the least the path has 300 characters of folder, a separator and 255 of name, which is 556.
  ASSERT_GT(merged.size(), 300u + 255u);

  TestRun set;
  set.machine.setArea(testing::initializedArea());
  set.run(
      {"-console", "-silent", "-backup", backup, "-log", log, "-set", "OWNERDATA.OWNERNAME=Ann"});
  ASSERT_EQ(set.exitStatus, 0) << set.standardError.str();
  // The backup is the whole area of 256 bytes, though a single field is in use.
  EXPECT_EQ(contentOf(backup).size(), 256u);
  EXPECT_NE(contentOf(log).find(" outcome: 0 "), std::string::npos) << contentOf(log);

  TestRun get;
  // The export must find what the set stored, so this machine starts from the state that run left.
  get.machine.state = set.machine.state;
  get.run({"-console", "-log", log, "-output-file", exported, "-get"});
  ASSERT_EQ(get.exitStatus, 0) << get.standardError.str();
  // The export has the line ends of the host, while the tables below have CR LF on each host.
  EXPECT_EQ(contentOf(exported), withNativeLineEnds("OWNERDATA.OWNERNAME=Ann\n"));

  TestRun table;
  table.machine.state = set.machine.state;
  // The serial becomes the key cell of the row, which the merged table must hold again.
  table.identity.serial = "PC1";
  table.run({"-console", "-output-table", row, "-get"});
  ASSERT_EQ(table.exitStatus, 0) << table.standardError.str();
  EXPECT_NE(contentOf(row).find("PC1,Ann\r\n"), std::string::npos) << contentOf(row);

  // The merge is given no area and no state: its input is the folder with the one table.
  TestRun merge;
  merge.run({"-console", "-merge-tables", merged, rows});
  ASSERT_EQ(merge.exitStatus, 0) << merge.standardError.str();
  EXPECT_NE(contentOf(merged).find("PC1,Ann\r\n"), std::string::npos) << contentOf(merged);

  // Each written twice now: replaced, and no fresh file left beside any.
  for (TestRun* again : {&set, &get, &table, &merge}) again->exitStatus = -1;
  // Bob takes the place of Ann, so that a merged table left from the first round cannot pass for
  // the second.
  set.run({"-console", "-silent", "-backup", backup, "-set", "OWNERDATA.OWNERNAME=Bob"});
  get.run({"-console", "-output-file", exported, "-get"});
  // The state is taken again after the second set, or the row could still say Ann.
  table.machine.state = set.machine.state;
  table.run({"-console", "-output-table", row, "-get"});
  merge.run({"-console", "-merge-tables", merged, rows});
  for (const TestRun* again : {&set, &get, &table, &merge}) EXPECT_EQ(again->exitStatus, 0);
  EXPECT_NE(contentOf(merged).find("PC1,Bob\r\n"), std::string::npos) << contentOf(merged);
  // The list is exact, so a temporary file left beside an output would add a name and fail here.
  // The log is not written in the second round but is still in the folder.
  EXPECT_EQ(namesIn(folder),
            (std::vector<std::string>{
                backup.substr(folder.size() + 1), exported.substr(folder.size() + 1),
                log.substr(folder.size() + 1), merged.substr(folder.size() + 1), "rows"}));
  EXPECT_EQ(namesIn(rows), std::vector<std::string>{row.substr(rows.size() + 1)});
}

}  // namespace
}  // namespace orvelt

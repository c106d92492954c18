// Every command that writes a file, elevated, into a folder another account owns or through
// one that was swapped after the check: status 8 with the reason, nothing written, nothing
// left beside the name, the firmware untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/test_platform.h"
#include "platform/memory_files.h"

namespace orvelt {
namespace {

using testing::MemoryFiles;
using testing::TestRun;

std::string folderOf(const std::string& name) { return name.substr(0, name.find_last_of('/')); }

// An elevated run on a fixed disk with ACLs: "/" is Windows', the file's folder `owner`'s.
WriteFacts factsFor(const std::string& name, Owner owner) {
  WriteFacts facts;
  facts.elevated = true;
  facts.drive = DriveKind::Fixed;
  facts.persistentAcls = true;
  const std::string folder = folderOf(name);
  facts.levels = {{"/", Owner::Trusted, "SYSTEM", false, {}},
                  {folder, owner, "PC1\\ann", false, {}}};
  facts.folderFound = true;
  facts.reachedOwner = owner;
  facts.reachedOwnerName = "PC1\\ann";
  facts.folderFinalPath = folder;
  return facts;
}

struct WritingCommand {
  const char* what;
  std::vector<std::string> arguments;
  std::string written;  // the file the command writes
  std::string error;    // what it says before the reason
};

const std::vector<WritingCommand>& writingCommands() {
  static const std::vector<WritingCommand> commands = {
      {"a backup",
       {"-console", "-silent", "-backup", "/data/pc.bak", "-set", "OWNERDATA.OWNERNAME=Ann"},
       "/data/pc.bak",
       "Unable to write backup file '/data/pc.bak'"},
      {"a log",
       {"-console", "-silent", "-log", "/data/run.log", "-set", "OWNERDATA.OWNERNAME=Ann"},
       "/data/run.log",
       "Unable to open log file '/data/run.log'"},
      {"an export",
       {"-console", "-output-file", "/data/pc.txt", "-get"},
       "/data/pc.txt",
       // The box of a failed export ends in a line end of its own.
       "Unable to write output file '/data/pc.txt'\n"},
      {"a machine's row",
       {"-console", "-key", "SERIAL", "-output-table", "/data/row.csv", "-get"},
       "/data/row.csv",
       "Unable to write table file '/data/row.csv'"},
      {"a merged table",
       {"-console", "-merge-tables", "/data/fleet.csv", "/rows"},
       "/data/fleet.csv",
       "Unable to write table file '/data/fleet.csv'"},
  };
  return commands;
}

void prepare(TestRun& run, MemoryFiles& files) {
  run.machine.setArea(testing::initializedArea());
  run.identity.serial = "PC1";
  files.folders.insert("/data");
  files.put("/rows/pc1.csv", "SERIAL,OWNERDATA.OWNERNAME\r\nPC1,Ann\r\n");
  run.files = &files;
}

void expectNothingWritten(const TestRun& run, const MemoryFiles& files, const WritingCommand& c,
                          const std::string& reason) {
  SCOPED_TRACE(c.what);
  EXPECT_EQ(run.exitStatus, 8);
  // Status 8's reason says that the area was not written.
  EXPECT_EQ(run.standardError.str(), c.error + "\norvelt: Nothing was written: " + reason + "\n");
  // A log found elsewhere than checked has been opened (created, if new) but gets no byte.
  const auto file = files.files.find(c.written);
  EXPECT_TRUE(file == files.files.end() || file->second.empty());
  EXPECT_TRUE(files.strays().empty());
  EXPECT_EQ(run.machine.area(), testing::initializedArea());
}

TEST(OwnerRule, EveryWriteIntoAnotherAccountsFolderIsRefusedAndNothingIsWritten) {
  for (const WritingCommand& c : writingCommands()) {
    TestRun run;
    MemoryFiles files;
    prepare(run, files);
    files.writeFactsOf = [](const std::string& name) { return factsFor(name, Owner::SomeoneElse); };
    run.run(c.arguments);
    expectNothingWritten(
        run, files, c,
        "The folder '/data' belongs to 'PC1\\ann', who could redirect what Orvelt writes there "
        "as this account: give it to the Administrators (icacls \"/data\" /setowner "
        "*S-1-5-32-544 /T /L) or let Orvelt create it.");
    // Nothing was opened in that folder.
    for (const MemoryFiles::Event& event : files.events) {
      EXPECT_NE(folderOf(event.name), "/data") << c.what << ": " << event.name;
    }
  }
}

TEST(OwnerRule, AFileOpenedElsewhereThanTheFolderCheckedIsRefusedAndRemoved) {
  for (const WritingCommand& c : writingCommands()) {
    TestRun run;
    MemoryFiles files;
    prepare(run, files);
    // The folder above is someone else's: the open must land in the folder checked.
    files.writeFactsOf = [](const std::string& name) {
      WriteFacts facts = factsFor(name, Owner::Trusted);
      facts.levels.front().owner = Owner::SomeoneElse;
      return facts;
    };
    files.finalPaths[c.written] = "/elsewhere/planted";
    run.run(c.arguments);
    expectNothingWritten(run, files, c,
                         "'" + c.written +
                             "' was not in the folder Orvelt checked when it was opened (a "
                             "folder on the way was swapped or redirected); nothing was written");
  }
}

TEST(OwnerRule, WritesIntoTrustedOrOwnFoldersThatLandWhereCheckedGoOn) {
  for (const Owner owner : {Owner::Trusted, Owner::RunningAccount}) {
    for (const WritingCommand& c : writingCommands()) {
      SCOPED_TRACE(c.what);
      TestRun run;
      MemoryFiles files;
      prepare(run, files);
      files.writeFactsOf = [owner](const std::string& name) {
        WriteFacts facts = factsFor(name, owner);
        facts.levels.front().owner = Owner::SomeoneElse;
        return facts;
      };
      files.finalPaths[c.written] = c.written;
      run.run(c.arguments);
      EXPECT_EQ(run.exitStatus, 0) << run.standardError.str();
      EXPECT_EQ(files.files.count(c.written), 1u);
    }
  }
}

}  // namespace
}  // namespace orvelt
